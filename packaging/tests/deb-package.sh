#!/usr/bin/env bash
# The booth's .deb, made from a build folder and checked as a church's computer would get it:
#   deb-package.sh build    BUILD_DIR WORK_DIR   make the package with cpack into WORK_DIR
#   deb-package.sh contents BUILD_DIR WORK_DIR   check its fields, dependencies and files
#   deb-package.sh install  BUILD_DIR WORK_DIR   as root: install it, run it, remove it, and
#                                                check that nothing of it is left
# LUMENHALL_VERSION is the version the package must carry. Prints one line per check; exits 1
# when a check failed and 77 when the step cannot run here (with the reason).
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../tests/support/checks.sh"
step="$1"
build="$2"
work="$3"
here="$(cd "$(dirname "$0")" && pwd)"
name=lumenhall-booth

finish() {
    echo "$failures check(s) failed"
    exit $((failures > 0))
}

the_package() {
    local debs=("$work"/${name}_*.deb)
    if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
        echo "No single package in $work (did package_deb_build run?)" >&2
        exit 1
    fi
    deb="${debs[0]}"
}

# Prints the names of the packages in a Depends-like field, without versions or alternatives'
# bars ("a (>= 1), b | c" gives a, b and c, one a line).
field_packages() {
    tr ',|' '\n\n' | sed -e 's/([^)]*)//g' -e 's/[[:space:]]//g' -e 's/:any$//' -e '/^$/d'
}

# The library files the system's loader finds for sonames, each as the loader names it and as
# its links resolve, with and without /usr (Debian 12 merged /lib into /usr/lib, but dpkg knows
# each file by the one path it was shipped at): one candidate path a line, "SONAME PATH".
library_candidates() {
    local so path resolved candidate
    for so in "$@"; do
        path=$(ldconfig -p | awk -v so="$so" '$1 == so && /x86-64/ { print $NF; exit }')
        [ -n "$path" ] || continue
        resolved=$(readlink -f "$path")
        for candidate in "$path" "$resolved"; do
            for candidate in "$candidate" "${candidate#/usr}" "/usr$candidate"; do
                echo "$so $candidate"
            done
        done
    done | sort -u
}

# Fills owners[SONAME] with the Debian package owning each soname's library (one dpkg query for
# them all: each query reads dpkg's whole database).
declare -A owners
find_owners() {
    local so path package
    declare -A by_path
    library_candidates "$@" >"$work/candidates.txt"
    while IFS= read -r line; do
        package="${line%%:*}"
        by_path["${line#*: }"]="${package%%,*}"
    done < <(dpkg-query -S $(cut -d' ' -f2 "$work/candidates.txt") 2>/dev/null)
    while read -r so path; do
        [ -n "${by_path[$path]:-}" ] && owners[$so]="${by_path[$path]}"
    done <"$work/candidates.txt"
}

case "$step" in
build)
    rm -rf "$work"
    mkdir -p "$work"
    cd "$build" || exit 1
    start=$(date +%s%N)
    cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
    end=$(date +%s%N)
    the_package
    echo "made $(basename "$deb"): $(stat -c %s "$deb") bytes in $(((end - start) / 1000000)) ms"
    ;;

contents)
    the_package
    version="${LUMENHALL_VERSION:?LUMENHALL_VERSION names the version the package must carry}"
    x="$work/extracted"
    rm -rf "$x"
    dpkg-deb -x "$deb" "$x" || exit 1
    dpkg-deb -c "$deb" >"$work/contents.txt" || exit 1

    # The fields a package manager shows and decides by.
    field() { dpkg-deb -f "$deb" "$1"; }
    check "Package is $name" test "$(field Package)" = "$name"
    check "Version is $version" test "$(field Version)" = "$version"
    check "Architecture is this machine's" test "$(field Architecture)" = "$(dpkg --print-architecture)"
    check "Section is sound" test "$(field Section)" = "sound"
    check "Maintainer names a contact" bash -c "dpkg-deb -f '$deb' Maintainer | grep -q '<.*@.*>'"
    check "Description has a synopsis and a long text" \
        bash -c "dpkg-deb -f '$deb' Description | head -1 | grep -qi 'church' && [ \$(dpkg-deb -f '$deb' Description | wc -l) -gt 1 ]"

    # Every library the program links belongs to a package the .deb depends on, and every
    # versioned library that JUCE opens by name at run time (the window's X11 libraries, JACK) to
    # one it depends on, recommends or suggests.
    depends=$(field Depends | field_packages)
    declared=$( (field Depends; echo ,; field Recommends; echo ,; field Suggests) | field_packages)
    program="$x/usr/bin/$name"
    linked=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    opened=$(strings "$program" | grep -x 'lib[A-Za-z0-9_+-]*\.so\.[0-9]*' | sort -u | grep -vxF "$linked")
    find_owners $linked $opened
    for so in $linked; do
        owner="${owners[$so]:-}"
        check "linked $so (${owner:-no package}) is in Depends" grep -qx "${owner:-?}" <<<"$depends"
    done
    # A library this machine does not have cannot be traced to a package here.
    for so in $opened; do
        owner="${owners[$so]:-}"
        [ -n "$owner" ] || { echo "not here: $so"; continue; }
        check "opened $so ($owner) is declared" grep -qx "$owner" <<<"$declared"
    done
    check "the font JUCE draws with is in Depends" grep -qx fonts-dejavu-core <<<"$depends"

    # The files: all under /usr, all root's, the program executable and stripped.
    check "every file is under /usr" bash -c "awk '{print \$6}' '$work/contents.txt' | grep -v '^\./$' | grep -v '^\./usr/' | wc -l | grep -qx 0"
    check "every file belongs to root" bash -c "awk '{print \$2}' '$work/contents.txt' | grep -v '^root/root$' | wc -l | grep -qx 0"
    check "the program is /usr/bin/$name, mode 755" grep -q "^-rwxr-xr-x .* \./usr/bin/$name$" "$work/contents.txt"
    check "the program carries no debug information" bash -c "! readelf -S '$program' | grep -q '\.debug_info'"
    check "the program starts and prints its version" bash -c "[ \"\$('$program' --version)\" = 'Lumenhall Booth $version' ]"

    # The application menu: a valid desktop entry whose command and icon are in the package.
    desktop="$x/usr/share/applications/$name.desktop"
    check "the desktop entry is there" test -f "$desktop"
    check "the desktop entry is valid" desktop-file-validate "$desktop"
    check "the entry starts the packaged program" grep -qx "Exec=$name" "$desktop"
    check "the entry names the packaged icon" grep -qx "Icon=$name" "$desktop"
    check "the scalable icon is there" test -s "$x/usr/share/icons/hicolor/scalable/apps/$name.svg"
    for size in 16 22 24 32 48 64 128 256 512; do
        png="$x/usr/share/icons/hicolor/${size}x${size}/apps/$name.png"
        check "the ${size}x${size} icon is a ${size} by ${size} PNG" \
            python3 "$here/png-size.py" "$png" "$size" "$size"
    done

    # The licences: the GPL-3 as Debian ships it, FFmpeg's and libcurl's, JUCE's.
    doc="$x/usr/share/doc/$name"
    check "copyright names the GPL-3" grep -q '^License: GPL-3+' "$doc/copyright"
    check "the GPL-3 text is whole" cmp -s "$doc/licenses/GPL-3" /usr/share/common-licenses/GPL-3
    check "FFmpeg's LGPL-2.1 text is whole" cmp -s "$doc/licenses/LGPL-2.1" /usr/share/common-licenses/LGPL-2.1
    check "FFmpeg's copyright notices are there" grep -q 'Upstream-Name: FFmpeg' "$doc/licenses/FFmpeg.copyright"
    check "libcurl's licence is there" grep -q 'curl' "$doc/licenses/curl.copyright"
    check "JUCE's licence is there" grep -qi 'juce' "$doc/licenses/JUCE.copyright"
    finish
    ;;

install)
    the_package
    if [ "$(id -u)" -ne 0 ]; then
        echo "Skipped: installing a package needs root (CI runs as root); the contents were checked."
        exit 77
    fi
    if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'ok installed'; then
        echo "Skipped: a $name package is installed on this machine, and the test does not replace it."
        exit 77
    fi
    # The whole install, run and removal holds dpkg's front-end lock, as apt does, so that no
    # other package installation runs between its steps.
    exec python3 "$here/with-dpkg-lock.py" bash "$0" installed-under-lock "$build" "$work"
    ;;

installed-under-lock)
    the_package
    version="${LUMENHALL_VERSION:?}"
    removed=0
    trap '[ $removed -eq 1 ] || dpkg -r "$name" >/dev/null 2>&1' EXIT
    dpkg-deb -c "$deb" | awk '{print substr($6, 2)}' | sed 's,/$,,' | grep -v '^$' >"$work/paths.txt"

    check "dpkg -i installs it" dpkg -i "$deb"
    check "dpkg calls it installed" bash -c "dpkg-query -W -f='\${Status}' $name | grep -qx 'install ok installed'"
    check "the installed program is found on PATH" bash -c "[ \"\$(command -v $name)\" = /usr/bin/$name ]"
    check "the installed program prints its version" bash -c "[ \"\$($name --version)\" = 'Lumenhall Booth $version' ]"
    check "the application menu has its entry" test -f "/usr/share/applications/$name.desktop"
    check "the icon theme has its icon" test -f "/usr/share/icons/hicolor/48x48/apps/$name.png"

    check "dpkg -r removes it" dpkg -r "$name"
    removed=1
    check "dpkg no longer lists it" bash -c "! dpkg-query -W -f='\${Status}' $name 2>/dev/null | grep -q 'installed'"
    # What is left: of the package's paths only folders that other packages share (/usr/bin,
    # the icon theme's folders), none of its files and none of its own folders.
    left=()
    while read -r path; do
        [ -e "$path" ] || continue
        if [ -d "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1; then
            continue
        fi
        left+=("$path")
    done <"$work/paths.txt"
    check "nothing of the package is left (${left[*]:-none})" test ${#left[@]} -eq 0
    finish
    ;;

*)
    echo "Unknown step $step" >&2
    exit 2
    ;;
esac
