#!/usr/bin/env bash
# Installs the dependencies, builds the tool, bundles the sample folder (examples/sample, or the
# folder given as the first argument) and renders three of the bundle's pages into docs/pictures/
# for the README: the first index page, the first cover sheet, the page after it and the first
# landscape page.
# Run it again whenever the layout of the pages changes.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
BUILD_DIR="${BUILD_DIR:-build}"
SAMPLE="${1:-examples/sample}"
OUT=docs/pictures
RESOLUTION=60

if [ ! -d "$SAMPLE" ]; then
    echo "No sample folder at $SAMPLE" >&2
    exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The tool opens the finished bundle with xdg-open; a stand-in that does nothing keeps a viewer
# from starting.
mkdir "$work/bin"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"

# Bundle a copy, so that no Bundle folder lands in the sample folder. The copies get one fixed
# modification time and the run a fixed time zone: the cover sheets show the file time, and the
# pictures should change only when the pages' layout does.
mkdir "$work/sample"
find "$SAMPLE" -mindepth 1 -maxdepth 1 -type f -exec cp {} "$work/sample/" \;
find "$work/sample" -type f -exec touch -d '2024-04-05 09:30:00' {} +

wrote="$(PATH="$work/bin:$PATH" ORVANTE_AUTHOR="Jane Doe" TZ=UTC \
    "./$BUILD_DIR/tender-bundle" "$work/sample")"
bundle="${wrote#Wrote: }"
if [ "$bundle" = "$wrote" ] || [ ! -f "$bundle" ]; then
    echo "Unexpected output from tender-bundle: $wrote" >&2
    exit 1
fi

# The index may take more than one page: the first cover sheet is the first page that says so.
pages="$(pdfinfo "$bundle" | sed -n 's/^Pages: *//p')"
cover=""
for ((page = 1; page <= pages; page++)); do
    if pdftotext -f "$page" -l "$page" "$bundle" - | grep -q "ANNEXURE COVER SHEET"; then
        cover="$page"
        break
    fi
done
if [ -z "$cover" ] || [ "$cover" -ge "$pages" ]; then
    echo "No cover sheet followed by a page in $bundle" >&2
    exit 1
fi

# A landscape page shrunk onto A4 is the first page whose topmost text, its stamp, stands far below
# the top of the sheet (about 210 points; a stamp on an A4 or Letter page stands within 60).
landscape=""
for ((page = cover + 1; page <= pages; page++)); do
    top="$(pdftotext -bbox -f "$page" -l "$page" "$bundle" - |
        sed -n 's/.*<word xMin="[^"]*" yMin="\([^"]*\)".*/\1/p' | sort -g | head -n 1)"
    if [ -n "$top" ] && awk -v y="$top" 'BEGIN { exit !(y > 150) }'; then
        landscape="$page"
        break
    fi
done
if [ -z "$landscape" ]; then
    echo "No landscape page in $bundle" >&2
    exit 1
fi

mkdir -p "$OUT"
render() {
    pdftoppm -r "$RESOLUTION" -png -f "$1" -l "$1" -singlefile "$bundle" "$OUT/$2"
    echo "$OUT/$2.png: page $1"
}
render 1 index-page
render "$cover" cover-sheet
render "$((cover + 1))" stamped-page
render "$landscape" landscape-page
