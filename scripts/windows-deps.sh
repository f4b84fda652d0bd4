#!/usr/bin/env bash
# Cross-builds, from Debian's own source packages, the static libraries the Windows program
# needs, into a cache folder outside the clone, so that a machine builds them once:
#   FFmpeg (libavcodec, libavformat, libavutil, libswresample: the AAC encoder, and the
#   decoders and demuxers of the song formats), libcurl (Schannel, zlib), libpng, libjpeg-turbo,
#   FLAC, Ogg, Vorbis (Debian's JUCE leaves these to system libraries), libebur128 (the loudness
#   meter) and GoogleTest.
# zlib comes from Debian's libz-mingw-w64-dev.
#
#   scripts/windows-deps.sh            build when missing; the last line printed is the prefix
#   scripts/windows-deps.sh --print    print the prefix only when it is complete (exit 1 if not)
#
# The folder is ${XDG_CACHE_HOME:-~/.cache}/lumenhall-windows-deps/<key>, the key made of the
# source package versions, this script and the toolchain file. Each library's build log is in
# <key>/logs.
set -euo pipefail
BOOTH_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
TRIPLE=x86_64-w64-mingw32
TOOLCHAIN="$BOOTH_ROOT/cmake/mingw-w64-x86_64.cmake"
SYSROOT=/usr/$TRIPLE
SOURCES=(ffmpeg curl libpng1.6 libjpeg-turbo flac libogg libvorbis libebur128)
CACHE_ROOT="${XDG_CACHE_HOME:-$HOME/.cache}/lumenhall-windows-deps"
JOBS="${CMAKE_BUILD_PARALLEL_LEVEL:-2}"

say() { echo "windows-deps: $*" >&2; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the packages of scripts/windows-packages.txt that are missing.
ensure_windows_packages() {
    local missing=() pkg
    for pkg in $(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$BOOTH_ROOT/scripts/windows-packages.txt"); do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    say "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get install -y -o DPkg::Lock::Timeout=600 "${missing[@]}" ||
        { as_root apt-get update && as_root apt-get install -y -o DPkg::Lock::Timeout=600 "${missing[@]}"; }
}

# apt-get source needs deb-src entries: one beside each Debian "deb" entry of the system's
# deb822 source lists, with the same URIs, suites, components and key.
ensure_deb_src() {
    apt-cache showsrc zlib >/dev/null 2>&1 && return 0
    local list=/etc/apt/sources.list.d/lumenhall-deb-src.sources
    say "adding Debian source entries ($list)"
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ "$f" = "$list" ] && continue
        grep -q 'deb.debian.org\|debian' "$f" || continue
        awk 'BEGIN{RS=""; ORS="\n\n"} /(^|\n)Types:[^\n]*deb([^-]|$)/ && /debian/ {
                 sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
    done | as_root tee "$list" >/dev/null
    as_root apt-get update -o DPkg::Lock::Timeout=600 >/dev/null
}

# The versions apt offers for a source package, newest first.
source_versions() {
    apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -u | sort -rV
}

# Fetches and unpacks source package $1 into $2 (a folder named after it); the newest version
# first, then older ones (a mirror's index can name a file it does not serve yet). Prints the
# version used. Only when no version comes whole (Debian's packaging part not served for any)
# is the upstream source alone taken: our builds need none of Debian's packaging, but a whole
# older version keeps Debian's fixes, so it is preferred.
fetch_source() {
    local pkg="$1" dest="$2" version dl="$CACHE_ROOT/downloads/$1"
    mkdir -p "$dl"
    for version in $(source_versions "$pkg"); do
        local dsc="${pkg}_${version#*:}.dsc"
        if [ ! -f "$dl/$dsc" ] || ! (cd "$dl" && dpkg-source --no-check -x "$dsc" "$dest.try" >/dev/null 2>&1); then
            rm -rf "$dest.try"
            if ! (cd "$dl" && apt-get source --download-only "$pkg=$version" >"$dl/apt.log" 2>&1); then
                say "$pkg $version did not download whole; trying an older version"
                continue
            fi
            (cd "$dl" && dpkg-source --no-check -x "$dsc" "$dest.try" >/dev/null)
        fi
        rm -rf "$dest"
        mv "$dest.try" "$dest"
        echo "$version"
        return 0
    done
    for version in $(source_versions "$pkg"); do
        local upstream="${version#*:}" orig
        orig=$(cd "$dl" && ls "${pkg}_${upstream%-*}".orig.tar.* 2>/dev/null | head -1 || true)
        [ -n "$orig" ] || continue
        rm -rf "$dest" && mkdir -p "$dest"
        tar -xf "$dl/$orig" -C "$dest" --strip-components=1
        echo "$version (upstream source only)"
        return 0
    done
    say "no version of $pkg could be downloaded"
    return 1
}

# The cache key: the newest source versions, this script and the toolchain file.
cache_key() {
    {
        local pkg
        for pkg in "${SOURCES[@]}"; do echo "$pkg $(source_versions "$pkg" | head -1)"; done
        dpkg-query -W -f='${Version}\n' googletest libz-mingw-w64-dev gcc-mingw-w64-x86-64-posix
        sha256sum "$0" "$TOOLCHAIN" | cut -d' ' -f1
    } | sha256sum | cut -c1-16
}

# Runs a build step quietly; on failure shows the end of its log.
quietly() {
    local log="$1"; shift
    if ! "$@" >>"$log" 2>&1; then
        say "FAILED: $* (log: $log)"
        tail -n 30 "$log" >&2
        return 1
    fi
}

cmake_build() {
    local name="$1" src="$2"; shift 2
    local log="$PREFIX/logs/$name.log"
    quietly "$log" cmake -S "$src" -B "$WORK/$name-build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DLUMENHALL_WINDOWS_DEPS="$PREFIX" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
        -DZLIB_LIBRARY="$SYSROOT/lib/libz.a" -DZLIB_INCLUDE_DIR="$SYSROOT/include" "$@"
    quietly "$log" cmake --build "$WORK/$name-build" -j "$JOBS"
    quietly "$log" cmake --install "$WORK/$name-build"
}

autotools_build() {
    local name="$1" src="$2"; shift 2
    local log="$PREFIX/logs/$name.log"
    (
        cd "$src"
        export CC="ccache $TRIPLE-gcc-posix" AR=$TRIPLE-ar RANLIB=$TRIPLE-ranlib
        export CPPFLAGS="-I$PREFIX/include" LDFLAGS="-L$PREFIX/lib"
        export PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig" PKG_CONFIG_PATH=""
        quietly "$log" ./configure --host=$TRIPLE --prefix="$PREFIX" --disable-shared --enable-static "$@"
        quietly "$log" make -j"$JOBS"
        quietly "$log" make install
    )
}

build_ogg() { autotools_build ogg "$WORK/libogg"; }

build_vorbis() {
    autotools_build vorbis "$WORK/libvorbis" --with-ogg="$PREFIX" --disable-docs --disable-examples --disable-oggtest
}

build_flac() {
    # MinGW's stack protector needs libssp at every link; JUCE reads FLAC without Ogg.
    cmake_build flac "$WORK/flac" -DWITH_STACK_PROTECTOR=OFF -DWITH_OGG=OFF -DBUILD_CXXLIBS=OFF \
        -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF \
        -DINSTALL_MANPAGES=OFF -DINSTALL_PKGCONFIG_MODULES=ON
}

build_png() {
    autotools_build png "$WORK/libpng1.6" --disable-tools --disable-hardware-optimizations ||
        autotools_build png "$WORK/libpng1.6"
}

build_jpeg() {
    # libjpeg-turbo takes a relative library folder as relative to where it is run.
    cmake_build jpeg "$WORK/libjpeg-turbo" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
        -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF -DCMAKE_INSTALL_LIBDIR="$PREFIX/lib"
    # JUCE's JPEG loader includes the library's internal header as well.
    cp "$WORK/libjpeg-turbo/jpegint.h" "$PREFIX/include/"
    # JUCE includes jpeglib.h inside a namespace of its own, after windows.h. The header then
    # leaves "boolean" to windows.h's global one, and the namespace has none: let its typedef
    # (the same type as windows.h's) stand.
    python3 - "$PREFIX/include/jconfig.h" <<'PATCH'
import sys
path = sys.argv[1]
text = open(path).read()
guarded = "#ifndef __RPCNDR_H__"
start = text.index(guarded)
end = text.index("#endif", start) + len("#endif")
open(path, "w").write(text[:start] + "typedef unsigned char boolean;" + text[end:])
PATCH
}

build_curl() {
    cmake_build curl "$WORK/curl" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
        -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=ON \
        -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF \
        -DCURL_DISABLE_LDAP=ON -DENABLE_UNIX_SOCKETS=OFF -DCMAKE_INSTALL_LIBDIR=lib
}

build_ffmpeg() {
    local log="$PREFIX/logs/ffmpeg.log"
    # The broadcast needs the AAC encoder. The song reader needs the demuxers and decoders of
    # the song formats: WAV, MP3, AAC and M4A, Ogg (Vorbis, Opus), FLAC and WMA. Add a format
    # to these lists, not elsewhere.
    local encoders=aac
    local demuxers=wav,w64,aiff,mp3,aac,mov,ogg,flac,asf
    local decoders=pcm_s16le,pcm_s24le,pcm_s32le,pcm_f32le,pcm_f64le,pcm_u8,pcm_s16be,pcm_s24be,pcm_s32be,pcm_f32be
    decoders+=,pcm_alaw,pcm_mulaw,adpcm_ms,adpcm_ima_wav,mp3float,mp3,aac,alac,vorbis,opus,flac,wmav1,wmav2
    local parsers=aac,mpegaudio,flac,vorbis,opus
    (
        cd "$WORK/ffmpeg"
        quietly "$log" ./configure --prefix="$PREFIX" --cross-prefix=$TRIPLE- --arch=x86_64 --target-os=mingw32 \
            --cc="ccache $TRIPLE-gcc-posix" --cxx="ccache $TRIPLE-g++-posix" \
            --enable-static --disable-shared --disable-autodetect --disable-programs --disable-doc \
            --disable-debug --disable-network --disable-everything \
            --disable-avdevice --disable-avfilter --disable-swscale --disable-postproc \
            --enable-encoder=$encoders --enable-demuxer=$demuxers --enable-decoder=$decoders \
            --enable-parser=$parsers --enable-protocol=file
        quietly "$log" make -j"$JOBS"
        quietly "$log" make install
    )
}

build_ebur128() {
    cmake_build ebur128 "$WORK/libebur128" -DBUILD_STATIC_LIBS=ON -DBUILD_SHARED_LIBS=OFF \
        -DENABLE_INTERNAL_QUEUE_H=ON -DCMAKE_INSTALL_LIBDIR=lib
}

build_gtest() {
    cmake_build gtest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -DCMAKE_INSTALL_LIBDIR=lib
}

main() {
    local print_only=0
    [ "${1:-}" = "--print" ] && print_only=1

    if [ $print_only -eq 0 ]; then
        ensure_windows_packages
        ensure_deb_src
    fi
    KEY=$(cache_key)
    PREFIX="$CACHE_ROOT/$KEY"
    if [ -f "$PREFIX/.complete" ]; then
        echo "$PREFIX"
        return 0
    fi
    [ $print_only -eq 1 ] && return 1

    mkdir -p "$CACHE_ROOT"
    exec 9>"$CACHE_ROOT/.lock"
    say "waiting for other builds of the dependencies" && flock 9
    if [ -f "$PREFIX/.complete" ]; then
        echo "$PREFIX"
        return 0
    fi

    rm -rf "$PREFIX"
    WORK="$CACHE_ROOT/$KEY.work"
    rm -rf "$WORK"
    mkdir -p "$PREFIX/logs" "$WORK"
    local started=$SECONDS pkg version
    for pkg in "${SOURCES[@]}"; do
        version=$(fetch_source "$pkg" "$WORK/$pkg")
        echo "$pkg $version" >>"$PREFIX/versions.txt"
        say "$pkg $version"
    done
    local step t
    for step in ogg vorbis flac png jpeg curl ebur128 gtest ffmpeg; do
        t=$SECONDS
        say "building $step"
        "build_$step"
        echo "$step $((SECONDS - t)) s" >>"$PREFIX/logs/times.txt"
    done
    echo "total $((SECONDS - started)) s" >>"$PREFIX/logs/times.txt"
    rm -rf "$WORK"
    touch "$PREFIX/.complete"
    say "built in $((SECONDS - started)) s"
    echo "$PREFIX"
}

main "$@"
