#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ (or $BUILD_DIR) and runs each for a
# bounded time: FUZZ_SECONDS each (default 60), FUZZ_JOBS targets at once (default 3); FUZZ_TARGETS
# names the targets to run (default: all).
# Seeds are made here, without downloads; corpora grow under $BUILD_DIR/corpus/<target>.
# A crash stops that target, leaves its input as $BUILD_DIR/findings/<target>/crash-..., and makes
# the script fail. Extra arguments go to every fuzz run (e.g. -only_ascii=1).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh fuzz
BUILD_DIR="${BUILD_DIR:-build-fuzz}"
FUZZ_SECONDS="${FUZZ_SECONDS:-60}"
FUZZ_JOBS="${FUZZ_JOBS:-3}"
TARGETS=(${FUZZ_TARGETS:-metadata_text wrap_text pdf_entry bundle_run deep_nesting})

CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTB_FUZZ=ON \
    -DTB_QPDF_PREFIX="$(./scripts/build-qpdf.sh)" -DTB_BUILD_TESTS=OFF -DTB_BUILD_BENCH=OFF -DTB_WERROR=ON >/dev/null
cmake --build "$BUILD_DIR" --parallel 8 --target "${TARGETS[@]/#/fuzz_}"

seeds="$BUILD_DIR/seeds"
rm -rf "$seeds"
mkdir -p "$seeds"/{metadata_text,wrap_text,pdf_entry,bundle_run,deep_nesting}

# Text seeds: metadata values, dates, file names, XMP packets.
seed() { printf '%b' "$2" >"$seeds/$1/$3"; }
seed metadata_text 'D:20230105120000Z' pdf-date
seed metadata_text ' D:09990105' pdf-date-blank
seed metadata_text 'Minutes <signed> March\t\n  of  the <meeting' tags
seed metadata_text '2023-01-05 123456 Letter to Smith.pdf' file-name
seed metadata_text '\xef\xbc\x92\xef\xbc\x90\xef\xbc\x92\xef\xbc\x93-01-05 wide digits.pdf' wide-digits
seed metadata_text 'dc:title\n<x:xmpmeta><rdf:RDF><rdf:Description><dc:title><rdf:Alt><rdf:li xml:lang="x-default"> Annual report </rdf:li></rdf:Alt></dc:title><xmp:CreateDate>2022-11-30T09:00:00Z</xmp:CreateDate><xmp:ModifyDate>2023-01</xmp:ModifyDate></rdf:Description></rdf:RDF></x:xmpmeta>' xmp
seed metadata_text '\xff\xfe<\x00d\x00c\x00:\x00t\x00i\x00t\x00l\x00e\x00>\x00' xmp-utf16
seed metadata_text 'Ann\xff\xfeual re\xc0port\xed\xa0\x80' invalid-utf8
seed wrap_text '\x01\x0c\x00\x00\x00\x00\x00\x80Smith v Jones: affidavit of the second respondent in reply' sentence
seed wrap_text '\x00\x20\x00\x00\x00\x00\x00\x40Supercalifragilisticexpialidocious\xc2\xa0and\xe2\x80\x83more' long-word
seed wrap_text '\x02\x05\x00\x00\x00\x00\x00\x01R\xc3\xa9sum\xc3\xa9 \xe5\xb1\xa5\xe6\xad\xb4 \xf0\x9f\x98\x80' unicode

# PDF seeds: hand-written files made whole by qpdf, and variants qpdf writes from them.
pdf_seed() {
    local name="$1" body="$2" raw="$seeds/raw-$1.pdf"
    printf '%b' "%PDF-1.7\n$body\ntrailer\n<< /Size 10 /Root 1 0 R /Info 9 0 R >>\n%%EOF\n" >"$raw"
    qpdf "$raw" "$seeds/pdf_entry/$name.pdf" 2>/dev/null || [ -s "$seeds/pdf_entry/$name.pdf" ]
    rm -f "$raw"
}
page_objects='1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n'
pdf_seed plain "${page_objects}3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Rotate 90 /Contents 4 0 R /Annots [<< /Type /Annot /Subtype /Link /Rect [1 2 3 4] /Dest [3 0 R /Fit] >>] >>\nendobj\n4 0 obj\n<< /Length 24 >>\nstream\n0 0 1 rg 10 10 50 50 re f\nendstream\nendobj\n9 0 obj\n<< /Title (Minutes <signed> March) /Author <FEFF00C9> /CreationDate (D:20230105120000Z) /ModDate (D:20230230) >>\nendobj"
pdf_seed xmp "${page_objects}3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Metadata 5 0 R >>\nendobj\n5 0 obj\n<< /Type /Metadata /Subtype /XML /Length 150 >>\nstream\n<x:xmpmeta><dc:title><rdf:Alt><rdf:li>Annual report</rdf:li></rdf:Alt></dc:title><xmp:CreateDate>2022-11-30T09:00:00Z</xmp:CreateDate></x:xmpmeta>\nendstream\nendobj\n9 0 obj\n<< >>\nendobj"
qpdf --object-streams=generate --compress-streams=y "$seeds/pdf_entry/xmp.pdf" "$seeds/pdf_entry/xmp-packed.pdf"
qpdf --linearize "$seeds/pdf_entry/plain.pdf" "$seeds/pdf_entry/plain-linearized.pdf"
qpdf --encrypt '' owner-secret 256 -- "$seeds/pdf_entry/plain.pdf" "$seeds/pdf_entry/owner-password.pdf"
# A portfolio: the plain file holding a copy of itself as its one document (streams kept compressed,
# so that the copy's objects do not stand at the start of lines, where fix-qdf would take them for
# the portfolio's own).
qpdf --qdf --compress-streams=y --decode-level=none "$seeds/pdf_entry/plain.pdf" \
    --add-attachment "$seeds/pdf_entry/plain.pdf" --key=mail.pdf -- "$seeds/raw-portfolio.qdf"
sed '0,/\/Type \/Catalog/s||/Type /Catalog /Collection << /View /D >>|' "$seeds/raw-portfolio.qdf" |
    fix-qdf >"$seeds/pdf_entry/portfolio.pdf"
rm -f "$seeds/raw-portfolio.qdf"
cp "$seeds/pdf_entry/"*.pdf "$seeds/bundle_run/"

# Deep nesting recipes (fuzz/deep_nesting_fuzz.cc): one of each kind a little past the bounds, with
# no loop, and a loop back to the first level.
for kind in 0 1 2 3 4 5 6 7 8 9 10 11 12 13; do
    k="\\x$(printf %02x "$kind")"
    printf '%b' "$k\\x00\\x04\\x4c\\x80\\x00\\x00" >"$seeds/deep_nesting/kind-$kind-deep"
    printf '%b' "$k\\x00\\x00\\x40\\x00\\x00\\x00" >"$seeds/deep_nesting/kind-$kind-loop"
done

status=0
run_target() {
    local target="$1"
    local corpus="$BUILD_DIR/corpus/$target" findings="$BUILD_DIR/findings/$target"
    mkdir -p "$corpus" "$findings"
    # The memory and time limits are the run's: a hostile input may not take more than a run may.
    if "$BUILD_DIR/fuzz/fuzz_$target" "$corpus" "$seeds/$target" \
        -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 -max_len=262144 \
        -artifact_prefix="$findings/" -print_final_stats=1 "${@:2}" \
        >"$BUILD_DIR/fuzz-$target.log" 2>&1; then
        echo "fuzz_$target: $(grep -E '^stat::number_of_executed_units' "$BUILD_DIR/fuzz-$target.log" | awk '{print $2}') runs in ${FUZZ_SECONDS} s, no finding"
    else
        echo "fuzz_$target: FINDING, see $BUILD_DIR/fuzz-$target.log and $findings/"
        return 1
    fi
}
pids=()
for target in "${TARGETS[@]}"; do
    run_target "$target" "$@" &
    pids+=($!)
    while [ "$(jobs -rp | wc -l)" -ge "$FUZZ_JOBS" ]; do sleep 1; done
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status
