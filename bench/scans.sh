#!/usr/bin/env bash
# The scanned corpus: the tool's full run against OCRmyPDF on the same pages, on the same machine.
# Run through bench/run.sh scans, which builds the tool (Release) and passes its build folder.
#
# The corpus: BENCH_SCAN_DOCS documents (default 20) of BENCH_SCAN_PAGES scanned pages each
# (default 10): typed A4 pages made 300 dpi grey JPEG pictures, without text (bench/make_scans.cc).
# The reference: OCRmyPDF over the same pages merged into one file by qpdf beforehand (not timed),
# so that it reads every page in parallel like the tool, on as many processes as the machine has
# cores, in English and Afrikaans as the tool reads, with --skip-text (the tool's rule: pages with
# their text are left), plain PDF output (no PDF/A conversion) and no optimization (the tool
# re-encodes no picture either). OCRmyPDF runs Tesseract once per page, itself on one thread.
set -euo pipefail

BUILD="$1"
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
REPEAT="${BENCH_REPEAT:-3}"
SEED="${BENCH_SEED:-1}"
DOCS="${BENCH_SCAN_DOCS:-20}"
PAGES="${BENCH_SCAN_PAGES:-10}"
OUT="$ROOT/bench/out/scans"
CORPUS="$ROOT/bench/corpus/scans-${DOCS}x${PAGES}-seed$SEED"
MEASURE="$BUILD/bench/bench-measure"
TOOL="$BUILD/tender-bundle"
QPDF="${BENCH_QPDF:-qpdf}"
rm -rf "$OUT"
mkdir -p "$OUT/bin"
printf '#!/bin/sh\nexit 0\n' > "$OUT/bin/xdg-open"
chmod +x "$OUT/bin/xdg-open"
export ORVANTE_AUTHOR="Benchmark Author"

if ! command -v ocrmypdf >/dev/null; then
    echo "bench/run.sh scans needs OCRmyPDF: apt-get install ocrmypdf" >&2
    exit 1
fi
if [ ! -f "$CORPUS/corpus.txt" ]; then
    rm -rf "$CORPUS"
    echo "   making the scanned corpus in ${CORPUS#$ROOT/}" >&2
    "$BUILD/bench/make-scans" "$CORPUS" "$DOCS" "$PAGES" "$SEED"
fi
inputs=()
while IFS="$(printf '\t')" read -r _ name; do inputs+=("$CORPUS/$name"); done < "$CORPUS/manifest.txt"
"$QPDF" --empty --pages "${inputs[@]}" -- "$OUT/merged.pdf"
cat "${inputs[@]}" "$OUT/merged.pdf" > /dev/null

field() { tr ' ' '\n' < "$1" | sed -n "s/^$2=//p"; }
median() {
    sort -g | awk '{ v[NR] = $1 } END {
        if (NR == 0) { print "nan"; exit }
        if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
med() { local f; for f in "$OUT/$1"-*.txt; do field "$f" "$2"; done | median; }

echo "== scanned corpus: $DOCS documents, $((DOCS * PAGES)) pages; $REPEAT runs each, alternating"
cut -d ' ' -f 1-3 /proc/loadavg > "$OUT/load-before.txt"
bundle="$CORPUS/Bundle/$(basename "$CORPUS").pdf"
for ((i = 1; i <= REPEAT; i++)); do
    rm -rf "$CORPUS/Bundle"
    PATH="$OUT/bin:$PATH" "$MEASURE" -o "$OUT/tool-$i.txt" -- "$TOOL" "$CORPUS" > "$OUT/tool-$i.log" 2>&1 ||
        { echo "tool run failed, see ${OUT#$ROOT/}/tool-$i.log" >&2; exit 1; }
    rm -f "$OUT/reference.pdf"
    "$MEASURE" -o "$OUT/reference-$i.txt" -- ocrmypdf --quiet -l eng+afr --jobs "$(nproc)" \
        --skip-text --output-type pdf --optimize 0 "$OUT/merged.pdf" "$OUT/reference.pdf" \
        > "$OUT/reference-$i.log" 2>&1 ||
        { echo "OCRmyPDF failed, see ${OUT#$ROOT/}/reference-$i.log" >&2; exit 1; }
    echo "   run $i of $REPEAT: tool $(field "$OUT/tool-$i.txt" wall_s) s, OCRmyPDF $(field "$OUT/reference-$i.txt" wall_s) s" >&2
done
cut -d ' ' -f 1-3 /proc/loadavg > "$OUT/load-after.txt"

# Words found: each side's text, against the words typed on the pages.
tool_words=$(pdftotext "$bundle" - | wc -w)
reference_words=$(pdftotext "$OUT/reference.pdf" - | wc -w)
tw=$(med tool wall_s); rw=$(med reference wall_s)
printf '%-22s %12s %12s %14s %12s\n' "" "wall s" "CPU s" "peak RSS MiB" "words"
printf '%-22s %12.2f %12.2f %14.1f %12d\n' "tool (full run)" "$tw" "$(med tool cpu_s)" \
    "$(awk -v k="$(med tool max_rss_kb)" 'BEGIN { print k / 1024 }')" "$tool_words"
printf '%-22s %12.2f %12.2f %14.1f %12d\n' "OCRmyPDF" "$rw" "$(med reference cpu_s)" \
    "$(awk -v k="$(med reference max_rss_kb)" 'BEGIN { print k / 1024 }')" "$reference_words"
r=$(awk -v a="$tw" -v b="$rw" 'BEGIN { printf "%.2f", a / b }')
echo "   target: tool wall <= OCRmyPDF wall: $r $(awk -v r="$r" 'BEGIN { print (r <= 1) ? "met" : "MISSED" }')"
echo "   (the tool's words include its index, cover sheets and stamps; OCRmyPDF's peak RSS is its"
echo "   largest single process)"
echo "   machine load (1, 5, 15 min) before: $(cat "$OUT/load-before.txt"); after: $(cat "$OUT/load-after.txt") ($(nproc) processors)"
