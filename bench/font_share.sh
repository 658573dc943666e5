#!/usr/bin/env bash
# Font data in the bundle of a folder of many one-page documents with long Chinese names: the
# bundle's size and the share of it that the fonts take (font files, ToUnicode maps, CIDToGIDMaps
# and width arrays, as stored). The documents hold no fonts of their own, so every font is one
# the tool drew its pages with. The target: at most a quarter of the bundle.
#
# Usage: bench/font_share.sh TOOL [DOCUMENTS]   (TOOL: a tender-bundle executable; 1000 documents
# by default). Prints one line: documents, bundle bytes, font bytes, font share, wall seconds.
set -euo pipefail

TOOL="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
DOCUMENTS="${2:-1000}"
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
OUT="$ROOT/bench/out/font-share"
FOLDER="$OUT/Chinese names"
mkdir -p "$OUT/bin"
printf '#!/bin/sh\nexit 0\n' > "$OUT/bin/xdg-open"
chmod +x "$OUT/bin/xdg-open"

# The folder, made once for each number of documents: names of 60 characters each, drawn from
# the 2,500 first of the CJK block (common characters, so names share many).
if [ ! -f "$FOLDER/documents-$DOCUMENTS" ]; then
    rm -rf "$FOLDER"
    mkdir -p "$FOLDER"
    python3 - "$FOLDER" "$DOCUMENTS" <<'EOF'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
page = (b"%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
        b"2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
        b"3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >> endobj\n")
stream = b"0 0 1 rg 100 100 50 50 re f"
page += b"4 0 obj << /Length %d >> stream\n%s\nendstream endobj\n" % (len(stream), stream)
state = 1
for i in range(count):
    name = ""
    for _ in range(60):
        state = (state * 1103515245 + 12345) % 2**31
        name += chr(0x4E00 + state % 2500)
    body = page
    offsets, at = [], 0
    for n in range(1, 5):
        at = body.index(b"%d 0 obj" % n)
        offsets.append(at)
    xref = len(body)
    body += b"xref\n0 5\n0000000000 65535 f \n" + b"".join(b"%010d 00000 n \n" % o for o in offsets)
    body += b"trailer << /Size 5 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref
    with open(os.path.join(folder, "%04d %s.pdf" % (i, name)), "wb") as f:
        f.write(body)
EOF
    touch "$FOLDER/documents-$DOCUMENTS"
fi

rm -rf "$FOLDER/Bundle"
start=$(date +%s.%N)
PATH="$OUT/bin:$PATH" "$TOOL" "$FOLDER" > "$OUT/run.log" 2>&1 || { cat "$OUT/run.log" >&2; exit 1; }
end=$(date +%s.%N)
BUNDLE="$FOLDER/Bundle/Chinese names.pdf"

qpdf --json --json-stream-data=none "$BUNDLE" > "$OUT/bundle.json"
python3 - "$OUT/bundle.json" "$BUNDLE" "$DOCUMENTS" "$start" "$end" <<'EOF'
import json, os, sys
data = json.load(open(sys.argv[1]))
objects = {}
for part in data.get("qpdf", [{}, {}])[1:]:
    objects.update(part)
objects = objects or data.get("objects", {})

def value(ref):
    item = objects.get("obj:" + ref) if isinstance(ref, str) and ref.endswith(" R") else None
    if item is None:
        return ref
    return item.get("value", item.get("stream", item))

def stored_length(ref):
    item = objects.get("obj:" + ref, {}) if isinstance(ref, str) else {}
    stream = item.get("stream")
    if not stream:
        return 0
    return int(stream["dict"].get("/Length", 0))

def size_of(direct):
    return len(json.dumps(direct))

font_bytes, seen = 0, set()
def count(ref):
    global font_bytes
    if isinstance(ref, str) and ref.endswith(" R"):
        if ref in seen:
            return
        seen.add(ref)
        font_bytes += stored_length(ref)

for key, item in objects.items():
    v = item.get("value")
    if not isinstance(v, dict) or v.get("/Type") != "/Font":
        continue
    count(v.get("/ToUnicode"))
    fonts = [v]
    for d in value(v.get("/DescendantFonts", [])) or []:
        fonts.append(value(d))
    for f in fonts:
        if not isinstance(f, dict):
            continue
        count(f.get("/CIDToGIDMap"))
        w = value(f.get("/W"))
        if w:
            font_bytes += size_of(w)  # about its size as written
        descriptor = value(f.get("/FontDescriptor"))
        if isinstance(descriptor, dict):
            for k in ("/FontFile", "/FontFile2", "/FontFile3"):
                count(descriptor.get(k))
bundle_bytes = os.path.getsize(sys.argv[2])
print("documents=%s bundle_bytes=%d font_bytes=%d font_share=%.3f wall_s=%.2f" % (
    sys.argv[3], bundle_bytes, font_bytes, font_bytes / bundle_bytes,
    float(sys.argv[5]) - float(sys.argv[4])))
EOF
