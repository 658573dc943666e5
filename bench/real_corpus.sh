#!/usr/bin/env bash
# Makes the benchmark's corpus of real documents: typeset manuals, with the many small objects
# (embedded font subsets, outlines, links, forms) that such documents have, taken from Debian's
# documentation packages, which it installs; nothing is downloaded from anywhere else.
#
# Usage: bench/real_corpus.sh FOLDER [QPDF]
#   FOLDER  where the corpus goes; made once (FOLDER/corpus.txt marks a finished one)
#   QPDF    the qpdf command that counts pages (default: qpdf on PATH)
#
# The documents: every PDF file the packages install (links and repeated contents left out) of 20
# to 1,000 pages, the 50 with the most pages (equal counts in path order); with Debian 12's
# packages, 6,145 pages and 38 MiB. They are copied as "NN name.pdf", numbered in path order, so
# that large and small documents alternate as they come. manifest.txt lists each file's page count
# and name in the tool's input order.
set -euo pipefail

DIR="$1"
QPDF="${2:-qpdf}"
PACKAGES=(texlive-latex-base-doc texlive-latex-recommended-doc r-doc-pdf)
MIN_PAGES=20
MAX_PAGES=1000
DOCUMENTS=50

[ -f "$DIR/corpus.txt" ] && exit 0

missing=()
for pkg in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "   installing ${missing[*]}" >&2
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
    $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# pages, digest, path of every candidate; one line per distinct content.
dpkg-query -L "${PACKAGES[@]}" | grep -i '\.pdf$' | LC_ALL=C sort -u | while IFS= read -r f; do
    [ -f "$f" ] && [ ! -L "$f" ] || continue
    pages="$("$QPDF" --show-npages "$f" 2>/dev/null)" || continue
    printf '%s\t%s\t%s\n' "$pages" "$(sha256sum < "$f" | cut -c1-64)" "$f"
done | LC_ALL=C sort -t "$(printf '\t')" -k2,2 -u >"$work/candidates.tsv"

awk -F '\t' -v lo="$MIN_PAGES" -v hi="$MAX_PAGES" '$1 >= lo && $1 <= hi' "$work/candidates.tsv" |
    LC_ALL=C sort -t "$(printf '\t')" -k1,1rn -k3,3 | head -n "$DOCUMENTS" |
    LC_ALL=C sort -t "$(printf '\t')" -k3,3 >"$work/chosen.tsv"
[ "$(wc -l <"$work/chosen.tsv")" -eq "$DOCUMENTS" ] ||
    { echo "only $(wc -l <"$work/chosen.tsv") documents found in ${PACKAGES[*]}" >&2; exit 1; }

rm -rf "$DIR"
mkdir -p "$DIR"
n=0
while IFS="$(printf '\t')" read -r pages _ path; do
    n=$((n + 1))
    name="$(printf '%02d %s' "$n" "$(basename "$path")")"
    cp "$path" "$DIR/$name"
    printf '%s\t%s\n' "$pages" "$name" >>"$DIR/manifest.txt"
done <"$work/chosen.tsv"
{
    echo "real documents from ${PACKAGES[*]}"
    echo "documents=$n pages=$(awk -F '\t' '{ s += $1 } END { print s }' "$DIR/manifest.txt")" \
        "bytes=$(cat "$DIR"/*.pdf | wc -c)"
} >"$DIR/corpus.txt"
