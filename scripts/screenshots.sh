#!/usr/bin/env bash
# Builds the program and writes one picture per scene of the window into build/screenshots/,
# under a virtual display when there is none.
#   scripts/screenshots.sh [WIDTHxHEIGHT=1240x780]
set -euo pipefail
[ -n "${DISPLAY:-}" ] || exec xvfb-run -a -s "-screen 0 2600x1700x24 -nolisten tcp" "$0" "$@"
BOOTH_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
size="${1:-1240x780}"
build="$BOOTH_ROOT/build"
export CCACHE_BASEDIR="$BOOTH_ROOT" CCACHE_NOHASHDIR=1
[ -f "$build/build.ninja" ] || cmake -S "$BOOTH_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target lumenhall-booth

out="$build/screenshots"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
# Two virtual inputs so that the console's meters move; the second settings file mutes MICROPHONE.
cat > "$work/settings.json" <<'JSON'
{"code": "", "streamName": "", "engine": {"strips": [{"input": "Virtual Tone 48000 Hz"},
 {"input": "Virtual Tone 44100 Hz"}], "headphones": "Virtual Headphones 48000 Hz"}}
JSON
cat > "$work/muted.json" <<'JSON'
{"code": "", "streamName": "", "engine": {"strips": [{"input": "Virtual Tone 48000 Hz", "mute": true},
 {"input": "Virtual Tone 44100 Hz"}], "headphones": "Virtual Headphones 48000 Hz"}}
JSON
micEq="mic:low=+3,lomid=-2,lomid.f=300,himid=+4,himid.f=3000,lowcut=100"

for scene in ${SCENES:-console mixing eq1 faders meters signs tones hold buttons}; do
    # Each run starts from its template: the program writes its settings back when it closes.
    template="$work/settings.json"
    [ "$scene" = mixing ] && template="$work/muted.json"
    cp "$template" "$work/run.json"
    extra=(--settings "$work/run.json")
    case "$scene" in
        # The console at everyday levels, with a shaped microphone.
        console) extra+=(--faders "0,-6,-10,0" --eq "$micEq") ;;
        # MICROPHONE muted, SOUND BOARD pushed and on LISTEN, the master high enough to limit.
        mixing) extra+=(--faders "0,+6,-10,+10" --eq "board:himid=-3,lowcut=120") ;;
        # The EQ editor on MICROPHONE's tone with HI MID picked.
        eq1) extra+=(--eq "$micEq") ;;
    esac
    # The scene is shown 2000 ms after start; the picture is taken 1000 ms later.
    "$build/lumenhall-booth" --audio-system virtual "${extra[@]}" --data-dir "$work/data" \
        --size "$size" --demo "$scene" --shot-delay 3000 --screenshot "$out/$scene.png"
    echo "$out/$scene.png"
done
