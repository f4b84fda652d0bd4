#!/usr/bin/env bash
# The Windows program's own pictures of its window, taken under Wine on a virtual display, into
# build-windows/screenshots/: the sign-in screen, the main screen live against our local
# listening service, the EQ editor and the sound check. The same scenes as scripts/screenshots.sh
# takes of the Linux program, under the same names, to set side by side. Each picture with a
# Linux twin of the same size in build/screenshots/ is compared with it: compare.txt beside the
# pictures gives the share of pixels that differ by more than 10 % and where they lie, and
# differences/NAME.png shows them in red over the Windows picture.
#   scripts/screenshots-windows.sh [WIDTHxHEIGHT=1240x780]     (also: scripts/screenshots.sh --windows)
set -euo pipefail
[ -n "${DISPLAY:-}" ] || exec xvfb-run -a -s "-screen 0 2600x1700x24 -nolisten tcp" "$0" "$@"
BOOTH_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$BOOTH_ROOT/scripts/common.sh"
size="${1:-1240x780}"
build_windows >/dev/null
exe="$windows_dir/lumenhall-booth.exe"
wine=/usr/lib/wine/wine64

out="$windows_dir/screenshots"
work="$(mktemp -d)"
# Unix paths as the program sees them through Wine's drive Z:.
win() { printf 'Z:%s' "${1//\//\\}"; }
xdotool mousemove 0 0 sleep 100000 &
pointer=$!
PYTHONPATH="$BOOTH_ROOT" python3 -m service --port 0 --port-file "$work/port" --data "$work/service" --quiet &
service=$!
trap 'kill $service $pointer 2>/dev/null; wait $service 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$out"
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
base="http://127.0.0.1:$(cat "$work/port")"

cat > "$work/settings.json" <<'JSON'
{"code": "", "streamName": "", "engine": {"strips": [{"input": "Virtual Tone 48000 Hz"},
 {"input": "Virtual Tone 44100 Hz"}], "headphones": "Virtual Headphones 48000 Hz"}}
JSON
cat > "$work/signed.json.in" <<'JSON'
{"code": "DEMO2024", "streamName": "Sunday morning service", "slug": "demo", "churchName": "Demo Church",
 "engine": {"strips": [{"input": "Virtual Tone 48000 Hz"}, {}, {}, {}], "headphones": "Virtual Headphones 48000 Hz"}}
JSON
micEq="mic:low=+3,lomid=-2,lomid.f=300,himid=+4,himid.f=3000,lowcut=100"

# shot NAME DELAY_MS [program options...]: one picture by the program itself, the given time
# after the last scene is shown; the program's log line naming the typeface goes beside it.
shot() {
    local name="$1" delay="$2"; shift 2
    rm -rf "$work/data"
    "$wine" "$exe" --audio-system virtual --data-dir "$(win "$work/data")" --size "$size" \
        --shot-delay "$delay" --screenshot "$(win "$out/$name.png")" "$@" >/dev/null 2>&1 || true
    [ -f "$out/$name.png" ] && echo "$out/$name.png" || echo "no picture: $name" >&2
}
# signed: a fresh signed-in settings file (the program writes it back).
signed() { cp "$work/signed.json.in" "$work/signed.json"; win "$work/signed.json"; }
mainshot() {
    local name="$1" delay="$2"; shift 2
    shot "$name" "$delay" --settings "$(signed)" --base "$base" \
        --test-input "$(win "$BOOTH_ROOT/media/service-sample.ogg")" "$@"
}

shot signin 3000 --settings "$(win "$work/settings.json")"
mainshot main 3000
# Live, with three listeners playing the live stream, as on Linux.
three_listeners "$base" &
mainshot live 12000 --demo live
wait $! || true
mainshot eq0 4000 --eq "$micEq" --demo eq0,eqdot1
mainshot eq1 4000 --eq "$micEq" --demo eq1,eqdot2
mainshot soundcheck-recording 7000 --demo soundcheck
mainshot soundcheck-playing 17000 --demo soundcheck
size=1100x680 mainshot main-1100x680 3000
size=2480x1560 mainshot main-2480x1560 3000
size=550x340 mainshot main-550x340 3000

# Beside the Linux twins. The typefaces differ (Open Sans here), and so do the live parts: meters,
# clocks, the carets' blinking.
linux="$BOOTH_ROOT/build/screenshots"
report="$out/compare.txt"
mkdir -p "$out/differences"
{
    echo "Windows pictures against their Linux twins in $linux: pixels differing by more than 10 %"
    echo "(share of the picture) and the box around them (WIDTHxHEIGHT+X+Y)."
    for picture in "$out"/*.png; do
        name=$(basename "$picture" .png) twin="$linux/$(basename "$picture")"
        if [ ! -f "$twin" ]; then
            echo "$name: no Linux twin"
            continue
        fi
        size=$(identify -format '%wx%h' "$picture") twinsize=$(identify -format '%wx%h' "$twin")
        if [ "$size" != "$twinsize" ]; then
            echo "$name: sizes differ ($size here, $twinsize on Linux)"
            continue
        fi
        # compare prints the count on standard error and exits 1 when the pictures differ.
        differing=$(compare -metric AE -fuzz 10% "$picture" "$twin" null: 2>&1 >/dev/null || true)
        # The box: the differing pixels white on black, framed in black so the trim has a background.
        box=$(compare -fuzz 10% "$picture" "$twin" -compose src -highlight-color white -lowlight-color black \
            png:- 2>/dev/null | convert - -bordercolor black -border 1 -format '%@' info: 2>/dev/null || true)
        compare -fuzz 10% "$picture" "$twin" -highlight-color red "$out/differences/$name.png" 2>/dev/null || true
        python3 - "$name" "$size" "$differing" "$box" <<'PY'
import re, sys
name, size, differing, box = sys.argv[1:5]
w, h = map(int, size.split("x"))
count = float(differing.split()[0]) if re.match(r"^[0-9.e+]+", differing) else None
if count is None:
    print(f"{name}: could not compare ({differing.strip()})")
else:
    m = re.match(r"(\d+)x(\d+)\+(-?\d+)\+(-?\d+)", box)
    # The frame added for the trim moves the box one pixel; nothing differing trims to 1x1+0+0.
    where = (f"{m[1]}x{m[2]}+{int(m[3]) - 1}+{int(m[4]) - 1}" if m and count > 0 else "none")
    print(f"{name}: {100 * count / (w * h):.2f} % of {size} differs, within {where}")
PY
    done
} >"$report"
cat "$report"
