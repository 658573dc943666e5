#!/usr/bin/env bash
# Installs everything needed to build, run and test the tool on Debian or Ubuntu: Debian's packages,
# then libqpdf 12, built once from Debian's source package by scripts/build-qpdf.sh.
# Safe to run again: packages already present are left alone. "install-deps.sh fuzz" adds what
# scripts/fuzz.sh needs, "install-deps.sh bench" what bench/run.sh scans needs.
set -euo pipefail

PACKAGES=(
    cmake g++ make pkg-config
    libhpdf-dev libicu-dev libssl-dev zlib1g-dev libjpeg-dev
    # HarfBuzz lays out and subsets the Unicode fonts that the tool builds into itself.
    libharfbuzz-dev fonts-dejavu-core fonts-droid-fallback fonts-lohit-deva fonts-liberation2
    # libqpdf 12 is built from source (scripts/build-qpdf.sh): the fetch and its patches need these.
    dpkg-dev debian-archive-keyring patch
    libgtest-dev libmimalloc-dev
    qpdf poppler-utils
    # A second reader for the render tests, beside poppler.
    mupdf-tools
    # Scanned pages: poppler draws them, Tesseract reads their words in English and Afrikaans (the
    # models are built into the program). The tests make scans with img2pdf and libtiff's tools.
    libpoppler-cpp-dev libtesseract-dev libleptonica-dev tesseract-ocr-eng tesseract-ocr-afr
    img2pdf libtiff-tools
)
# With the argument "fuzz": clang, whose runtime holds libFuzzer, for scripts/fuzz.sh.
if [ "${1:-}" = "fuzz" ]; then
    PACKAGES+=(clang)
fi
# With the argument "bench": OCRmyPDF, the reference of bench/run.sh scans.
if [ "${1:-}" = "bench" ]; then
    PACKAGES+=(ocrmypdf)
fi

missing=()
for pkg in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then
        SUDO="sudo"
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
    $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi

"$(dirname "$0")/build-qpdf.sh" >/dev/null
