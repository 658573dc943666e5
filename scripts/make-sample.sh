#!/usr/bin/env bash
# Installs the dependencies, builds the tool and writes the sample input documents into
# examples/sample (or the folder given as the first argument).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
BUILD_DIR="${BUILD_DIR:-build}"
exec "./$BUILD_DIR/make-sample" "${1:-examples/sample}"
