#!/usr/bin/env bash
# Builds libqpdf 12 (and its qpdf command, which the benchmark compares against) from the source
# package of Debian's next release, once, into a cache outside the checkout that every checkout and
# build shares. Prints the install prefix, which scripts/build.sh hands to CMake.
#
#   scripts/build-qpdf.sh            # Linux: static libqpdf and bin/qpdf under
#                                    # $TB_DEPS_DIR/qpdf-linux-<patches>
#   scripts/build-qpdf.sh --source   # only fetch, unpack and patch the source; prints its folder
#
# The patches of scripts/qpdf-patches/ are applied in name order to a copy of the unpacked source.
# Every folder made from the patched source is named after a digest of the patches, so a change to
# them builds afresh (here, in CI and on other machines) while a build of other patches stays usable
# beside it.
#
# TB_DEPS_DIR (default ~/.cache/tender-bundle) is the cache; JOBS the number of build jobs.
# Needs the packages of scripts/install-deps.sh (cmake, g++, zlib, libjpeg, dpkg-dev).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/debian-source.sh

QPDF_SUITE=trixie   # Debian 13, which ships qpdf 12.2
QPDF_MAJOR=12
SOURCE="$TB_DEPS_DIR/qpdf-source"
PATCHES=(scripts/qpdf-patches/*.patch)
PATCH_KEY="$(cat "${PATCHES[@]}" | sha256sum | cut -c1-12)"
PATCHED="$TB_DEPS_DIR/qpdf-source-$PATCH_KEY"
PREFIX="$TB_DEPS_DIR/qpdf-linux-$PATCH_KEY"
BUILD="$TB_DEPS_DIR/qpdf-linux-build-$PATCH_KEY"
LOGS="$TB_DEPS_DIR/qpdf-linux-$PATCH_KEY"
JOBS="${JOBS:-$(nproc)}"

mkdir -p "$TB_DEPS_DIR"
# Builds from several checkouts at once wait for each other here.
exec 9>"$TB_DEPS_DIR/qpdf.lock"
flock 9

fetch_source() {
    [ -f "$SOURCE/.version" ] && return 0
    rm -rf "$SOURCE"
    local version
    version="$(fetch_debian_source qpdf "$QPDF_SUITE" "$SOURCE")"
    case "$version" in
        "$QPDF_MAJOR".*) ;;
        *) echo "Debian $QPDF_SUITE has qpdf $version, not $QPDF_MAJOR.x" >&2; exit 1 ;;
    esac
    echo "$version" >"$SOURCE/.version"
}

# The unpacked source, copied and patched. .version holds Debian's version, .patches the key.
patch_source() {
    [ -f "$PATCHED/.patches" ] && [ "$(cat "$PATCHED/.version")" = "$(cat "$SOURCE/.version")" ] &&
        return 0
    rm -rf "$PATCHED" "$PATCHED.tmp"
    cp -a "$SOURCE" "$PATCHED.tmp"
    local p
    for p in "${PATCHES[@]}"; do
        patch -d "$PATCHED.tmp" -p1 --forward --quiet <"$p" ||
            { echo "$p does not apply to qpdf $(cat "$SOURCE/.version")" >&2; exit 1; }
    done
    echo "$PATCH_KEY" >"$PATCHED.tmp/.patches"
    mv "$PATCHED.tmp" "$PATCHED"
}

fetch_source
patch_source
if [ "${1:-}" = "--source" ]; then
    echo "$PATCHED"
    exit 0
fi

version="$(cat "$PATCHED/.version")"
if [ "$(cat "$PREFIX/.version" 2>/dev/null)" != "$version" ]; then
    echo "== building libqpdf $version (once; cached in $PREFIX)" >&2
    rm -rf "$BUILD" "$PREFIX"
    # Static, so nothing needs a library path at run time; qpdf's own AES and SHA code, so that
    # the library needs no crypto package (the tool's digest uses OpenSSL through platform/).
    cmake -S "$PATCHED" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR=lib \
        -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
        -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON \
        -DUSE_IMPLICIT_CRYPTO=OFF -DREQUIRE_CRYPTO_NATIVE=ON \
        -DBUILD_DOC=OFF -DINSTALL_MANUAL=OFF -DINSTALL_EXAMPLES=OFF -DINSTALL_PKGCONFIG=OFF \
        >"$LOGS-configure.log" 2>&1 ||
        { tail -n 40 "$LOGS-configure.log" >&2; exit 1; }
    cmake --build "$BUILD" --parallel "$JOBS" --target libqpdf qpdf \
        >"$LOGS-build.log" 2>&1 ||
        { tail -n 40 "$LOGS-build.log" >&2; exit 1; }
    for component in lib dev; do
        cmake --install "$BUILD" --component "$component" >>"$LOGS-build.log" 2>&1 ||
            { tail -n 20 "$LOGS-build.log" >&2; exit 1; }
    done
    # The command alone (its component also wants qpdf's helper programs, which are not built).
    install -D -m 755 "$BUILD/qpdf/qpdf" "$PREFIX/bin/qpdf"
    echo "$version" >"$PREFIX/.version"
fi
echo "$PREFIX"
