#!/usr/bin/env bash
# Benchmark: the tool's full run against qpdf's own merge-and-compact of the same inputs.
#
# Usage: bench/run.sh [small|default|real|layers|annotations|portfolios|scans]
#   small    2,000-page synthetic corpus (quick)
#   default  10,000-page synthetic corpus
#   real     50 typeset manuals from Debian's documentation packages (bench/real_corpus.sh)
#   layers, annotations, portfolios
#            folders that cost more than their size (bench/make_case.cc), each timed beside the
#            same content in its plain form: drawings with layers, annotations on one page and in
#            a chain, portfolios
#   scans    200 scanned pages, against OCRmyPDF instead of qpdf (bench/scans.sh)
# Environment: BENCH_REPEAT (runs per measurement, default 3), BENCH_SEED (corpus seed, default 1),
# BENCH_GROWTH=0 to skip the 1x/2x/4x growth runs, BENCH_JOBS (build jobs, default 8),
# BENCH_QPDF (the reference's qpdf command; by default the one that scripts/build-qpdf.sh builds
# from the same source as the tool's libqpdf), BENCH_TOOL_BUILD (a Release build tree of the tool to measure
# instead of building one, e.g. of an earlier commit), BENCH_BEFORE_BUILD (a Release build tree of an
# earlier commit, measured in turn with the tool and the reference and reported beside them).
#
# Builds Release into build-bench/, caches corpora under bench/corpus/, writes everything else
# under bench/out/. Reports medians; the machine is shared, so single runs mean little.
set -euo pipefail

MODE="${1:-small}"
case "$MODE" in
    small) MAIN_PAGES=2000 ;;
    default) MAIN_PAGES=10000 ;;
    real | scans) MAIN_PAGES=0 ;;
    layers|annotations|portfolios) MAIN_PAGES=0 ;;
    *) echo "Usage: $0 [small|default|real|layers|annotations|portfolios|scans]" >&2; exit 2 ;;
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

if [ "$MODE" = scans ]; then "$ROOT/scripts/install-deps.sh" bench; else "$ROOT/scripts/install-deps.sh"; fi
# libqpdf 12 and its qpdf command, built once from the same source (scripts/build-qpdf.sh).
QPDF_PREFIX="$(JOBS="${BENCH_JOBS:-8}" "$ROOT/scripts/build-qpdf.sh")"
if [ -n "${BENCH_TOOL_BUILD:-}" ]; then
    BUILD="$(cd "$BENCH_TOOL_BUILD" && pwd)"
    echo "== measuring the build in $BUILD"
else
    echo "== build (Release) in build-bench/"
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DTB_QPDF_PREFIX="$QPDF_PREFIX" \
        -DTB_BUILD_TESTS=OFF -DTB_BUILD_BENCH=ON >/dev/null
    cmake --build "$BUILD" --parallel "${BENCH_JOBS:-8}" \
        --target tender-bundle make-corpus make-case make-scans bench-measure bench-stages bench-rewrite >/dev/null
fi
TOOL="$BUILD/tender-bundle"
BEFORE=""
if [ -n "${BENCH_BEFORE_BUILD:-}" ]; then
    BEFORE_BUILD="$(cd "$BENCH_BEFORE_BUILD" && pwd)"
    BEFORE="$BEFORE_BUILD/tender-bundle"
    echo "== and, beside it, the earlier build in $BEFORE_BUILD"
fi
MEASURE="$BUILD/bench/bench-measure"
if [ "$MODE" = scans ]; then
    BENCH_QPDF="${BENCH_QPDF:-$QPDF_PREFIX/bin/qpdf}" exec "$ROOT/bench/scans.sh" "$BUILD"
fi
STAGES="$BUILD/bench/bench-stages"
REWRITE="$BUILD/bench/bench-rewrite"

# The reference: qpdf's own command line, of the same qpdf as the tool's library.
QPDF="${BENCH_QPDF:-$QPDF_PREFIX/bin/qpdf}"
echo "== reference: $QPDF ($("$QPDF" --version | head -n 1))"

# A stand-in viewer, so that no PDF viewer opens at the end of a run.
mkdir -p "$OUT/bin"
printf '#!/bin/sh\nexit 0\n' > "$OUT/bin/xdg-open"
chmod +x "$OUT/bin/xdg-open"
export ORVANTE_AUTHOR="Benchmark Author"

# The synthetic corpora are named after the generator's source too, so that a changed generator
# makes them afresh instead of a cached corpus of the old one being measured.
GENERATOR_KEY="$(sha256sum "$ROOT/bench/make_corpus.cc" | cut -c1-8)"

# corpus PAGES: makes (once) and names the corpus folder of that many pages.
corpus() {
    local dir="$CORPUS_ROOT/pages-$1-seed$SEED-$GENERATOR_KEY"
    if [ ! -f "$dir/corpus.txt" ]; then
        rm -rf "$dir"
        echo "   making corpus of $1 pages in ${dir#$ROOT/}" >&2
        "$BUILD/bench/make-corpus" "$dir" "$1" "$SEED" >/dev/null
    fi
    echo "$dir"
}

# repeated_corpus K: makes (once) and names a corpus of K copies of the small corpus, each file
# once per copy, "<copy> <name>": exactly K times its pages and bytes. The generator's own corpora
# of other sizes are not multiples of the small one (its 8,000 pages hold 4.4 times the bytes of
# its 2,000), which would mix the growth of the work with the growth of the content.
repeated_corpus() {
    local small dir="$CORPUS_ROOT/pages-$SMALL_PAGES-seed$SEED-$GENERATOR_KEY-x$1" c
    small=$(corpus "$SMALL_PAGES")
    if [ ! -f "$dir/corpus.txt" ]; then
        rm -rf "$dir"
        mkdir -p "$dir"
        echo "   making $1 copies of the small corpus in ${dir#$ROOT/}" >&2
        for ((c = 1; c <= $1; c++)); do
            while IFS="$(printf '\t')" read -r pages name; do
                cp "$small/$name" "$dir/$c $name"
                printf '%s\t%s\n' "$pages" "$c $name" >> "$dir/manifest.txt"
            done < "$small/manifest.txt"
        done
        echo "$1 copies of ${small#$ROOT/}" > "$dir/corpus.txt"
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
    # Others share the machine: its load (1, 5 and 15 minutes) before and after goes with the figures.
    cut -d ' ' -f 1-3 /proc/loadavg > "$out/load-before.txt"
    local bundle="$dir/Bundle/$(basename "$dir").pdf"
    local i
    # Each run starts once what the runs before wrote is on the disk (sync, untimed): the kernel
    # otherwise makes a run wait for the earlier runs' gigabytes to reach the disk, which at four
    # times the small corpus was most of a run's time.
    for ((i = 1; i <= REPEAT; i++)); do
        if [ -n "$BEFORE" ]; then
            rm -rf "$dir/Bundle"
            sync
            PATH="$OUT/bin:$PATH" "$MEASURE" -o "$out/before-$i.txt" -- "$BEFORE" "$dir" > "$out/before-$i.log" 2>&1 ||
                { echo "earlier build's run failed, see ${out#$ROOT/}/before-$i.log" >&2; exit 1; }
            echo "$(stat -c %s "$bundle")" > "$out/before-$i.size"
        fi
        rm -rf "$dir/Bundle"
        sync
        PATH="$OUT/bin:$PATH" "$MEASURE" -o "$out/tool-$i.txt" -- "$TOOL" "$dir" > "$out/tool-$i.log" 2>&1 ||
            { echo "tool run failed, see ${out#$ROOT/}/tool-$i.log" >&2; cat "$out/tool-$i.log" >&2; exit 1; }
        echo "$(stat -c %s "$bundle")" > "$out/tool-$i.size"
        rm -f "$out/reference.pdf"
        sync
        "$MEASURE" -o "$out/reference-$i.txt" -- "$QPDF" --empty --pages "${inputs[@]}" -- \
            --object-streams=generate --linearize "$out/reference.pdf" > "$out/reference-$i.log" 2>&1 ||
            [ "$(field "$out/reference-$i.txt" exit)" = 3 ] ||  # 3: written with warnings
            { echo "reference run failed, see ${out#$ROOT/}/reference-$i.log" >&2; exit 1; }
        echo "$(stat -c %s "$out/reference.pdf")" > "$out/reference-$i.size"
        echo "   run $i of $REPEAT: tool $(field "$out/tool-$i.txt" wall_s) s,${BEFORE:+ earlier build $(field "$out/before-$i.txt" wall_s) s,}" \
            "reference $(field "$out/reference-$i.txt" wall_s) s" >&2
    done

    # The pages the tool makes itself (index and cover sheets), taken out of the bundle and
    # compacted alone, to judge the bundle's size against the reference's.
    local bundle_pages source_pages documents index_pages ranges start pages
    bundle_pages=$("$QPDF" --show-npages "$bundle")
    source_pages=$(awk -F '\t' '{ s += $1 } END { print s }' "$dir/manifest.txt")
    documents=$(wc -l < "$dir/manifest.txt")
    index_pages=$((bundle_pages - source_pages - documents))
    ranges="1-$index_pages"
    start=$((index_pages + 1))
    while IFS="$(printf '\t')" read -r pages _; do
        ranges="$ranges,$start"
        start=$((start + pages + 1))
    done < "$dir/manifest.txt"
    "$QPDF" --empty --pages "$bundle" "$ranges" -- --object-streams=generate "$out/generated.pdf"
    stat -c %s "$out/generated.pdf" > "$out/generated.size"
    echo "$bundle_pages $source_pages $documents $index_pages" > "$out/pages.txt"
    cut -d ' ' -f 1-3 /proc/loadavg > "$out/load-after.txt"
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
    if [ -n "$BEFORE" ]; then
        local bw bc br bs
        bw=$(med "$name" before wall_s); bc=$(med "$name" before cpu_s)
        br=$(med "$name" before max_rss_kb); bs=$(med_size "$name" before)
        printf '%-22s %12.2f %12.2f %14.1f %14.2f\n' "earlier build" "$bw" "$bc" \
            "$(awk -v k="$br" 'BEGIN { print k / 1024 }')" "$(awk -v b="$bs" 'BEGIN { print b / 1048576 }')"
        printf '%-22s %12s %12s %14s %14s\n' "earlier / reference" "$(ratio "$bw" "$rw")" \
            "$(ratio "$bc" "$rc")" "$(ratio "$br" "$rr")" "$(ratio "$bs" "$rs")"
        printf '%-22s %12s %12s %14s %14s\n' "tool / earlier" "$(ratio "$tw" "$bw")" \
            "$(ratio "$tc" "$bc")" "$(ratio "$tr" "$br")" "$(ratio "$ts" "$bs")"
    fi
    local wr rssr sr target
    wr=$(ratio "$tw" "$rw"); rssr=$(ratio "$tr" "$rr")
    sr=$(ratio "$((ts - gs))" "$rs")
    # The real documents are objects more than bytes, which one document passed on in memory saves
    # reading again; the synthetic pages are bytes that every write copies.
    if [ "$name" = real ]; then target=0.9; else target=2.0; fi
    echo "   generated pages alone (index + cover sheets, compacted): $(awk -v b="$gs" 'BEGIN { printf "%.2f", b / 1048576 }') MiB"
    echo "   targets: wall <= $target: $wr $(verdict "$wr" "$target");" \
        "peak RSS <= 1.0: $rssr $(verdict "$rssr" 1.0);" \
        "(bundle - generated) / reference <= 1.05: $sr $(verdict "$sr" 1.05)"
    echo "   machine load (1, 5, 15 min) before: $(cat "$OUT/$name/load-before.txt");" \
        "after: $(cat "$OUT/$name/load-after.txt") ($(nproc) processors)"
}

# case_dir NAME: makes (once) and names the folder of one of make-case's cases.
case_dir() {
    local dir="$CORPUS_ROOT/case-$1"
    if [ ! -f "$dir/case.txt" ]; then
        rm -rf "$dir"
        echo "   making case $1 in ${dir#$ROOT/}" >&2
        "$BUILD/bench/make-case" "$1" "$dir" >/dev/null
    fi
    echo "$dir"
}

# measure_case NAME: the tool (and the earlier build) on the case NAME and on NAME-plain, REPEAT
# times each, all in turn, and a report of each beside its plain form.
measure_case() {
    local name="$1" form side i dir cmd
    for form in "$name" "$name-plain"; do
        dir=$(case_dir "$form")
        rm -rf "$OUT/$form"
        mkdir -p "$OUT/$form"
        cat "$dir"/*.pdf > /dev/null
    done
    cut -d ' ' -f 1-3 /proc/loadavg > "$OUT/$name/load-before.txt"
    for ((i = 1; i <= REPEAT; i++)); do
        for form in "$name" "$name-plain"; do
            dir="$CORPUS_ROOT/case-$form"
            for side in tool before; do
                if [ "$side" = tool ]; then cmd="$TOOL"; else cmd="$BEFORE"; fi
                [ -n "$cmd" ] || continue
                rm -rf "$dir/Bundle"
                PATH="$OUT/bin:$PATH" "$MEASURE" -o "$OUT/$form/$side-$i.txt" -- "$cmd" "$dir" \
                    > "$OUT/$form/$side-$i.log" 2>&1 ||
                    { echo "$side run on $form failed, see ${OUT#$ROOT/}/$form/$side-$i.log" >&2; exit 1; }
                echo "   run $i of $REPEAT: $form, $side: $(field "$OUT/$form/$side-$i.txt" wall_s) s" >&2
            done
            rm -rf "$dir/Bundle"
        done
    done
    cut -d ' ' -f 1-3 /proc/loadavg > "$OUT/$name/load-after.txt"
    echo
    echo "== $name: medians of $REPEAT runs; the case beside its plain form (target: at most 2-3x"
    echo "   the plain form's time; portfolios at most 2x its memory)"
    printf '%-30s %10s %10s %14s\n' "" "wall s" "CPU s" "peak RSS MiB"
    for side in tool before; do
        [ "$side" = tool ] || [ -n "$BEFORE" ] || continue
        local label="tool"; [ "$side" = before ] && label="earlier build"
        for form in "$name" "$name-plain"; do
            printf '%-30s %10.2f %10.2f %14.1f\n' "$label: $form" "$(med "$form" "$side" wall_s)" \
                "$(med "$form" "$side" cpu_s)" \
                "$(awk -v k="$(med "$form" "$side" max_rss_kb)" 'BEGIN { print k / 1024 }')"
        done
        printf '%-30s %10s %10s %14s\n' "$label: case / plain" \
            "$(ratio "$(med "$name" "$side" wall_s)" "$(med "$name-plain" "$side" wall_s)")" \
            "$(ratio "$(med "$name" "$side" cpu_s)" "$(med "$name-plain" "$side" cpu_s)")" \
            "$(ratio "$(med "$name" "$side" max_rss_kb)" "$(med "$name-plain" "$side" max_rss_kb)")"
    done
    echo "   machine load (1, 5, 15 min) before: $(cat "$OUT/$name/load-before.txt");" \
        "after: $(cat "$OUT/$name/load-after.txt") ($(nproc) processors)"
}

case "$MODE" in
    layers|portfolios) measure_case "$MODE"; exit 0 ;;
    annotations) measure_case annotations; measure_case chain; exit 0 ;;
esac

if [ "$MODE" = real ]; then
    MAIN_DIR="$CORPUS_ROOT/real-docs"
    "$ROOT/bench/real_corpus.sh" "$MAIN_DIR" "$QPDF"
    GROWTH=0  # growth is measured on the synthetic corpus
    echo "== measuring the real-document corpus ($(tail -n 1 "$MAIN_DIR/corpus.txt")), $REPEAT runs each"
else
    MAIN_DIR=$(corpus "$MAIN_PAGES")
    echo "== measuring $MODE corpus ($MAIN_PAGES pages), $REPEAT runs each"
fi
measure_corpus "$MAIN_DIR" "$MODE"
report_corpus "$MODE" "$MODE corpus"

if [ "$GROWTH" != 0 ]; then
    echo
    echo "== growth: the small corpus once, twice and four times over"
    for k in 1 2 4; do
        name="growth-${k}x"
        if [ "$MODE" = small ] && [ "$k" = 1 ]; then
            rm -rf "$OUT/$name"; cp -r "$OUT/small" "$OUT/$name"
        else
            if [ "$k" = 1 ]; then dir=$(corpus "$SMALL_PAGES"); else dir=$(repeated_corpus "$k"); fi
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
    echo "   target: 4x pages costs <= 4.2x the time: $g $(verdict "$g" 4.2)"
fi

# run_stages: REPEAT in-process runs of bench-stages, the earlier build's in turn with the tool's;
# stage_medians SIDE: the median seconds of each stage of one side's runs, "stage <name> <s>".
run_stages() {
    local i
    for ((i = 1; i <= REPEAT; i++)); do
        rm -rf "$MAIN_DIR/Bundle"
        "$STAGES" "$MAIN_DIR" > "$OUT/$MODE/stages-tool-$i.txt"
        if [ -n "$BEFORE" ]; then
            rm -rf "$MAIN_DIR/Bundle"
            "$BEFORE_BUILD/bench/bench-stages" "$MAIN_DIR" > "$OUT/$MODE/stages-before-$i.txt"
        fi
    done
    rm -rf "$MAIN_DIR/Bundle"
}
stage_medians() {
    local side="$1" stage
    for stage in $(awk '$1 == "stage" { print $2 }' "$OUT/$MODE/stages-$side-1.txt"); do
        echo "stage $stage $(cat "$OUT/$MODE/stages-$side"-*.txt | awk -v s="$stage" '$1 == "stage" && $2 == s { print $3 }' | median)"
    done
}

echo
echo "== stages of the tool's run on the $MODE corpus (in process; medians of $REPEAT runs,"
if [ -n "$BEFORE" ]; then echo "   the earlier build's runs in turn with the tool's,"; fi
echo "   own peaks from a run that resets the high-water mark after each stage)"
run_stages
stage_medians tool > "$OUT/$MODE/stages.txt"
[ -n "$BEFORE" ] && stage_medians before > "$OUT/$MODE/stages-before.txt" || : > "$OUT/$MODE/stages-before.txt"
rm -rf "$MAIN_DIR/Bundle"
# The tool lets mimalloc keep freed memory for later stages, which would leave each stage's peak
# standing on the one before: bench-stages --own-peaks hands it back at once.
"$STAGES" --own-peaks "$MAIN_DIR" > "$OUT/$MODE/stages-peaks.txt"
rm -rf "$MAIN_DIR/Bundle"
awk -v ref_rss="$(med "$MODE" reference max_rss_kb)" -v before="$BEFORE" '
    FILENAME ~ /peaks/ && $1 == "stage" { peak[$2] = $5; next }
    FILENAME ~ /before/ && $1 == "stage" { earlier[$2] = $3; earlier_total += $3; next }
    FILENAME ~ /peaks|before/ { next }
    $1 == "stage" { name[++n] = $2; secs[n] = $3; total += $3 }
    END {
        if (before != "") {
            printf "%-10s %9s %7s %16s %14s %10s\n", "stage", "seconds", "share", "own peak MiB", "earlier s", "/ earlier"
        } else {
            printf "%-10s %9s %7s %16s\n", "stage", "seconds", "share", "own peak MiB"
        }
        for (i = 1; i <= n; i++) {
            printf "%-10s %9.3f %6.1f%% %16.1f", name[i], secs[i], 100 * secs[i] / total, peak[name[i]]
            if (before != "") printf " %14.3f %10.2f", earlier[name[i]], (earlier[name[i]] > 0) ? secs[i] / earlier[name[i]] : 0
            printf "\n"
        }
        printf "%-10s %9.3f", "total", total
        if (before != "") printf " %34.3f %10.2f", earlier_total, total / earlier_total
        printf "   (reference peak RSS: %.1f MiB)\n", ref_rss / 1024
    }' "$OUT/$MODE/stages-peaks.txt" "$OUT/$MODE/stages-before.txt" "$OUT/$MODE/stages.txt"

# Floors: what one document opened once and written four times, with each stage's writer settings
# and none of the stages' own work (covers, stamps, links, A4), takes through the project's own PDF
# layer, timed in a process that has done the same once already (bench/rewrite.cc), as a stage runs
# after others: the plan's floor is opening the inputs, the merge's copying their pages into one
# document and writing it, each later stage's writing that document again. What a stage takes
# beyond its floor is its own work; the floors added up are the least that the four files written
# from one document (three work files and the bundle) can take.
echo
echo "== floors: the inputs opened once, their pages copied into one document, and that document"
echo "   written with each stage's settings in turn, nothing else; medians of $REPEAT runs"
WORK="$OUT/$MODE/work"
rm -rf "$WORK"
mkdir -p "$WORK"
floor_inputs=()
while IFS= read -r f; do floor_inputs+=("$MAIN_DIR/$f"); done < <(plan_order "$MAIN_DIR")
for ((i = 1; i <= REPEAT; i++)); do
    "$REWRITE" --one-document "$WORK" "${floor_inputs[@]}" > "$OUT/$MODE/floors-$i.txt" 2>&1 ||
        { echo "floors failed:" >&2; cat "$OUT/$MODE/floors-$i.txt" >&2; exit 1; }
done
for stage in plan merge stamp compact A4; do
    echo "$stage $(cat "$OUT/$MODE/floors"-*.txt | awk -v s="$stage" '$1 == "floor" && $2 == s { print $3 }' | median)"
done > "$OUT/$MODE/floors.txt"
awk -v ref="$(med "$MODE" reference wall_s)" '
    FNR == NR { floor[$1] = $2; next }
    $1 == "stage" && ($2 in floor) { name[++n] = $2; secs[n] = $3 }
    END {
        printf "%-10s %9s %9s %12s %12s\n", "stage", "seconds", "floor s", "stage/floor", "beyond s"
        for (i = 1; i <= n; i++) {
            f = floor[name[i]]; st += secs[i]; ft += f
            printf "%-10s %9.3f %9.3f %12.2f %12.3f\n", name[i], secs[i], f, secs[i] / f, secs[i] - f
        }
        printf "%-10s %9.3f %9.3f %12.2f %12.3f\n", "passes", st, ft, st / ft, st - ft
        printf "   the floors added up are %.2f times the reference (%.2f s)\n", ft / ref, ref
    }' "$OUT/$MODE/floors.txt" "$OUT/$MODE/stages.txt"
rm -rf "$WORK"
