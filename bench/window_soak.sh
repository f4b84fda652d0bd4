#!/usr/bin/env bash
# What the window costs: the program with two virtual inputs (48000 and 44100 Hz) and virtual
# headphones, on its own virtual display, for SECONDS twice: once showing the console with its
# meters moving, once showing a still page of the same window (no widget timers running). Prints
# for each the program's CPU use and the display server's (user + system, as a share of one
# core, start-up excluded) and a summary of the program's STATUS lines.
#   bench/window_soak.sh [SECONDS=120] [BUILD=build]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-120}"
build="${2:-$root/build}"
work="$(mktemp -d)"
xvfb=""
cleanup() { [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

cat > "$work/settings.json" <<'JSON'
{"code": "", "streamName": "", "engine": {"strips": [{"input": "Virtual Tone 48000 Hz"},
 {"input": "Virtual Tone 44100 Hz"}], "headphones": "Virtual Headphones 48000 Hz"}}
JSON

# A display of our own, so that its CPU use is the window's alone.
display=":$(( 400 + RANDOM % 400 ))"
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
export DISPLAY="$display"

ticks_of() { local f; f=($(sed 's/.*) //' "/proc/$1/stat")); echo $(( f[11] + f[12] )); }
share() { python3 -c "import sys; print('%.2f %% of one core' % (100.0*int(sys.argv[1])/int(sys.argv[2])/int(sys.argv[3])))" "$1" "$(getconf CLK_TCK)" "$seconds"; }

run() {
    local name="$1"; shift
    rm -rf "$work/data"
    "$build/lumenhall-booth" --audio-system virtual --settings "$work/settings.json" --data-dir "$work/data" "$@" &
    local booth=$!
    sleep 10 # start-up is not counted
    local b0 x0 b1 x1
    b0=$(ticks_of "$booth"); x0=$(ticks_of "$xvfb")
    sleep "$seconds"
    b1=$(ticks_of "$booth"); x1=$(ticks_of "$xvfb")
    kill -TERM "$booth"; wait "$booth" || true
    local log
    log=$(ls "$work"/data/logs/booth-*.log)
    echo "$name: program $(share $(( b1 - b0 ))), display server $(share $(( x1 - x0 )))"
    echo "  STATUS lines: $(grep -c STATUS "$log"); blocks late by more than 20 ms: \
$(grep -o 'late>20ms [0-9]*' "$log" | awk '{ s += $2 } END { print s + 0 }'), worst late: \
$(grep -o 'worst late [0-9]* ms' "$log" | awk '$3 > m { m = $3 } END { print m + 0 }') ms, time skips: \
$(grep -o 'time skips [0-9]*' "$log" | awk '{ s += $3 } END { print s + 0 }')"
}

run "console, meters moving"
run "still page" --demo widgets-hold
