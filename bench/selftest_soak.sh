#!/usr/bin/env bash
# The program's CPU share and peak memory during a long self test against the local listening
# service: bench/selftest_soak.sh [SECONDS=300] [BUILD=build]. Prints the self test's lines, then
# the figures (CPU = user + system time of the booth process as a share of one core).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-300}"
build="${2:-$root/build}"
work="$(mktemp -d)"
trap 'kill $service 2>/dev/null; rm -rf "$work"' EXIT

PYTHONPATH="$root" python3 -m service --port 0 --port-file "$work/port" --data "$work/service" --quiet > /dev/null &
service=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done

"$build/lumenhall-booth" --selftest DEMO2024 "$root/media/service-sample.ogg" "$seconds" \
    --base "http://127.0.0.1:$(cat "$work/port")" --log "$work/lines" --data-dir "$work/booth" &
booth=$!
ticks=$(getconf CLK_TCK)
started=$(date +%s.%N)
cpu=0 peak=0
while kill -0 "$booth" 2>/dev/null; do
    if stat=$(cat "/proc/$booth/stat" 2>/dev/null) && status=$(cat "/proc/$booth/status" 2>/dev/null); then
        fields=(${stat##*) })
        cpu=$(( fields[11] + fields[12] ))           # utime + stime, in clock ticks
        peak=$(awk '/^VmHWM:/ {print $2}' <<<"$status") # peak resident memory, kB
    fi
    sleep 1
done
wait "$booth" || true
ended=$(date +%s.%N)

cat "$work/lines"
python3 - "$cpu" "$ticks" "$started" "$ended" "$peak" <<'PY'
import sys
cpu, ticks, started, ended, peak = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
wall = ended - started
print("wall %.1f s, CPU %.1f s: %.2f %% of one core; peak memory %.1f MB" % (wall, cpu / ticks, 100.0 * cpu / ticks / wall, peak / 1024))
PY
