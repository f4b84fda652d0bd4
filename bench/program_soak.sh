#!/usr/bin/env bash
# The program itself, in its window (under Xvfb when there is no display), with two virtual
# inputs (48000 and 44100 Hz) and virtual headphones for SECONDS: prints its CPU use (user +
# system, as a share of one core, start-up excluded) and a summary of its STATUS lines.
#   bench/program_soak.sh [SECONDS=300] [BUILD=build]
set -euo pipefail
# The window needs a display: without one, run again under Xvfb.
[ -n "${DISPLAY:-}" ] || exec xvfb-run -a "$0" "$@"
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-300}"
build="${2:-$root/build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cat > "$work/settings.json" <<'JSON'
{"code": "", "streamName": "", "engine": {"strips": [{"input": "Virtual Tone 48000 Hz"},
 {"input": "Virtual Tone 44100 Hz"}], "headphones": "Virtual Headphones 48000 Hz"}}
JSON

"$build/lumenhall-booth" --audio-system virtual --settings "$work/settings.json" --data-dir "$work/data" &
booth=$!
sleep 10 # start-up is not counted
fields=($(sed 's/.*) //' "/proc/$booth/stat")); first=$(( fields[11] + fields[12] ))
sleep "$seconds"
fields=($(sed 's/.*) //' "/proc/$booth/stat")); last=$(( fields[11] + fields[12] ))
kill -TERM "$booth"; wait "$booth" || true
ticks=$(( last - first ))
log=$(ls "$work"/data/logs/booth-*.log)
echo "STATUS lines: $(grep -c STATUS "$log"), with late blocks or time skips: \
$(grep STATUS "$log" | grep -vc 'late>20ms 0, worst late 0 ms, time skips 0' || true), \
with dropouts, catch-ups, overflows or corrections: $(grep STATUS "$log" | grep -Ec 'dropouts [1-9]|catch-ups [1-9]|overflows [1-9]|CORRECTED' || true)"
grep STATUS "$log" | sed 's/.*STATUS mixer \([0-9.]*\) blocks.*/\1/' | sort | uniq -c | sed 's/^/  blocks\/s: /'
python3 -c "import sys; t=int(sys.argv[1]); hz=int(sys.argv[2]); s=int(sys.argv[3]); print('CPU %.2f s in %d s: %.2f %% of one core' % (t/hz, s, 100.0*t/hz/s))" \
    "$ticks" "$(getconf CLK_TCK)" "$seconds"
