#!/usr/bin/env bash
# The Windows installer as a church's volunteer gets it, under Wine in a Wine prefix of its own
# (a fresh user profile, no administrator):
#   windows-installer.sh SETUP.exe SOURCE_DIR VERSION
# installs silently (/S), checks what was installed (program, licences, uninstaller, shortcuts,
# the "Installed apps" entry, the program's icon and version information), runs the installed
# program's --version and its self test against our local listening service on loopback, then
# uninstalls silently and checks that the program is gone and the user's settings, logs, unsent
# broadcast parts and recordings are kept; then installs again and uninstalls with the user's
# data. Prints one line per check; fails when any failed.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../tests/support/checks.sh"
setup="$1"
source_dir="$2"
version="$3"
wine="${LUMENHALL_WINE:-/usr/lib/wine/wine64}"
name="Lumenhall Booth"

work=$(mktemp -d)
service=""
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
# No .NET or browser engine to install, no menu entries on this machine, and no debugger.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe,winedbg.exe=d"
cleanup() {
    [ -n "$service" ] && kill "$service" 2>/dev/null && wait "$service" 2>/dev/null
    wineserver -k 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT


# Windows' name for a path of this machine (Wine shows the root as drive Z:).
windows_path() { echo "Z:${1//\//\\}"; }

# run_windows SECONDS PROGRAM [ARGUMENTS...]: runs a Windows program and waits until every
# process of the prefix has ended (an uninstaller hands over to a copy of itself and returns at
# once); past SECONDS every process of the prefix is ended and the code is 124. Its exit code is
# kept in $code, its output without Windows' carriage returns in $work/out.txt.
run_windows() {
    local seconds="$1"; shift
    timeout "$seconds" bash -c '"$0" "$@"; code=$?; wineserver -w; exit $code' "$wine" "$@" \
        >"$work/out.raw" 2>"$work/err.txt"
    code=$?
    if [ "$code" -eq 124 ]; then
        echo "still running after $seconds s: ended" >&2
        wineserver -k 2>/dev/null
        wineserver -w
    fi
    tr -d '\r' <"$work/out.raw" >"$work/out.txt"
}

# The value of a registry value of the uninstall entry, or nothing.
uninstall_value() {
    "$wine" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\LumenhallBooth' /v "$1" 2>/dev/null |
        tr -d '\r' | awk -v v="$1" '$1 == v { $1 = ""; $2 = ""; sub(/^  /, ""); print }'
}

start=$(date +%s)
"$wine" wineboot --init >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 1; }
# Headless Wine loads no window driver, and without one no JUCE timer ever ticks (the program's
# hidden message window cannot be made): the null driver stands in where no display is.
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11,null /f >/dev/null 2>&1
wineserver -w
echo "Wine prefix made in $(($(date +%s) - start)) s"

# Wine links the user's Desktop, Music and documents folders to this machine's home folder;
# the test's user gets folders of its own instead.
profile=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 ! -name Public | head -1)
for folder in Desktop Documents Downloads Music Pictures Videos; do
    if [ -L "$profile/$folder" ]; then
        rm "$profile/$folder" && mkdir "$profile/$folder"
    fi
done
local_appdata="$profile/AppData/Local"
roaming="$profile/AppData/Roaming"
installed="$local_appdata/Programs/$name"
program="$installed/lumenhall-booth.exe"
uninstaller="$installed/Uninstall $name.exe"
start_menu_link="$roaming/Microsoft/Windows/Start Menu/Programs/$name.lnk"
desktop_link="$profile/Desktop/$name.lnk"

# ---- Installing, silently --------------------------------------------------------------------
start=$(date +%s)
run_windows 120 "$setup" /S
echo "installed in $(($(date +%s) - start)) s"
check "the silent install succeeds" test "$code" -eq 0
check "the program is in the user's programs folder" test -f "$program"
check "the uninstaller is beside it" test -f "$uninstaller"
check "the Start menu has its shortcut" test -f "$start_menu_link"
check "the desktop has its shortcut" test -f "$desktop_link"
check "the GPL-3 text is beside the program, whole" cmp -s "$installed/licenses/GPL-3.txt" /usr/share/common-licenses/GPL-3
for licence in LGPL-2.1 FFmpeg.copyright curl.copyright JUCE.copyright libpng.copyright \
    libjpeg-turbo.copyright FLAC.copyright Ogg.copyright Vorbis.copyright libebur128.copyright \
    zlib.copyright MinGW-w64-runtime.copyright OpenSans-LICENSE; do
    check "the licence $licence.txt is beside the program" test -s "$installed/licenses/$licence.txt"
done
check "nothing was installed for all users" test ! -e "$WINEPREFIX/drive_c/Program Files/$name"
check "Installed apps lists it with its version" test "$(uninstall_value DisplayVersion)" = "$version"
windows_installed="C:\\users\\$(basename "$profile")\\AppData\\Local\\Programs\\$name"
check "Installed apps can uninstall it" test "$(uninstall_value UninstallString)" = "\"$windows_installed\\Uninstall $name.exe\""
check "Installed apps can uninstall it silently" grep -q ' /S$' <<<"$(uninstall_value QuietUninstallString)"

# The program file's own icon and version information, as Explorer shows them.
wrestool -x -t 14 -n 1 "$program" -o "$work/icon.ico" 2>/dev/null
check "the program carries the booth's icon at 16 to 256 pixels" \
    bash -c "icotool -l '$work/icon.ico' | grep -o -- '--width=[0-9]*' | sort -u | tr '\n' ' ' | grep -qx -- '--width=16 --width=24 --width=256 --width=32 --width=48 --width=64 '"
strings -el "$program" >"$work/strings.txt"
for field in ProductName "Lumenhall Booth" FileVersion ProductVersion "$version" OriginalFilename lumenhall-booth.exe; do
    check "the program's version information has \"$field\"" grep -qxF -- "$field" "$work/strings.txt"
done

# ---- The installed program -------------------------------------------------------------------
run_windows 60 "$program" --version
check "the installed program prints its version" grep -qx "Lumenhall Booth $version" "$work/out.txt"

PYTHONPATH="$source_dir" python3 -m service --port 0 --port-file "$work/port" --data "$work/service" --quiet \
    >"$work/service.log" 2>&1 &
service=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
# The self test: its first result line ("login") comes within seconds of the start.
results="$work/selftest.txt"
start=$(date +%s)
("$wine" "$program" --selftest DEMO2024 "$(windows_path "$source_dir/media/service-sample.ogg")" 8 \
    --base "http://127.0.0.1:$port" --log "$(windows_path "$results")" >"$work/selftest.out" 2>&1
 echo $? >"$work/selftest.code") &
selftest=$!
ended_here=""
driver_started() { [ -s "$results" ] || [ -s "$work/selftest.code" ]; }
for _ in $(seq 300); do driver_started && break; sleep 0.1; done
driver_started || ended_here="no line"
if [ -z "$ended_here" ]; then
    for _ in $(seq 900); do [ -s "$work/selftest.code" ] && break; sleep 0.1; done
    [ -s "$work/selftest.code" ] || ended_here="not finished"
fi
[ -n "$ended_here" ] && wineserver -k 2>/dev/null
wait "$selftest"
wineserver -w
code=$(cat "$work/selftest.code")
echo "self test ended after $(($(date +%s) - start)) s with exit code $code${ended_here:+ (ended by the test: $ended_here)}:"
touch "$results"
tr -d '\r' <"$results" | sed 's/^/    /'
booth_log=$(find "$local_appdata/$name/logs" -name 'booth-*.log' 2>/dev/null | head -1)
check "the installed program started its self test" \
    bash -c "[ -n '$booth_log' ] && grep -q 'Lumenhall Booth $version started' '$booth_log'"
check "the installed program's self test broadcasts to the local service" \
    bash -c "[ -z '$ended_here' ] && [ '$code' = 0 ] && tr -d '\r' <'$results' | grep -q '^finished sent=[1-9]'"
kill "$service" && wait "$service" 2>/dev/null
service=""

# What the user has made by now, beside what the self test wrote itself: settings, an unsent
# broadcast part and a service recording.
data="$roaming/$name"
mkdir -p "$data/waiting/unsent" "$profile/Music/Lumenhall"
echo '{"kept": true}' >"$data/settings.json"
echo 'segment' >"$data/waiting/unsent/7.aac"
echo 'recording' >"$profile/Music/Lumenhall/Service.wav"
logs_before=$(find "$local_appdata/$name" -type f 2>/dev/null | wc -l)

# ---- Uninstalling, silently ------------------------------------------------------------------
start=$(date +%s)
run_windows 120 "$uninstaller" /S
echo "uninstalled in $(($(date +%s) - start)) s"
check "the silent uninstall succeeds" test "$code" -eq 0
check "the program's folder is gone" test ! -e "$installed"
check "the Start menu shortcut is gone" test ! -e "$start_menu_link"
check "the desktop shortcut is gone" test ! -e "$desktop_link"
check "Installed apps no longer lists it" test -z "$(uninstall_value DisplayName)"
check "the settings are kept" grep -q kept "$data/settings.json"
check "the unsent broadcast part is kept" test -s "$data/waiting/unsent/7.aac"
check "the recording is kept" test -s "$profile/Music/Lumenhall/Service.wav"
check "the logs are kept ($logs_before files)" \
    bash -c "[ $logs_before -gt 0 ] && [ \$(find '$local_appdata/$name' -type f | wc -l) -eq $logs_before ]"

# ---- Installing again, and uninstalling with the user's data -----------------------------------
# The uninstaller's page offers the user's data with its boxes unticked; /REMOVEDATA ticks them
# for a silent uninstall. Only the booth's own folders go: not the rest of Music.
run_windows 120 "$setup" /S
check "installing again succeeds" test "$code" -eq 0
echo 'song' >"$profile/Music/Hymn.mp3"
run_windows 120 "$uninstaller" /S /REMOVEDATA
check "the uninstall with /REMOVEDATA succeeds" test "$code" -eq 0
check "the program's folder is gone again" test ! -e "$installed"
check "the settings and unsent parts are gone" test ! -e "$data"
check "the logs are gone" test ! -e "$local_appdata/$name"
check "the recordings are gone" test ! -e "$profile/Music/Lumenhall"
check "the rest of Music is kept" test -s "$profile/Music/Hymn.mp3"
check "the user's programs folder is kept" test -d "$local_appdata/Programs"

echo "$failures check(s) failed"
exit $((failures > 0))
