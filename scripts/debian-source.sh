#!/usr/bin/env bash
# Sourced by the build scripts: fetches Debian source packages of a named Debian release, with a
# private apt state, so the machine's own package lists and sources stay as they are.
#
#   fetch_debian_source PACKAGE SUITE DEST
#
# unpacks the newest version of PACKAGE in SUITE (Debian's patches applied) into DEST, which must
# not exist yet, and prints that version. The archive address is the machine's own Debian mirror,
# read from its apt sources. TB_DEPS_DIR (default ~/.cache/tender-bundle) holds the apt state and
# the downloads.

TB_DEPS_DIR="${TB_DEPS_DIR:-$HOME/.cache/tender-bundle}"

# The URI of the machine's Debian archive: the one that serves its own release (not -security).
debian_archive_uri() {
    local codename uri=""
    codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        uri="$(awk -v suite="$codename" 'BEGIN { RS = ""; FS = "\n" }
            /(^|\n)Types:[^\n]*deb/ && !/(^|\n)Enabled:[ \t]*no/ {
                u = ""; ok = 0
                for (i = 1; i <= NF; i++) {
                    if ($i ~ /^URIs:/) { sub(/^URIs:[ \t]*/, "", $i); split($i, a, /[ \t]+/); u = a[1] }
                    if ($i ~ /^Suites:/) { n = split($i, s, /[ \t]+/); for (j = 2; j <= n; j++) if (s[j] == suite) ok = 1 }
                }
                if (ok && u != "") { print u; exit }
            }' "$f")"
        [ -n "$uri" ] && break
    done
    if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
        uri="$(awk -v suite="$codename" '$1 == "deb" {
                i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
                if ($(i + 1) == suite) { print $i; exit } }' /etc/apt/sources.list)"
    fi
    [ -n "$uri" ] || uri="http://deb.debian.org/debian"
    echo "${uri%/}"
}

fetch_debian_source() {
    local pkg="$1" suite="$2" dest="$3"
    local state="$TB_DEPS_DIR/apt-$suite"
    local apt_opts=(
        -o Dir::Etc::SourceList="$state/sources.list" -o Dir::Etc::SourceParts=/dev/null
        -o Dir::State::Lists="$state/lists" -o Dir::Cache="$state/cache"
    )
    # apt's download user cannot enter a private folder under root's home.
    [ "$(id -u)" -eq 0 ] && apt_opts+=(-o APT::Sandbox::User=root)
    mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/src"
    local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    echo "deb-src [signed-by=$keyring] $(debian_archive_uri) $suite main" >"$state/sources.list"
    # One update a day is enough for a released suite.
    if [ -z "$(find "$state/lists" -maxdepth 1 -name '*Sources*' -mmin -1440 2>/dev/null)" ]; then
        apt-get "${apt_opts[@]}" update -qq >/dev/null ||
            { echo "could not read the package lists of Debian $suite" >&2; return 1; }
    fi
    local version
    version="$(apt-cache "${apt_opts[@]}" showsrc "$pkg" 2>/dev/null | sed -n 's/^Version: //p' |
        sort -r -V | head -n 1)"
    [ -n "$version" ] || { echo "Debian $suite has no source package $pkg" >&2; return 1; }
    (cd "$state/src" && apt-get "${apt_opts[@]}" source -qq --download-only "$pkg=$version" \
        >/dev/null 2>&1) || { echo "could not download the source of $pkg $version" >&2; return 1; }
    dpkg-source --no-check -x "$state/src/${pkg}_${version#*:}.dsc" "$dest" >/dev/null ||
        { echo "could not unpack the source of $pkg $version" >&2; return 1; }
    echo "$version"
}
