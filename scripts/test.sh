#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test. JOBS sets the number of
# parallel build jobs and tests (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}" ./scripts/build.sh -DTB_WERROR=ON "$@"
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --parallel "${JOBS:-$(nproc)}"
