#!/usr/bin/env bash
# The Windows program's self test under Wine, end to end: it broadcasts a 1 kHz tone to our
# listening service (running here, natively, on loopback) with FFmpeg's AAC encoder built for
# Windows, and this machine's FFmpeg, as a listener, decodes what the service stored:
#   selftest-broadcast.sh PATH/lumenhall-booth.exe SOURCE_DIR [SECONDS]
# Prints one line per check and its figures ("figure: ..."); fails when any check fails.
# WINEPREFIX and WINEDEBUG come from the caller (test.sh --windows).
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
exe="$1"
source_dir="$2"
seconds="${3:-20}"
wine="${LUMENHALL_WINE:-/usr/lib/wine/wine64}"
work=$(mktemp -d)
service_pid=""
cleanup() {
    [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1


PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$source_dir" python3 -m service --port 0 --port-file port \
    --data service-data --quiet >service.log 2>&1 &
service_pid=$!
for _ in $(seq 200); do [ -s port ] && break; sleep 0.1; done
port=$(cat port 2>/dev/null)
[ -n "$port" ] || { echo "FAILED: the listening service did not start"; exit 1; }
base="http://127.0.0.1:$port"

# Forty seconds of a 1 kHz tone at 0.25 (-12 dBFS peak, -15.05 dBFS RMS) hold a whole number of
# periods, so the looping test input is seamless.
ffmpeg -v error -f lavfi -i "aevalsrc=0.25*sin(2*PI*1000*t)|0.25*sin(2*PI*1000*t):s=48000:d=40" \
    -c:a pcm_f32le tone.wav || exit 1

# Relative paths: the program resolves them in its working folder, which Wine shows as Z:.
started=$SECONDS
"$wine" "$exe" --selftest DEMO2024 tone.wav "$seconds" --base "$base" --log lines.txt --data-dir booth \
    >out.txt 2>err.txt
code=$?
echo "figure: self test of $seconds s under Wine took $((SECONDS - started)) s"
tr -d '\r' <lines.txt >lines.unix 2>/dev/null
sed 's/^/  lines: /' lines.unix
check "the self test exits 0" test "$code" -eq 0
check "it signed in" grep -qx 'login 200 demo' lines.unix
check "it went live" grep -q '^live title=' lines.unix
check "its upload finished" grep -q '^finished sent=[0-9]' lines.unix
[ "$code" -eq 0 ] || { sed 's/^/  stderr: /' err.txt; exit 1; }

id=$(curl -sf -H 'x-booth-code: DEMO2024' "$base/api/booth/demo/recordings" |
    python3 -c 'import json, sys; print(json.load(sys.stdin)["recordings"][0]["id"])')
curl -sf "$base/replay/demo/$id.m3u8" >replay.m3u8
check "the service has the broadcast's replay" test -s replay.m3u8

# The replay as a listener plays it, decoded by this machine's FFmpeg, and its figures.
ffmpeg -v error -i "$base/replay/demo/$id.m3u8" -ar 48000 -ac 2 -f f32le decoded.raw || exit 1
# A click is broadband: above 3 kHz (four high-pass stages) a clean 1 kHz tone leaves only coding
# noise.
ffmpeg -v error -f f32le -ar 48000 -ac 2 -i decoded.raw \
    -af "highpass=f=3000,highpass=f=3000,highpass=f=3000,highpass=f=3000" -f f32le highpassed.raw || exit 1
ffprobe -v error -show_entries stream=codec_name,profile,sample_rate,channels -of compact=p=0 \
    "$base/replay/demo/$id.m3u8" | head -1 | sed 's/^/figure: stream /'

python3 - "$seconds" <<'PY'
import array, math, re, sys

seconds = float(sys.argv[1])
rate = 48000
samples = array.array("f")
with open("decoded.raw", "rb") as f:
    samples.frombytes(f.read())
high = array.array("f")
with open("highpassed.raw", "rb") as f:
    high.frombytes(f.read())
frames = len(samples) // 2
durations = [float(d) for d in re.findall(r"#EXTINF:([0-9.]+)", open("replay.m3u8").read())]

failures = 0
def check(what, ok):
    global failures
    print(("ok: " if ok else "FAILED: ") + what)
    failures += 0 if ok else 1

def rms_db(start, length, channel):
    total = 0.0
    for i in range(start, start + length):
        x = samples[2 * i + channel]
        total += x * x
    value = math.sqrt(total / length)
    return 20 * math.log10(value) if value > 0 else -200.0

# The first and last half second hold the broadcast's own start and end.
first, last = rate // 2, frames - rate // 2
expected = 20 * math.log10(0.25 / math.sqrt(2))
whole = [rms_db(first, last - first, c) for c in (0, 1)]
off = []
for start in range(first, last - 480, 480):
    for channel in (0, 1):
        db = rms_db(start, 480, channel)
        if abs(db - expected) > 0.5:
            off.append("%.2f%s %.1f dB" % (start / rate, "LR"[channel], db))
loudest = max((abs(high[2 * i]) for i in range(first, last)), default=0.0)
click_db = 20 * math.log10(loudest / 0.25) if loudest > 0 else -200.0
joins = len(durations) - 1

print("figure: decoded %.2f s, %d segments (%s s), %d joins" % (
    frames / rate, len(durations), " ".join("%.3f" % d for d in durations), joins))
print("figure: level %.2f / %.2f dBFS RMS (left / right; the tone is %.2f)" % (whole[0], whole[1], expected))
print("figure: loudest sound above 3 kHz %.1f dB below the tone" % -click_db)
check("the replay lasts the broadcast (%.1f s for %.0f s)" % (frames / rate, seconds), abs(frames / rate - seconds) <= 1.5)
check("the level is the tone's on both sides", all(abs(w - expected) <= 0.5 for w in whole))
check("every 10 ms carries the tone at its level (off: %s)" % " ".join(off[:20]), not off)
check("no click anywhere, joins included", click_db < -40.0)
check("more than one segment, so joins were crossed", len(durations) >= 2)
sys.exit(1 if failures else 0)
PY
[ $? -eq 0 ] || failures=$((failures + 1))

exit $((failures > 0))
