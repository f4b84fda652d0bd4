#!/usr/bin/env bash
# What the booth's screen costs under Wine, to set beside bench/screen_soak.sh's Linux figures:
# the Windows program (build-windows) signed in to our local listening service, SOUND BOARD
# playing the sample sound and MICROPHONE a virtual tone, on a display of its own, for SECONDS
# per run: the main screen with the console's meters moving, then the same screen on the air.
# For each: the program's CPU (user + system, share of one core, start-up excluded), split by
# thread where Wine names them, the Wine server's (every window message, timer and wait between
# threads passes through it; a prefix and server of the run's own, so nothing else is counted),
# the display server's, late mixer blocks from the STATUS lines and memory.
#   bench/screen_soak_windows.sh [SECONDS=120]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-120}"
exe="$root/build-windows/lumenhall-booth.exe"
[ -f "$exe" ] || { echo "build the Windows program first: ./test.sh --windows" >&2; exit 2; }
wine=/usr/lib/wine/wine64
work="$(mktemp -d)"
xvfb="" service=""
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    [ -n "$service" ] && kill "$service" 2>/dev/null
    WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
win() { printf 'Z:%s' "${1//\//\\}"; }

# A Wine prefix of the run's own, copied from the build's, with its own persistent server.
# Linked, not copied (the system folder alone is hundreds of megabytes and never written);
# the registry files, which are, are copied.
cp -al "$root/build-windows/wine" "$work/prefix"
for reg in "$root/build-windows/wine"/*.reg; do cp --remove-destination "$reg" "$work/prefix"/; done
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe,winedbg.exe=d"
wineserver -p
sleep 1
server=$(pgrep -n wineserver) # the newest: this prefix's own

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
threads() { for t in /proc/"$1"/task/*; do
    awk '{ sub(/^[0-9]+ /, ""); n = $0; sub(/\).*/, "", n); sub(/^\(/, "", n); sub(/.*\) /, "");
           split($0, f, " "); gsub(/ /, "_", n); print n, f[12] + f[13] }' "$t/stat" 2>/dev/null | sed "s|^|${t##*/} |"
done; }
by_thread() { python3 - "$1" "$2" "$3" "$4" "$(getconf CLK_TCK)" <<'PY'
import sys, collections
before, after, seconds, pid, hz = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4], int(sys.argv[5])
def read(f): return {l.split()[0]: (l.split()[1], int(l.split()[2])) for l in open(f) if l.strip()}
b, a = read(before), read(after)
per = collections.Counter()
for tid, (name, ticks) in a.items():
    label = "main thread" if tid == pid else name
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
    "$wine" "$exe" --audio-system virtual --settings "$(win "$work/settings.json")" --data-dir "$(win "$work/data")" \
        --base "$base" --test-input "$(win "$root/media/service-sample.ogg")" "$@" >/dev/null 2>&1 &
    local booth=$!
    sleep 15 # start-up is not counted (Wine's takes longer)
    local b0 x0 s0 b1 x1 s1
    b0=$(ticks_of "$booth"); x0=$(ticks_of "$xvfb"); s0=$(ticks_of "$server"); threads "$booth" > "$work/threads0"
    sleep "$length"
    b1=$(ticks_of "$booth"); x1=$(ticks_of "$xvfb"); s1=$(ticks_of "$server"); threads "$booth" > "$work/threads1"
    local rss hwm
    rss=$(kb "$booth" VmRSS); hwm=$(kb "$booth" VmHWM)
    kill -TERM "$booth"; wait "$booth" || true
    echo "$name ($length s): program $(share $(( b1 - b0 )) "$length"), Wine server $(share $(( s1 - s0 )) "$length"), display server $(share $(( x1 - x0 )) "$length")"
    by_thread "$work/threads0" "$work/threads1" "$length" "$booth"
    echo "  $(status_summary "$(ls "$work"/data/logs/booth-*.log)")"
    echo "  memory: VmRSS $rss kB at the end; VmHWM $hwm kB"
}

run "main screen, console moving, not live" "$seconds"
run "on the air with the console" "$seconds" --demo live
