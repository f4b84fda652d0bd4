#!/usr/bin/env bash
# The window on a high-DPI screen, under Wine: a 1920 x 1080 display at 150 % (144 DPI), which
# Windows recommends for such a laptop. The window must come up inside the screen (the design
# size, 1240 x 780 at 150 %, is taller than the screen), and the screen drawn 1.5 times as large,
# where its own layout puts each control. Prints one line per check; PICTURE_DIR keeps the
# window's picture.
#   high-dpi.sh PATH/lumenhall-booth.exe PATH/windows_booth_layout.exe SOURCE_DIR
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
exe="$1" layout="$2" src="$3"
wine="${LUMENHALL_WINE:-/usr/lib/wine/wine64}"
work=$(mktemp -d)
xvfb="" booth=""
cleanup() {
    [ -n "$booth" ] && kill "$booth" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    [ "${WINEPREFIX:-}" = "$work/prefix" ] && wineserver -k 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1
win() { printf 'Z:%s' "${1//\//\\}"; }

# A prefix of our own at 144 DPI (the caller's stays at 96), with a server of its own.
# Linked, not copied (the system folder alone is hundreds of megabytes and never written);
# the registry files, which are, are copied.
build_prefix="${WINEPREFIX:?the caller names the Wine prefix of the build}"
cp -al "$build_prefix" prefix
for reg in "$build_prefix"/*.reg; do cp --remove-destination "$reg" prefix/; done
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe,winedbg.exe=d"
wineserver -p
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
display=":$((500 + RANDOM % 400))"
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY="$display"
for _ in $(seq 50); do [ -S "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done

cat >settings.json <<'JSON'
{"code": "", "streamName": "", "engine": {"strips": [{"input": "Virtual Tone 48000 Hz"}, {}, {}, {}],
 "headphones": "Virtual Headphones 48000 Hz"}}
JSON
"$wine" "$exe" --audio-system virtual --settings "$(win "$work/settings.json")" --data-dir "$(win "$work/booth")" \
    >booth.out 2>&1 &
booth=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Lumenhall Sound Booth$' | head -1)
check "the window is up" test -n "$window"
[ -n "$window" ] || exit 1
sleep 3 # the first paint
geometry() { xwininfo -id "$window" | awk -v k="$1" 'index($0, k) { print $NF }'; }
x=$(geometry "Absolute upper-left X") y=$(geometry "Absolute upper-left Y") w=$(geometry "Width:") h=$(geometry "Height:")
check "the window lies inside the 1920 x 1080 screen (${w}x${h} at $x,$y)" \
    test "$x" -ge 0 -a "$y" -ge 0 -a $((x + w)) -le 1920 -a $((y + h)) -le 1080
check "and uses most of it (${w}x${h})" test "$w" -ge 1700 -a "$h" -ge 950

# The sign-in screen as it lays itself out in the window's size in Windows' units (pixels / 1.5).
"$wine" "$layout" "$((w * 2 / 3))x$((h * 2 / 3))" "$(win "$work")" | tr -d '\r' >layout.txt
read -r _ bx by bw bh < <(grep '^codeBox ' layout.txt)
import -window root screen.png 2>/dev/null
[ -n "${PICTURE_DIR:-}" ] && cp screen.png "$PICTURE_DIR/high-dpi-signin.png"
# The code box's sunken field, 1.5 times as large where the layout puts it: dark inside, and the
# card's lighter face just above it.
# (from the whole screen at the window's place: a picture of Wine's window alone comes out shifted)
pixel() { convert screen.png -format "%[fx:int(255*p{$((x + $1)),$((y + $2))}.intensity)]" info:; }
inside=$(pixel $(((bx + bw / 2) * 3 / 2)) $(((by + bh / 2) * 3 / 2 + 12)))
above=$(pixel $(((bx + bw / 2) * 3 / 2)) $(((by - 6) * 3 / 2)))
check "the code box is drawn 1.5 times as large where the layout puts it (inside $inside, card $above)" \
    test "$inside" -lt 20 -a "$above" -gt "$inside"

exit $((failures > 0))
