#!/usr/bin/env bash
# Benchmark: the tool's full run against qpdf's own merge-and-compact of the same inputs.
#
# Usage: bench/run.sh [small|default]
#   small    2,000-page corpus (quick)
#   default  10,000-page corpus (the one the targets are set on)
# Environment: BENCH_REPEAT (runs per measurement, default 3), BENCH_SEED (corpus seed, default 1),
# BENCH_GROWTH=0 to skip the 1x/2x/4x growth runs, BENCH_JOBS (build jobs, default 8).
#
# Builds Release into build-bench/, caches corpora under bench/corpus/, writes everything else
# under bench/out/. Reports medians; the machine is shared, so single runs mean little.
set -euo pipefail

MODE="${1:-small}"
case "$MODE" in
    small) MAIN_PAGES=2000 ;;
    default) MAIN_PAGES=10000 ;;
    *) echo "Usage: $0 [small|default]" >&2; exit 2 ;;
esac
REPEAT="${BENCH_REPEAT:-3}"
SEED="${BENCH_SEED:-1}"
GROWTH="${BENCH_GROWTH:-1}"
SMALL_PAGES=2000

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$ROOT/build-bench"
CORPUS_ROOT="$ROOT/bench/corpus"
OUT="$ROOT/bench/out"
mkdir -p "$CORPUS_ROOT" "$OUT"

"$ROOT/scripts/install-deps.sh"
echo "== build (Release) in build-bench/"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DTB_QPDF_PREFIX="$("$ROOT/scripts/build-qpdf.sh")" -DTB_BUILD_TESTS=OFF -DTB_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD" --parallel "${BENCH_JOBS:-8}" \
    --target tender-bundle make-corpus bench-measure bench-stages >/dev/null
TOOL="$BUILD/tender-bundle"
MEASURE="$BUILD/bench/bench-measure"
STAGES="$BUILD/bench/bench-stages"

# A stand-in viewer, so that no PDF viewer opens at the end of a run.
mkdir -p "$OUT/bin"
printf '#!/bin/sh\nexit 0\n' > "$OUT/bin/xdg-open"
chmod +x "$OUT/bin/xdg-open"
export ORVANTE_AUTHOR="Benchmark Author"

# corpus PAGES: makes (once) and names the corpus folder of that many pages.
corpus() {
    local dir="$CORPUS_ROOT/pages-$1-seed$SEED"
    if [ ! -f "$dir/corpus.txt" ]; then
        rm -rf "$dir"
        echo "   making corpus of $1 pages in ${dir#$ROOT/}" >&2
        "$BUILD/bench/make-corpus" "$dir" "$1" "$SEED" >/dev/null
    fi
    echo "$dir"
}

# field FILE KEY: the value of KEY in a key=value line.
field() { tr ' ' '\n' < "$1" | sed -n "s/^$2=//p"; }

# median: of the numbers on standard input.
median() {
    sort -g | awk '{ v[NR] = $1 } END {
        if (NR == 0) { print "nan"; exit }
        if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The inputs in the tool's plan order: file names lower-cased, compared code point by code point.
# For the generator's ASCII names, C-locale sorting of the lower-cased names is that order.
plan_order() {
    find "$1" -maxdepth 1 -type f -iname '*.pdf' -printf '%f\n' |
        awk '{ print tolower($0) "\t" $0 }' | LC_ALL=C sort -t "$(printf '\t')" -k1,1 | cut -f2
}

# measure_corpus DIR NAME: runs tool and reference REPEAT times each, alternating, and leaves the
# result lines in $OUT/NAME/.
measure_corpus() {
    local dir="$1" name="$2" out="$OUT/$2"
    rm -rf "$out"
    mkdir -p "$out"
    local inputs=()
    while IFS= read -r f; do inputs+=("$dir/$f"); done < <(plan_order "$dir")
    # Warm the page cache for both sides alike.
    cat "${inputs[@]}" > /dev/null
    local bundle="$dir/Bundle/$(basename "$dir").pdf"
    local i
    for ((i = 1; i <= REPEAT; i++)); do
        rm -rf "$dir/Bundle"
        PATH="$OUT/bin:$PATH" "$MEASURE" -o "$out/tool-$i.txt" -- "$TOOL" "$dir" > "$out/tool-$i.log" 2>&1 ||
            { echo "tool run failed, see ${out#$ROOT/}/tool-$i.log" >&2; cat "$out/tool-$i.log" >&2; exit 1; }
        echo "$(stat -c %s "$bundle")" > "$out/tool-$i.size"
        rm -f "$out/reference.pdf"
        "$MEASURE" -o "$out/reference-$i.txt" -- qpdf --empty --pages "${inputs[@]}" -- \
            --object-streams=generate --linearize "$out/reference.pdf" > "$out/reference-$i.log" 2>&1 ||
            [ "$(field "$out/reference-$i.txt" exit)" = 3 ] ||  # 3: written with warnings
            { echo "reference run failed, see ${out#$ROOT/}/reference-$i.log" >&2; exit 1; }
        echo "$(stat -c %s "$out/reference.pdf")" > "$out/reference-$i.size"
        echo "   run $i of $REPEAT: tool $(field "$out/tool-$i.txt" wall_s) s, reference $(field "$out/reference-$i.txt" wall_s) s" >&2
    done

    # The pages the tool makes itself (index and cover sheets), taken out of the bundle and
    # compacted alone, to judge the bundle's size against the reference's.
    local bundle_pages source_pages documents index_pages ranges start pages
    bundle_pages=$(qpdf --show-npages "$bundle")
    source_pages=$(awk -F '\t' '{ s += $1 } END { print s }' "$dir/manifest.txt")
    documents=$(wc -l < "$dir/manifest.txt")
    index_pages=$((bundle_pages - source_pages - documents))
    ranges="1-$index_pages"
    start=$((index_pages + 1))
    while IFS="$(printf '\t')" read -r pages _; do
        ranges="$ranges,$start"
        start=$((start + pages + 1))
    done < "$dir/manifest.txt"
    qpdf --empty --pages "$bundle" "$ranges" -- --object-streams=generate "$out/generated.pdf"
    stat -c %s "$out/generated.pdf" > "$out/generated.size"
    echo "$bundle_pages $source_pages $documents $index_pages" > "$out/pages.txt"
}

# med NAME SIDE KEY: the median of KEY over the runs of one side.
med() {
    local f
    for f in "$OUT/$1/$2"-*.txt; do field "$f" "$3"; done | median
}
med_size() { cat "$OUT/$1/$2"-*.size | median; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "nan"; else printf "%.2f", a / b }'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t) ? "met" : "MISSED" }'; }

report_corpus() {
    local name="$1" label="$2"
    local tw tc tr ts rw rc rr rs gs
    tw=$(med "$name" tool wall_s); tc=$(med "$name" tool cpu_s); tr=$(med "$name" tool max_rss_kb)
    rw=$(med "$name" reference wall_s); rc=$(med "$name" reference cpu_s)
    rr=$(med "$name" reference max_rss_kb)
    ts=$(med_size "$name" tool); rs=$(med_size "$name" reference); gs=$(cat "$OUT/$name/generated.size")
    read -r bundle_pages source_pages documents index_pages < "$OUT/$name/pages.txt"
    echo
    echo "== $label: $documents documents, $source_pages source pages; bundle $bundle_pages pages" \
        "($index_pages index, $documents cover sheets); medians of $REPEAT runs"
    printf '%-22s %12s %12s %14s %14s\n' "" "wall s" "CPU s" "peak RSS MiB" "output MiB"
    printf '%-22s %12.2f %12.2f %14.1f %14.2f\n' "tool (full run)" "$tw" "$tc" \
        "$(awk -v k="$tr" 'BEGIN { print k / 1024 }')" "$(awk -v b="$ts" 'BEGIN { print b / 1048576 }')"
    printf '%-22s %12.2f %12.2f %14.1f %14.2f\n' "reference (qpdf)" "$rw" "$rc" \
        "$(awk -v k="$rr" 'BEGIN { print k / 1024 }')" "$(awk -v b="$rs" 'BEGIN { print b / 1048576 }')"
    printf '%-22s %12s %12s %14s %14s\n' "tool / reference" "$(ratio "$tw" "$rw")" \
        "$(ratio "$tc" "$rc")" "$(ratio "$tr" "$rr")" "$(ratio "$ts" "$rs")"
    local wr rssr sr
    wr=$(ratio "$tw" "$rw"); rssr=$(ratio "$tr" "$rr")
    sr=$(ratio "$((ts - gs))" "$rs")
    echo "   generated pages alone (index + cover sheets, compacted): $(awk -v b="$gs" 'BEGIN { printf "%.2f", b / 1048576 }') MiB"
    echo "   targets: wall <= 2.0 (goal 1.5): $wr $(verdict "$wr" 2.0);" \
        "peak RSS <= 1.1: $rssr $(verdict "$rssr" 1.1);" \
        "(bundle - generated) / reference <= 1.1: $sr $(verdict "$sr" 1.1)"
}

MAIN_DIR=$(corpus "$MAIN_PAGES")
echo "== measuring $MODE corpus ($MAIN_PAGES pages), $REPEAT runs each"
measure_corpus "$MAIN_DIR" "$MODE"
report_corpus "$MODE" "$MODE corpus"

if [ "$GROWTH" != 0 ]; then
    echo
    echo "== growth: 1x, 2x and 4x the small corpus"
    for k in 1 2 4; do
        name="growth-${k}x"
        if [ "$MODE" = small ] && [ "$k" = 1 ]; then
            rm -rf "$OUT/$name"; cp -r "$OUT/small" "$OUT/$name"
        else
            dir=$(corpus $((SMALL_PAGES * k)))
            echo "   ${k}x: $((SMALL_PAGES * k)) pages" >&2
            measure_corpus "$dir" "$name"
        fi
    done
    printf '%-6s %10s %12s %12s %12s %12s %14s\n' "" "pages" "tool wall s" "tool / 1x" \
        "qpdf wall s" "qpdf / 1x" "tool RSS MiB"
    base_t=$(med growth-1x tool wall_s); base_r=$(med growth-1x reference wall_s)
    for k in 1 2 4; do
        t=$(med "growth-${k}x" tool wall_s); r=$(med "growth-${k}x" reference wall_s)
        printf '%-6s %10d %12.2f %12s %12.2f %12s %14.1f\n' "${k}x" $((SMALL_PAGES * k)) "$t" \
            "$(ratio "$t" "$base_t")" "$r" "$(ratio "$r" "$base_r")" \
            "$(awk -v k="$(med "growth-${k}x" tool max_rss_kb)" 'BEGIN { print k / 1024 }')"
    done
    g=$(ratio "$(med growth-4x tool wall_s)" "$base_t")
    echo "   target: 4x pages costs <= 4.4x the time: $g $(verdict "$g" 4.4)"
fi

echo
echo "== stages of one tool run on the $MODE corpus (in process; times from a plain run, peaks from"
echo "   a second run that resets the high-water mark after each stage)"
rm -rf "$MAIN_DIR/Bundle"
"$STAGES" "$MAIN_DIR" > "$OUT/$MODE/stages.txt"
rm -rf "$MAIN_DIR/Bundle"
"$STAGES" --own-peaks "$MAIN_DIR" > "$OUT/$MODE/stages-peaks.txt"
awk -v ref_rss="$(med "$MODE" reference max_rss_kb)" '
    FNR == NR && $1 == "stage" { peak[$2] = $5; next }
    FNR == NR { next }
    $1 == "stage" { name[++n] = $2; secs[n] = $3; total += $3; extra[n] = $0; sub(/.*peak/, "", extra[n]) }
    END {
        printf "%-10s %9s %7s %16s\n", "stage", "seconds", "share", "own peak MiB"
        for (i = 1; i <= n; i++)
            printf "%-10s %9.3f %6.1f%% %16.1f%s\n", name[i], secs[i], 100 * secs[i] / total, peak[name[i]], extra[i]
        printf "%-10s %9.3f   (reference peak RSS: %.1f MiB)\n", "total", total, ref_rss / 1024
    }' "$OUT/$MODE/stages-peaks.txt" "$OUT/$MODE/stages.txt"
