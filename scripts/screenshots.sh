#!/usr/bin/env bash
# Builds the program and writes one picture per scene of the window into build/screenshots/,
# under a virtual display when there is none.
#   scripts/screenshots.sh [WIDTHxHEIGHT=1240x780]
#   scripts/screenshots.sh --windows [WIDTHxHEIGHT]   the Windows program's, under Wine
set -euo pipefail
[ "${1:-}" = --windows ] && { shift; exec "$(dirname "$0")/screenshots-windows.sh" "$@"; }
[ -n "${DISPLAY:-}" ] || exec xvfb-run -a -s "-screen 0 2600x1700x24 -nolisten tcp" "$0" "$@"
BOOTH_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$BOOTH_ROOT/scripts/common.sh"
size="${1:-1240x780}"
build="$BOOTH_ROOT/build"
export CCACHE_BASEDIR="$BOOTH_ROOT" CCACHE_NOHASHDIR=1
[ -f "$build/build.ninja" ] || cmake -S "$BOOTH_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target lumenhall-booth

out="$build/screenshots"
work="$(mktemp -d)"
# The pointer waits in the screen's corner, off every window, so no picture shows the tooltip of
# whatever lies under the centre. The sleeping client keeps it there: the display server resets,
# pointer and all, whenever its last client leaves.
xdotool mousemove 0 0 sleep 100000 &
pointer=$!
trap 'kill $pointer 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$out"
# Two virtual inputs so that the console's meters move; not signed in.
cat > "$work/settings.json" <<'JSON'
{"code": "", "streamName": "", "engine": {"strips": [{"input": "Virtual Tone 48000 Hz"},
 {"input": "Virtual Tone 44100 Hz"}], "headphones": "Virtual Headphones 48000 Hz"}}
JSON
micEq="mic:low=+3,lomid=-2,lomid.f=300,himid=+4,himid.f=3000,lowcut=100"

# shot NAME [program options...]: one picture, taken 1000 ms after the last scene is shown.
shot() {
    local name="$1"; shift
    "$build/lumenhall-booth" --audio-system virtual --data-dir "$work/data" --size "$size" \
        --shot-delay 3000 --screenshot "$out/$name.png" "$@"
    echo "$out/$name.png"
}

# The widgets on their own, in each of their states.
for page in faders meters signs tones hold buttons loudness; do
    shot "widgets-$page" --settings "$work/settings.json" --demo "widgets-$page"
done

# The sign-in screen: no code saved.
shot signin --settings "$work/settings.json"

# The main screen, signed in to our local listening service, SOUND BOARD playing the sample.
PYTHONPATH="$BOOTH_ROOT" python3 -m service --port 0 --port-file "$work/port" --data "$work/service" --admin --quiet &
service=$!
trap 'kill $service $pointer 2>/dev/null; wait $service 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
base="http://127.0.0.1:$(cat "$work/port")"
# signed [MICROPHONE's strip object]: a fresh settings file, signed in (the program writes it back).
signed() {
    local mic="${1:-{\"input\": \"Virtual Tone 48000 Hz\"\}}"
    cat > "$work/signed.json" <<JSON
{"code": "DEMO2024", "streamName": "Sunday morning service", "slug": "demo", "churchName": "Demo Church",
 "engine": {"strips": [$mic,
 {}, {}, {}], "headphones": "Virtual Headphones 48000 Hz"}}
JSON
    echo "$work/signed.json"
}
# mainshot NAME DELAY_MS [program options...]; MIC= gives MICROPHONE's strip object, BASE= another
# service address.
mainshot() {
    local name="$1" delay="$2"; shift 2
    "$build/lumenhall-booth" --audio-system virtual --data-dir "$work/data" --settings "$(signed "${MIC:-}")" --base "${BASE:-$base}" \
        --test-input "$BOOTH_ROOT/media/service-sample.ogg" --size "${SIZE:-$size}" \
        --shot-delay "$delay" --screenshot "$out/$name.png" "$@"
    echo "$out/$name.png"
}
admin() { python3 - "$base" "$@" <<'PY'
import json, sys, urllib.request
base, method, path = sys.argv[1:4]
body = sys.argv[4].encode() if len(sys.argv) > 4 else None
req = urllib.request.Request(base + "/admin" + path, data=body, method=method,
                             headers={"Content-Type": "application/json", "x-lumenhall-admin": "1"})
urllib.request.urlopen(req, timeout=10).read()
PY
}

mainshot main 3000
# No internet at start: the saved church's screen, signing in again in the background.
BASE=http://127.0.0.1:9 mainshot offline 4000
# The console at everyday levels with a shaped microphone; then MICROPHONE muted, SOUND BOARD
# pushed with its HI MID cut and the low cut on, and the master high enough for the limiter to work.
mainshot console 3000 --faders "0,-6,-10,0" --eq "$micEq"
MIC='{"input": "Virtual Tone 48000 Hz", "mute": true}' \
    mainshot mixing 3000 --faders "0,+6,-10,+10" --eq "board:himid=-3,lowcut=120"
# The EQ editor on each strip with a dot picked, over a tone (MICROPHONE) and the sample.
for n in 0 1 2 3; do
    mainshot "eq$n" 4000 --eq "$micEq" --demo "eq$n,eqdot$(( (n + 1) % 4 ))"
done
SIZE=1100x680 mainshot main-1100x680 3000
SIZE=2480x1560 mainshot main-2480x1560 3000
SIZE=550x340 mainshot main-550x340 3000

# Live, with three listeners playing the live stream.
three_listeners "$base" &
mainshot live 12000 --demo live
wait $! || true

# What listeners hear, as the service found it from the segments it decoded, beside the on-air
# time with the broadcast's loudness so far.
mainshot listeners-hear 22000 --demo live
# Listeners hear it quietly: TO LISTENERS 14 dB down; the advice comes after 30 s of sound.
mainshot hint 36000 --faders 0,0,0,-14
# Dead air: MICROPHONE and SOUND BOARD off while live; the alarm comes after 15 s of silence.
mainshot deadair 22000 --faders -90,-90,0,0 --demo live

# Too loud: SOUND BOARD's fader at +10 dB makes the sample clip.
mainshot tooloud 4000 --faders 0,10,0,0

# Internet trouble: the service refuses every segment, so they wait on disk.
admin POST /faults '{"method": "PUT", "path": "/api/booth/demo/seg", "count": 1000, "status": 503}'
mainshot trouble 23000 --demo live
admin DELETE /faults

# Taken over: another computer starts a broadcast for the church while this one is live.
( sleep 8; curl -s -o /dev/null -X POST -H "x-booth-code: DEMO2024" -H "Content-Type: application/json" \
      -d '{"title": "Other computer"}' "$base/api/booth/demo/start" || true ) &
mainshot takenover 16000 --demo live
wait $! || true
# Taken over, then ended here: what the replay kept.
( sleep 8; curl -s -o /dev/null -X POST -H "x-booth-code: DEMO2024" -H "Content-Type: application/json" \
      -d '{"title": "Other computer"}' "$base/api/booth/demo/start" || true ) &
mainshot takenover-ended 24000 --demo "live$(printf ',wait%.0s' $(seq 40)),end"
wait $! || true
# The EQ editor opened while live: the on-air sign and the status line stay live above it.
mainshot eq-live 12000 --demo "live$(printf ',wait%.0s' $(seq 10)),eq1"

# The plugin panel opened from MICROPHONE's PLUGINS button over the console, with the tests' gain
# plugin on the strip when the tests are built.
cmake --build "$build" --target BoothTestGain_VST3 >/dev/null 2>&1 || true
gain="$build/testplugins/VST3/BoothTestGain.vst3"
plugins="[]"
[ -d "$gain" ] && plugins="[{\"name\": \"Booth Test Gain\", \"path\": \"$gain\", \"state\": \"\"}]"
MIC="{\"input\": \"Virtual Tone 48000 Hz\", \"plugins\": $plugins}" mainshot plugins 5000 --demo plugins0

# The song player with three songs, the second playing.
for song in "Amazing Grace" "How Great Thou Art" "Be Thou My Vision"; do
    sox -n -r 48000 -c 2 "$work/$song.wav" synth 40 sine 330 gain -18 2>/dev/null
done
songs="$work/Amazing Grace.wav|$work/How Great Thou Art.wav|$work/Be Thou My Vision.wav"
mainshot player 5000 --songs "$songs" --demo play1
# The same songs, nothing playing; then the third moved to the top of the list.
mainshot songs 4000 --songs "$songs" --demo songs
mainshot songs-moved 4000 --songs "$songs" --demo move2-0

# A starting point picked in the EQ editor ("Clearer voice" on MICROPHONE); the console alive
# again once the editor is closed.
mainshot eq-start 4000 --demo eq0,eqstart0
mainshot eq-closed 4000 --demo eq0,close

# The end of a broadcast, as the hold-to-end button ends it: scenes come 400 ms apart and a name
# that is no scene does nothing, so "end" comes about 6 s after "live".
mainshot ended 16000 --demo "live$(printf ',wait%.0s' $(seq 15)),end"

# The sound check: recording (5 s in), then playing back, then its verdict.
mainshot soundcheck-recording 7000 --demo soundcheck
mainshot soundcheck-playing 17000 --demo soundcheck
mainshot soundcheck-verdict 29000 --demo soundcheck

# The chat, live, with messages from two listeners and hearts.
admin POST /reset
( sleep 6
  curl -s -o /dev/null -X POST -H "x-booth-code: DEMO2024" -H "Content-Type: application/json" \
      -d '{"chatOn": true}' "$base/api/booth/demo/settings"
  post() { curl -s -o /dev/null -X POST -H "Content-Type: application/json" -d "$1" "$base/api/listen/demo/$2"; }
  post '{"listener": "ann", "name": "Ann", "text": "Good morning from Leeds! The sound is lovely today."}' chat
  post '{"listener": "bob", "name": "Bob", "text": "Praying for everyone at home <3"}' chat
  post '{"listener": "ann"}' heart; post '{"listener": "bob"}' heart ) &
mainshot chat 12000 --demo live,chat
wait $! || true

# Earlier services, as the earlier-services check pictures its panel.
"$build/lumenhall-booth" --audio-system virtual --data-dir "$work/data" --settings "$(signed)" --base "$base" \
    --recs-test "$work/recs" >/dev/null 2>&1 || true
cp "$work/recs/recs.png" "$out/recs.png" && echo "$out/recs.png"

# The listener's pages served by the local listening service (their npm packages first).
ensure_node_packages
"$BOOTH_ROOT/scripts/page-screenshots.sh"
