#!/usr/bin/env bash
# What the booth's screen costs. The program signed in to our local listening service, SOUND BOARD
# playing the sample sound and MICROPHONE a virtual tone, on a display of its own, for SECONDS per
# run: the main screen with the console's meters moving; the same with the EQ editor open on
# MICROPHONE (its spectrum redrawn 25 times a second); a still page of the same window (no widget
# timers running); and, with LIVE=1, the screen on the air for LIVE_SECONDS beside the self test
# making the same broadcast without a window. For each: the program's CPU (user + system, share
# of one core, start-up excluded) and the same split by thread (the message thread, where the
# screen paints and its timers run; JUCE's timer thread, which wakes for every timer; the mixer,
# the encoder, the devices), the display server's, late mixer blocks from the STATUS lines and
# memory (VmRSS after the first minute and at the end, VmHWM).
#   bench/screen_soak.sh [SECONDS=120] [BUILD=build]      LIVE=1 LIVE_SECONDS=300 adds the live runs;
#   ONLY_LIVE=1 runs only those (to compare two builds, run it for each in turn, several rounds).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-120}"
build="${2:-$root/build}"
work="$(mktemp -d)"
xvfb="" service=""
cleanup() { [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; [ -n "$service" ] && kill "$service" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

PYTHONPATH="$root" python3 -m service --port 0 --port-file "$work/port" --data "$work/service" --quiet >/dev/null &
service=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
base="http://127.0.0.1:$(cat "$work/port")"

display=":$(( 400 + RANDOM % 400 ))"
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
export DISPLAY="$display"

ticks_of() { local f; f=($(sed 's/.*) //' "/proc/$1/stat")); echo $(( f[11] + f[12] )); }
share() { python3 -c "import sys; print('%.2f %% of one core' % (100.0*int(sys.argv[1])/int(sys.argv[2])/int(sys.argv[3])))" "$1" "$(getconf CLK_TCK)" "$2"; }
# threads PID > FILE: each thread's id, name and CPU ticks, to split a run's cost afterwards.
threads() { for t in /proc/"$1"/task/*; do
    awk '{ sub(/^[0-9]+ /, ""); n = $0; sub(/\).*/, "", n); sub(/^\(/, "", n); sub(/.*\) /, "");
           split($0, f, " "); gsub(/ /, "_", n); print n, f[12] + f[13] }' "$t/stat" 2>/dev/null | sed "s|^|${t##*/} |"
done; }
# by_thread BEFORE AFTER SECONDS: CPU per thread name over the run, largest first; the message
# thread (id = the process's) is where the screen paints and its timers run.
by_thread() { python3 - "$1" "$2" "$3" "$4" "$(getconf CLK_TCK)" <<'PY'
import sys, collections
before, after, seconds, pid, hz = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4], int(sys.argv[5])
def read(f): return {l.split()[0]: (l.split()[1], int(l.split()[2])) for l in open(f) if l.strip()}
b, a = read(before), read(after)
per = collections.Counter()
for tid, (name, ticks) in a.items():
    label = "message thread" if tid == pid else name
    per[label] += ticks - b.get(tid, (name, 0))[1]
print("  by thread: " + ", ".join("%s %.2f %%" % (n, 100.0 * t / hz / seconds) for n, t in per.most_common() if t > 0))
PY
}
kb() { awk -v k="$2" '$1 == k":" { print $2 }' "/proc/$1/status"; }
status_summary() {
    echo "STATUS lines: $(grep -c STATUS "$1"); blocks late by more than 20 ms: \
$(grep -o 'late>20ms [0-9]*' "$1" | awk '{ s += $2 } END { print s + 0 }'), worst late: \
$(grep -o 'worst late [0-9]* ms' "$1" | awk '$3 > m { m = $3 } END { print m + 0 }') ms, time skips: \
$(grep -o 'time skips [0-9]*' "$1" | awk '{ s += $3 } END { print s + 0 }')"
}

run() {
    local name="$1" length="$2"; shift 2
    rm -rf "$work/data"
    cat > "$work/settings.json" <<'JSON'
{"code": "DEMO2024", "streamName": "Soak", "engine": {"strips": [{"input": "Virtual Tone 48000 Hz"}, {}, {}, {}],
 "headphones": "Virtual Headphones 48000 Hz"}}
JSON
    "$build/lumenhall-booth" --audio-system virtual --settings "$work/settings.json" --data-dir "$work/data" \
        --base "$base" --test-input "$root/media/service-sample.ogg" "$@" &
    local booth=$!
    sleep 10 # start-up is not counted
    local b0 x0 b1 x1 rss1
    b0=$(ticks_of "$booth"); x0=$(ticks_of "$xvfb"); threads "$booth" > "$work/threads0"
    if [ "$length" -gt 60 ]; then sleep 60; rss1=$(kb "$booth" VmRSS); sleep $(( length - 60 )); else sleep "$length"; rss1="-"; fi
    b1=$(ticks_of "$booth"); x1=$(ticks_of "$xvfb"); threads "$booth" > "$work/threads1"
    local rss2 hwm
    rss2=$(kb "$booth" VmRSS); hwm=$(kb "$booth" VmHWM)
    kill -TERM "$booth"; wait "$booth" || true
    echo "$name ($length s): program $(share $(( b1 - b0 )) "$length"), display server $(share $(( x1 - x0 )) "$length")"
    by_thread "$work/threads0" "$work/threads1" "$length" "$booth"
    echo "  $(status_summary "$(ls "$work"/data/logs/booth-*.log)")"
    echo "  memory: VmRSS $rss1 kB after the first minute, $rss2 kB at the end; VmHWM $hwm kB"
}

if [ "${ONLY_LIVE:-0}" != 1 ]; then
    run "main screen, console moving" "$seconds"
    run "EQ editor open on MICROPHONE" "$seconds" --demo eq0
    run "still page" "$seconds" --demo widgets-hold
fi

if [ "${LIVE:-0}" = 1 ] || [ "${ONLY_LIVE:-0}" = 1 ]; then
    live="${LIVE_SECONDS:-300}"
    run "on the air with the console" "$live" --demo live
    # The same broadcast without a window.
    "$build/lumenhall-booth" --selftest DEMO2024 "$root/media/service-sample.ogg" "$live" --base "$base" \
        --log "$work/lines" --data-dir "$work/selftest" &
    booth=$!
    sleep 10
    b0=$(ticks_of "$booth"); threads "$booth" > "$work/threads0"
    sleep $(( live - 60 )); rss1=$(kb "$booth" VmRSS); sleep 50
    b1=$(ticks_of "$booth"); threads "$booth" > "$work/threads1"; rss2=$(kb "$booth" VmRSS); hwm=$(kb "$booth" VmHWM)
    wait "$booth" || true
    echo "self test, same broadcast without a window ($(( live - 10 )) s measured): program $(share $(( b1 - b0 )) $(( live - 10 )))"
    by_thread "$work/threads0" "$work/threads1" $(( live - 10 )) "$booth"
    echo "  $(status_summary "$(ls "$work"/selftest/logs/booth-*.log)")"
    echo "  memory: VmRSS $rss1 kB near the end, $rss2 kB at the end; VmHWM $hwm kB"
fi
