#!/usr/bin/env bash
# Installs the dependencies and builds the tool and its tests into build/ (or $BUILD_DIR).
# Extra arguments go to CMake, e.g. -DTB_SANITIZE=ON; BUILD_TARGET builds one target only; JOBS
# sets the number of parallel build jobs (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -DTB_QPDF_PREFIX="$(./scripts/build-qpdf.sh)" "$@" >/dev/null
cmake --build "$BUILD_DIR" --parallel "${JOBS:-$(nproc)}" ${BUILD_TARGET:+--target "$BUILD_TARGET"}
