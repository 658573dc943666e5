#!/usr/bin/env bash
# Installs the dependencies, builds the tool and bundles the sample folder examples/sample.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_TARGET=tender-bundle ./scripts/build.sh
exec ./build/tender-bundle examples/sample
