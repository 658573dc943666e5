#!/usr/bin/env bash
# Cross-builds tender-bundle.exe for 64-bit Windows with Debian's mingw-w64 toolchain.
#
# The libraries (zlib, libjpeg-turbo, OpenSSL's libcrypto, qpdf, libharu, ICU, HarfBuzz, mimalloc) are built
# for Windows from Debian's source packages and cached under build-windows/deps; a second run only
# rebuilds the tool. The result is build-windows/dist/: tender-bundle.exe, which runs on Windows as
# it is, and tender-bundle.msi, which installs it for the current user with File Explorer's context
# menu.
#
#   ./scripts/build-windows.sh            # the tool and the Windows test executable
#   TB_WIN_TESTS=OFF ./scripts/build-windows.sh   # the tool only
#
# Extra arguments go to the tool's CMake configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"

OUT="${TB_WIN_BUILD_DIR:-$ROOT/build-windows}"
DEPS="$OUT/deps"
SRC="$DEPS/src"        # downloaded source packages
WORK="$DEPS/work"      # unpacked sources and their build trees
PREFIX="$DEPS/prefix"  # the Windows libraries and headers
STAMPS="$DEPS/stamps"  # one file per finished step
BUILD="$OUT/build"     # the tool's own build tree
DIST="$OUT/dist"
TRIPLE=x86_64-w64-mingw32
CC_WIN="$TRIPLE-gcc-posix"
CXX_WIN="$TRIPLE-g++-posix"
JOBS="${JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}"
TB_WIN_TESTS="${TB_WIN_TESTS:-ON}"
TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"

log() { echo "== $*" >&2; }
done_step() { [ -f "$STAMPS/$1" ]; }
mark_done() { mkdir -p "$STAMPS"; touch "$STAMPS/$1"; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# --- build machine packages -----------------------------------------------------------------------

PACKAGES=(
    cmake make pkg-config dpkg-dev python3 xz-utils bzip2
    g++ mingw-w64 gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
    googletest wine wine64
    # The installer is made with wixl (its package holds the program; msitools the inspectors).
    wixl msitools
    # What scripts/test-windows.sh checks the results with, and the terminal it runs a test in.
    qpdf poppler-utils bsdutils
    # The scanned documents of that test are made with img2pdf and libtiff's tools.
    img2pdf libtiff-tools
    # The Unicode fonts that go into the executable itself.
    fonts-dejavu-core fonts-droid-fallback fonts-lohit-deva fonts-liberation2
)

install_packages() {
    local missing=()
    for pkg in "${PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    log "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
    as_root apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
}

# apt-get source needs deb-src entries; they mirror the machine's own deb entries.
ensure_deb_src() {
    if grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ ||
        grep -rqs '^deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        return 0
    fi
    log "adding deb-src entries derived from the deb entries"
    local tmp
    tmp="$(mktemp)"
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        # One stanza per record; keep enabled deb stanzas and turn them into deb-src.
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /(^|\n)Types:[^\n]*[ \t]deb([ \t]|\n|$)/ && !/(^|\n)Enabled:[ \t]*no/ {
                 gsub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print
             }' "$f" >>"$tmp"
    done
    if [ -s "$tmp" ]; then
        as_root install -m 644 "$tmp" /etc/apt/sources.list.d/tender-bundle-deb-src.sources
    fi
    if [ -f /etc/apt/sources.list ] && grep -q '^deb[[:space:]]' /etc/apt/sources.list; then
        sed -n 's/^deb\([[:space:]]\)/deb-src\1/p' /etc/apt/sources.list >"$tmp"
        as_root install -m 644 "$tmp" /etc/apt/sources.list.d/tender-bundle-deb-src.list
    fi
    rm -f "$tmp"
    as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
}

# --- sources --------------------------------------------------------------------------------------

# Unpacks Debian source package $1 into $WORK/$1 (Debian's patches applied). Newer versions are
# tried first; where a mirror lacks the Debian part, the upstream tarball alone is used.
fetch_source() {
    local pkg="$1" dest="$WORK/$1"
    done_step "src-$pkg" && return 0
    mkdir -p "$SRC/$pkg" "$WORK"
    rm -rf "$dest"
    local versions version
    versions="$(apt-cache showsrc "$pkg" | sed -n 's/^Version: //p' | sort -u |
        while read -r v; do echo "$v"; done | sort -r -V)"
    [ -n "$versions" ] || { echo "no source package $pkg (deb-src missing?)" >&2; exit 1; }
    for version in $versions; do
        (cd "$SRC/$pkg" && apt-get source -qq --download-only "$pkg=$version" >/dev/null 2>&1) || true
        local dsc="$SRC/$pkg/${pkg}_${version#*:}.dsc"
        if [ -f "$dsc" ] && dpkg-source --no-check -x "$dsc" "$dest" >/dev/null 2>&1; then
            log "source $pkg $version"
            mark_done "src-$pkg"
            return 0
        fi
        rm -rf "$dest"
    done
    for version in $versions; do
        local upstream="${version#*:}" orig
        upstream="${upstream%-*}"
        orig="$(ls "$SRC/$pkg/${pkg}_${upstream}.orig.tar."* 2>/dev/null | grep -v '\.asc$' | head -n 1 || true)"
        if [ -n "$orig" ]; then
            mkdir -p "$dest"
            tar -xf "$orig" -C "$dest" --strip-components=1
            log "source $pkg $upstream (upstream tarball only)"
            mark_done "src-$pkg"
            return 0
        fi
    done
    echo "could not fetch the source of $pkg" >&2
    exit 1
}

# --- libraries ------------------------------------------------------------------------------------

# Configures, builds and installs a CMake project. DEP_TARGET limits the build to one target and
# DEP_COMPONENTS the install to those components.
cmake_dep() {
    local name="$1" srcdir="$2"
    shift 2
    rm -rf "$WORK/$name-build"
    cmake -S "$srcdir" -B "$WORK/$name-build" \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$PREFIX" \
        -DCMAKE_PREFIX_PATH="$PREFIX" \
        -DCMAKE_POLICY_DEFAULT_CMP0074=NEW \
        "$@" >"$WORK/$name-configure.log" 2>&1 || { tail -n 40 "$WORK/$name-configure.log"; exit 1; }
    cmake --build "$WORK/$name-build" --parallel "$JOBS" ${DEP_TARGET:+--target "$DEP_TARGET"} \
        >"$WORK/$name-build.log" 2>&1 || { tail -n 40 "$WORK/$name-build.log"; exit 1; }
    if [ -n "${DEP_COMPONENTS:-}" ]; then
        local c
        for c in $DEP_COMPONENTS; do
            cmake --install "$WORK/$name-build" --component "$c" >>"$WORK/$name-build.log" 2>&1
        done
    else
        cmake --install "$WORK/$name-build" >>"$WORK/$name-build.log" 2>&1
    fi
}

build_zlib() {
    done_step zlib && return 0
    fetch_source zlib
    log "zlib"
    # Only the static library: the DLL's resource script is not in Debian's source.
    local b="$WORK/zlib-build"
    rm -rf "$b"
    cmake -S "$WORK/zlib" -B "$b" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
        >"$WORK/zlib-build.log" 2>&1 &&
        cmake --build "$b" --target zlibstatic --parallel "$JOBS" >>"$WORK/zlib-build.log" 2>&1 ||
        { tail -n 40 "$WORK/zlib-build.log"; exit 1; }
    install -d "$PREFIX/lib" "$PREFIX/include"
    install -m 644 "$b/libzlibstatic.a" "$PREFIX/lib/libz.a"
    install -m 644 "$WORK/zlib/zlib.h" "$b/zconf.h" "$PREFIX/include/"
    mark_done zlib
}

build_libjpeg() {
    done_step libjpeg && return 0
    fetch_source libjpeg-turbo
    log "libjpeg-turbo"
    cmake_dep libjpeg "$WORK/libjpeg-turbo" \
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF \
        -DCMAKE_INSTALL_LIBDIR="$PREFIX/lib" -DCMAKE_INSTALL_BINDIR="$WORK/libjpeg-programs"
    mark_done libjpeg
}

build_openssl() {
    done_step openssl && return 0
    fetch_source openssl
    log "openssl (libcrypto)"
    local s="$WORK/openssl"
    (
        cd "$s" || exit 1
        make distclean >/dev/null 2>&1 || true
        # CC is prefixed by --cross-compile-prefix, which gives the posix-threads compiler.
        CC=gcc-posix ./Configure mingw64 --cross-compile-prefix="$TRIPLE-" \
            --prefix="$PREFIX" --libdir=lib no-shared no-tests no-engine no-module \
            no-ssl no-dtls no-tls >"$WORK/openssl-configure.log" 2>&1 &&
            make -j"$JOBS" build_libs >"$WORK/openssl-build.log" 2>&1 &&
            make install_dev >>"$WORK/openssl-build.log" 2>&1
    ) || { tail -n 40 "$WORK/openssl-build.log" "$WORK/openssl-configure.log" 2>/dev/null; exit 1; }
    mark_done openssl
}

# libqpdf 12 from the source that scripts/build-qpdf.sh fetches and patches for the Linux build
# (Debian's next release), so that both builds use the same qpdf; its step is named after the
# patches too, so a change to them builds it again.
build_qpdf() {
    local source version
    source="$("$ROOT/scripts/build-qpdf.sh" --source)"
    version="$(cat "$source/.version")-$(cat "$source/.patches")"
    done_step "qpdf-$version" && return 0
    log "qpdf $version"
    # Another version's headers must not linger, and the tool's objects compiled against them must
    # go: the installed headers keep their source's older times, so make would keep those objects.
    rm -rf "$WORK/qpdf" "$PREFIX/include/qpdf" "$BUILD"
    cp -a "$source" "$WORK/qpdf"
    # Linux file names are case-sensitive: MinGW's library is libadvapi32.a.
    sed -i 's/REQUIRED_LIBRARIES Advapi32)/REQUIRED_LIBRARIES advapi32)/' "$WORK/qpdf/CMakeLists.txt"
    # No pkg-config: zlib and libjpeg are found as files, so their full paths go into qpdf's
    # exported link interface.
    # Only the library: qpdf's programs and test drivers are not needed.
    DEP_TARGET=libqpdf DEP_COMPONENTS="lib dev Unspecified" \
        PKG_CONFIG_LIBDIR=/nonexistent PKG_CONFIG_PATH= cmake_dep qpdf "$WORK/qpdf" \
        -DPKG_CONFIG_USE_CMAKE_PREFIX_PATH=OFF \
        -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON \
        -DUSE_IMPLICIT_CRYPTO=OFF -DREQUIRE_CRYPTO_NATIVE=ON \
        -DBUILD_DOC=OFF -DINSTALL_MANUAL=OFF -DINSTALL_EXAMPLES=OFF \
        -DCMAKE_INSTALL_LIBDIR=lib
    mark_done "qpdf-$version"
}

build_libharu() {
    done_step libharu && return 0
    fetch_source libharu
    log "libharu"
    # Built without PNG support: the tool draws no images.
    cmake_dep libharu "$WORK/libharu" \
        -DLIBHPDF_SHARED=OFF -DLIBHPDF_STATIC=ON -DLIBHPDF_EXAMPLES=OFF \
        -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON
    # The static library is called libhpdfs; give it the name the tool looks for.
    cp -f "$PREFIX/lib/libhpdfs.a" "$PREFIX/lib/libhpdf.a"
    mark_done libharu
}

# ICU cross-builds with the tools of a native build of the same source.
build_icu_native() {
    done_step icu-native && return 0
    fetch_source icu
    log "icu (native tools)"
    rm -rf "$WORK/icu-native"
    mkdir -p "$WORK/icu-native"
    (
        cd "$WORK/icu-native" || exit 1
        CC=gcc CXX=g++ ../icu/source/runConfigureICU Linux --enable-static --disable-shared \
            --disable-tests --disable-samples --disable-extras --disable-icuio --disable-layoutex \
            >"$WORK/icu-native.log" 2>&1 &&
            make -j"$JOBS" >>"$WORK/icu-native.log" 2>&1
    ) || { tail -n 40 "$WORK/icu-native.log"; exit 1; }
    mark_done icu-native
}

# The tool uses ICU's character properties, case mapping and regular expressions, which are compiled
# into the code libraries; from the data archive it keeps the core property, normalisation and
# break-iterator files, the root and English locales and the supplemental tables. Collation,
# converter tables, transliteration and the other locales are dropped.
trim_icu_data() {
    done_step icu-data && return 0
    log "icu (trimming the data archive)"
    local dat
    dat="$(ls "$WORK/icu/source/data/in"/icudt*l.dat | head -n 1)"
    # icupkg wants the archive under its own name, so the full copy lives in a folder of its own.
    local full="$WORK/icu-data-full/$(basename "$dat")"
    if [ ! -f "$full" ]; then
        mkdir -p "$WORK/icu-data-full"
        cp "$dat" "$full"
    fi
    local icupkg="$WORK/icu-native/bin/icupkg"
    local lib="$WORK/icu-native/lib"
    local list="$WORK/icu-data-items.txt" drop="$WORK/icu-data-drop.txt"
    LD_LIBRARY_PATH="$lib" "$icupkg" -l "$full" >"$list"
    grep -E '^(coll|curr|lang|region|unit|zone|rbnf|translit)/|\.cnv$|^[a-z]{2,3}(_[A-Za-z0-9_]+)?\.res$' "$list" |
        grep -vE '^(root|en|pool|res_index)\.res$' >"$drop" || true
    cp "$full" "$dat"
    LD_LIBRARY_PATH="$lib" "$icupkg" -r "$drop" "$dat" >/dev/null
    log "icu data: $(wc -l <"$list") items, $(wc -l <"$drop") dropped, $(du -k "$dat" | cut -f1) KiB left"
    mark_done icu-data
}

build_icu() {
    done_step icu && return 0
    build_icu_native
    trim_icu_data
    log "icu (Windows)"
    rm -rf "$WORK/icu-win"
    # ICU's MinGW install also copies the data library into bin/.
    mkdir -p "$WORK/icu-win" "$PREFIX/bin"
    (
        cd "$WORK/icu-win" || exit 1
        CC="$CC_WIN" CXX="$CXX_WIN" CFLAGS="-O2" CXXFLAGS="-O2" \
            ../icu/source/configure --host="$TRIPLE" --with-cross-build="$WORK/icu-native" \
            --prefix="$PREFIX" --enable-static --disable-shared --with-data-packaging=static \
            --disable-tests --disable-samples --disable-extras --disable-icuio --disable-layoutex \
            --disable-tools >"$WORK/icu-win.log" 2>&1 &&
            make -j"$JOBS" >>"$WORK/icu-win.log" 2>&1 &&
            make install >>"$WORK/icu-win.log" 2>&1
    ) || { tail -n 40 "$WORK/icu-win.log"; exit 1; }
    # MinGW builds name the static libraries libsicu*.a, and the data library, sicudt.a, lands in
    # bin/ while lib/libsicudt.a is the empty stub. CMake's FindICU looks for libicu*.a.
    cp -f "$PREFIX/lib/libsicuuc.a" "$PREFIX/lib/libicuuc.a"
    cp -f "$PREFIX/lib/libsicuin.a" "$PREFIX/lib/libicuin.a"
    cp -f "$WORK/icu-win/lib/sicudt.a" "$PREFIX/lib/libicudt.a"
    rm -f "$PREFIX/bin/sicudt.a"
    mark_done icu
}

# HarfBuzz, which lays out and subsets the built-in Unicode fonts: the two static libraries with
# HarfBuzz's own Unicode tables, and none of its optional links (FreeType, GLib, ICU, the Windows
# shapers) or programs.
build_harfbuzz() {
    done_step harfbuzz && return 0
    fetch_source harfbuzz
    log "harfbuzz"
    # The subset library compiles four files that the main library's single source already holds;
    # as two static libraries linked together, their symbols would be defined twice.
    local lists="$WORK/harfbuzz/CMakeLists.txt"
    grep -q 'REMOVE_ITEM subset_project_sources' "$lists" ||
        sed -i 's|^set (subset_project_sources ${HB_SUBSET_sources})$|&\nforeach (dup hb-number.cc hb-static.cc hb-ot-cff1-table.cc hb-ot-cff2-table.cc)\n  list (REMOVE_ITEM subset_project_sources ${PROJECT_SOURCE_DIR}/src/${dup})\nendforeach ()|' "$lists"
    grep -q 'REMOVE_ITEM subset_project_sources' "$lists" ||
        { echo "harfbuzz: cannot drop the subset library's duplicate sources" >&2; exit 1; }
    cmake_dep harfbuzz "$WORK/harfbuzz" \
        -DBUILD_SHARED_LIBS=OFF -DHB_BUILD_SUBSET=ON -DHB_BUILD_UTILS=OFF \
        -DHB_HAVE_FREETYPE=OFF -DHB_HAVE_GLIB=OFF -DHB_HAVE_GOBJECT=OFF -DHB_HAVE_ICU=OFF \
        -DHB_HAVE_GRAPHITE2=OFF -DHB_HAVE_UNISCRIBE=OFF -DHB_HAVE_GDI=OFF -DHB_HAVE_DIRECTWRITE=OFF \
        -DCMAKE_INSTALL_LIBDIR=lib
    mark_done harfbuzz
}

# mimalloc, the allocator behind the programs' operator new and delete (CMakeLists.txt): a static
# library only, its headers and CMake package straight under the prefix. On Windows it never
# replaces malloc itself, whatever MI_OVERRIDE says; it is off to say so.
build_mimalloc() {
    done_step mimalloc && return 0
    fetch_source mimalloc
    log "mimalloc"
    cmake_dep mimalloc "$WORK/mimalloc" \
        -DMI_BUILD_SHARED=OFF -DMI_BUILD_STATIC=ON -DMI_BUILD_OBJECT=OFF -DMI_BUILD_TESTS=OFF \
        -DMI_OVERRIDE=OFF -DMI_INSTALL_TOPLEVEL=ON
    mark_done mimalloc
}

# --- the OCR libraries ----------------------------------------------------------------------------
# Scanned pages are drawn with poppler's C++ interface (Splash, with FreeType for the fonts and
# OpenJPEG for JPEG 2000) and read with Tesseract, which stands on Leptonica. Each is a static
# library with none of its programs, tests or optional network and archive links. pkg-config is
# kept out of their configure steps, so nothing from the build machine is found by accident.

# No pkg-config: what a library links is found as files under the prefix.
no_pkg_config() { PKG_CONFIG_LIBDIR=/nonexistent PKG_CONFIG_PATH= "$@"; }

build_libpng() {
    done_step libpng && return 0
    fetch_source libpng1.6
    log "libpng"
    no_pkg_config cmake_dep libpng "$WORK/libpng1.6" \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF \
        -DCMAKE_INSTALL_LIBDIR=lib
    mark_done libpng
}

# Tesseract makes Leptonica's bitmap fonts, which are stored as TIFF pictures, for every page it
# reads; without TIFF support Leptonica reports each failed attempt. Only the zlib and JPEG
# codecs, beside TIFF's own. libharu holds a copy of libtiff's two fax code tables under the same
# names; libtiff's own are renamed so that both link into one program.
build_libtiff() {
    done_step libtiff && return 0
    fetch_source tiff
    log "libtiff"
    CFLAGS="-DTIFFFaxWhiteCodes=tiff_fax_white_codes -DTIFFFaxBlackCodes=tiff_fax_black_codes" \
        no_pkg_config cmake_dep libtiff "$WORK/tiff" \
        -DBUILD_SHARED_LIBS=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF \
        -Dtiff-docs=OFF -Dcxx=OFF -Dzlib=ON -Djpeg=ON -Dold-jpeg=OFF -Djbig=OFF -Dlerc=OFF \
        -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dlibdeflate=OFF -Dpixarlog=OFF -Dsphinx=OFF \
        -DCMAKE_INSTALL_LIBDIR=lib
    mark_done libtiff
}

# MinGW's C library has no iconv; poppler's C++ interface needs it only between UTF-8 and UTF-16,
# which windows/iconv/ does.
build_iconv() {
    local stamp
    stamp="iconv-$(cat "$ROOT/windows/iconv/iconv.c" "$ROOT/windows/iconv/iconv.h" | sha256sum | cut -c1-12)"
    done_step "$stamp" && return 0
    log "iconv (UTF-8 and UTF-16)"
    local b="$WORK/iconv-build"
    rm -rf "$b"
    mkdir -p "$b" "$PREFIX/lib" "$PREFIX/include"
    "$CC_WIN" -O2 -std=c99 -Wall -Wextra -c "$ROOT/windows/iconv/iconv.c" -o "$b/iconv.o"
    rm -f "$PREFIX/lib/libiconv.a"
    "$TRIPLE-ar" rcs "$PREFIX/lib/libiconv.a" "$b/iconv.o"
    install -m 644 "$ROOT/windows/iconv/iconv.h" "$PREFIX/include/"
    mark_done "$stamp"
}

build_freetype() {
    done_step freetype && return 0
    fetch_source freetype
    log "freetype"
    # What poppler needs to draw a page's fonts: no bzip2-compressed, PNG-bitmap or HarfBuzz-
    # hinted fonts. gzip goes through the zlib built here: FreeType's own copy of zlib's inflate
    # would define the same symbols again.
    no_pkg_config cmake_dep freetype "$WORK/freetype" \
        -DBUILD_SHARED_LIBS=OFF -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
        -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON -DCMAKE_INSTALL_LIBDIR=lib
    mark_done freetype
}

build_openjpeg() {
    done_step openjpeg && return 0
    fetch_source openjpeg2
    log "openjpeg"
    no_pkg_config cmake_dep openjpeg "$WORK/openjpeg2" \
        -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_CODEC=OFF -DBUILD_DOC=OFF \
        -DBUILD_TESTING=OFF -DBUILD_PKGCONFIG_FILES=OFF -DCMAKE_INSTALL_LIBDIR=lib
    mark_done openjpeg
}

# poppler's core and its C++ interface, drawing with Splash. Fonts a page does not embed are
# looked up among Windows' own fonts.
build_poppler() {
    done_step poppler && return 0
    fetch_source poppler
    log "poppler"
    # OpenJPEG's header declares DLL imports unless told the library is static.
    CXXFLAGS="-DOPJ_STATIC" no_pkg_config cmake_dep poppler "$WORK/poppler" \
        -DBUILD_SHARED_LIBS=OFF -DENABLE_CPP=ON -DENABLE_UTILS=OFF -DENABLE_GLIB=OFF \
        -DENABLE_GOBJECT_INTROSPECTION=OFF -DENABLE_QT5=OFF -DENABLE_QT6=OFF \
        -DENABLE_LIBCURL=OFF -DENABLE_NSS3=OFF -DENABLE_GPGME=OFF -DENABLE_BOOST=OFF \
        -DENABLE_CMS=none -DENABLE_LIBOPENJPEG=openjpeg2 -DENABLE_DCTDECODER=libjpeg \
        -DENABLE_ZLIB=ON -DENABLE_RELOCATABLE=OFF -DFONT_CONFIGURATION=win32 \
        -DBUILD_GTK_TESTS=OFF -DBUILD_QT5_TESTS=OFF -DBUILD_QT6_TESTS=OFF -DBUILD_CPP_TESTS=OFF \
        -DBUILD_MANUAL_TESTS=OFF -DRUN_GPERF_IF_PRESENT=OFF \
        -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON -DCMAKE_DISABLE_FIND_PACKAGE_TIFF=ON \
        -DCMAKE_DISABLE_FIND_PACKAGE_Cairo=ON -DCMAKE_DISABLE_FIND_PACKAGE_ECM=ON \
        -DTESTDATADIR="$WORK/poppler" -DCMAKE_INSTALL_LIBDIR=lib
    mark_done poppler
}

# Leptonica with zlib, JPEG, PNG and TIFF; no GIF, WebP or JPEG 2000.
build_leptonica() {
    done_step leptonica && return 0
    fetch_source leptonlib
    log "leptonica"
    no_pkg_config cmake_dep leptonica "$WORK/leptonlib" \
        -DBUILD_SHARED_LIBS=OFF -DBUILD_PROG=OFF -DSW_BUILD=OFF \
        -DCMAKE_DISABLE_FIND_PACKAGE_GIF=ON -DCMAKE_INSTALL_LIBDIR=lib
    # The static library carries the version in its name; give it the plain one too.
    cp -f "$(ls "$PREFIX"/lib/libleptonica-*.a | head -n 1)" "$PREFIX/lib/libleptonica.a"
    mark_done leptonica
}

# Tesseract's library only: no training tools, no ScrollView, no OpenMP, curl or libarchive. The
# SIMD paths it picks at run time are kept, but nothing is compiled for the build machine's own
# processor (-march=native). MinGW's GCC cannot align the stack for AVX values (GCC bug 54412); the
# assembler then turns the aligned vector moves into unaligned ones.
build_tesseract() {
    done_step tesseract && return 0
    fetch_source tesseract
    log "tesseract"
    # Linux file names are case-sensitive: MinGW's library is libws2_32.a.
    sed -i 's/set(LIB_Ws2_32 Ws2_32)/set(LIB_Ws2_32 ws2_32)/' "$WORK/tesseract/CMakeLists.txt"
    CXXFLAGS="-Wa,-muse-unaligned-vector-move" no_pkg_config cmake_dep tesseract "$WORK/tesseract" \
        -DBUILD_SHARED_LIBS=OFF -DSW_BUILD=OFF -DBUILD_TRAINING_TOOLS=OFF -DBUILD_TESTS=OFF \
        -DGRAPHICS_DISABLED=ON -DOPENMP_BUILD=OFF -DDISABLE_CURL=ON -DDISABLE_ARCHIVE=ON \
        -DENABLE_LTO=OFF -DINSTALL_CONFIGS=OFF -DCOMPILER_SUPPORTS_MARCH_NATIVE=OFF \
        -DCMAKE_DISABLE_FIND_PACKAGE_TIFF=ON -DLeptonica_DIR="$PREFIX/lib/cmake/leptonica" \
        -DCMAKE_INSTALL_LIBDIR=lib
    cp -f "$(ls "$PREFIX"/lib/libtesseract[0-9]*.a | head -n 1)" "$PREFIX/lib/libtesseract.a"
    mark_done tesseract
}

# GoogleTest from Debian's source copy (package googletest).
build_gtest() {
    done_step gtest && return 0
    log "googletest"
    cmake_dep gtest /usr/src/googletest \
        -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF -DCMAKE_INSTALL_LIBDIR=lib
    mark_done gtest
}

# --- the tool -------------------------------------------------------------------------------------

# The test executable lists its tests at build time, through Wine, in a prefix of its own.
setup_wine() {
    export WINEPREFIX="$OUT/wine"
    export WINEDEBUG=-all
    # No desktop integration and no Mono or Gecko installers.
    export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
    unset DISPLAY WAYLAND_DISPLAY
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        log "wine prefix"
        wine wineboot -i </dev/null >/dev/null 2>&1 || true
        wineserver -w
    fi
}

build_tool() {
    log "tender-bundle.exe"
    # Warnings are not errors here (they are in build.log): MinGW's GCC 12 gives false -Wrestrict
    # warnings inside std::string at -O3 (GCC bug 105329); the Linux build keeps -Werror.
    cmake -S "$ROOT" -B "$BUILD" \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_PREFIX_PATH="$PREFIX" \
        -DOPENSSL_ROOT_DIR="$PREFIX" -DOPENSSL_USE_STATIC_LIBS=TRUE \
        -DICU_ROOT="$PREFIX" \
        -DTB_BUILD_TESTS="$TB_WIN_TESTS" \
        -DTB_WERROR=OFF \
        -DTB_BUILD_BENCH=OFF \
        -DTB_WINEPREFIX="$OUT/wine" \
        "$@" >"$OUT/configure.log" 2>&1 || { tail -n 40 "$OUT/configure.log"; exit 1; }
    # The whole log goes to a file: with parallel jobs the first error is often far from the end.
    if ! cmake --build "$BUILD" --parallel "$JOBS" >"$OUT/build.log" 2>&1; then
        grep -E -A 4 '(error|Error)[: ]|undefined reference' "$OUT/build.log" | head -n 60
        echo "the build failed; the whole log is $OUT/build.log" >&2
        exit 1
    fi

    rm -rf "$DIST"
    mkdir -p "$DIST"
    cp "$BUILD/tender-bundle.exe" "$DIST/"
    "$TRIPLE-strip" "$DIST/tender-bundle.exe"
    # The program's licence and the notices of what is built into it travel with it.
    cp "$ROOT/LICENSE" "$DIST/LICENSE.txt"
    cp "$ROOT/THIRD-PARTY-NOTICES.txt" "$DIST/"
    # Everything is linked statically; copy any DLL that is still needed from the toolchain.
    local dll
    for dll in $("$TRIPLE-objdump" -p "$DIST/tender-bundle.exe" | sed -n 's/^\s*DLL Name: //p'); do
        local found
        found="$(find "$PREFIX" /usr/lib/gcc/$TRIPLE /usr/$TRIPLE/lib -iname "$dll" 2>/dev/null | head -n 1 || true)"
        if [ -n "$found" ]; then cp "$found" "$DIST/"; fi
    done
    log "dist: $(ls "$DIST" | tr '\n' ' ')"
}

# The installer, tender-bundle.msi, from the description the tool's build fills in
# (windows/tender-bundle.wxs.in), the executable as it is in dist/ and its licence and notices.
# wixl finds the files it packs beside the description, so they are put together in a folder of
# their own.
build_installer() {
    log "tender-bundle.msi"
    local extra
    extra="$(ls "$DIST" | grep -vx -e 'tender-bundle.exe' -e 'LICENSE.txt' \
        -e 'THIRD-PARTY-NOTICES.txt' || true)"
    if [ -n "$extra" ]; then
        echo "dist/ holds more than the executable and its notices ($extra); the installer" \
            "packs only those" >&2
        exit 1
    fi
    local stage="$OUT/installer"
    rm -rf "$stage"
    mkdir -p "$stage"
    cp "$DIST/tender-bundle.exe" "$DIST/LICENSE.txt" "$DIST/THIRD-PARTY-NOTICES.txt" \
        "$BUILD/tender-bundle.ico" "$BUILD/tender-bundle.wxs" "$stage/"
    (cd "$stage" && wixl -a x64 -D Version="$(cat "$BUILD/version.txt")" \
        -o "$DIST/tender-bundle.msi" tender-bundle.wxs) >"$OUT/installer.log" 2>&1 ||
        { cat "$OUT/installer.log"; exit 1; }
    log "dist: $(ls "$DIST" | tr '\n' ' ')"
}

install_packages
ensure_deb_src
mkdir -p "$SRC" "$WORK" "$PREFIX" "$STAMPS"
build_zlib
build_libjpeg
build_openssl
build_qpdf
build_libharu
build_icu
build_harfbuzz
build_mimalloc
build_libpng
build_libtiff
build_iconv
build_freetype
build_openjpeg
build_poppler
build_leptonica
build_tesseract
if [ "$TB_WIN_TESTS" = ON ]; then
    build_gtest
    setup_wine
fi
build_tool "$@"
build_installer
