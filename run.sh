#!/usr/bin/env bash
# Installs what is missing, builds Lumenhall Booth and runs it.
#   ./run.sh                 open the booth window, broadcasting to a local listening service
#                            (unless --base or LUMENHALL_SERVICE names another)
#   ./run.sh -- ARGS...      open it with the program options ARGS (see --help)
#   ./run.sh selftest        broadcast the sample sound for 20 seconds to a local listening
#                            service, end to end, and say where the replay can be heard
set -euo pipefail
BOOTH_ROOT="$(cd "$(dirname "$0")" && pwd)"
source "$BOOTH_ROOT/scripts/common.sh"

job=window
while [ $# -gt 0 ]; do
    case "$1" in
        --) shift; break ;;
        selftest) job=selftest; shift ;;
        *) echo "Unknown job: $1 (try ./run.sh, or ./run.sh -- --help)" >&2; exit 2 ;;
    esac
done

ensure_packages
build_booth "$BOOTH_ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo

program="$BOOTH_ROOT/build/lumenhall-booth"
if [ "$job" = window ]; then
    args=("$@")
    service=""
    # Without a service named on the command line or in LUMENHALL_SERVICE, the booth broadcasts
    # to our local listening service, started here and stopped when the booth closes. Its data
    # stays in the user's data folder, so earlier services are still there next time.
    if [[ " $* " != *" --base "* ]]; then
        if [ -n "${LUMENHALL_SERVICE:-}" ]; then
            args+=(--base "$LUMENHALL_SERVICE")
        else
            data="${XDG_DATA_HOME:-$HOME/.local/share}/lumenhall-booth/listening-service"
            portfile="$(mktemp)"
            start_local_service "$data" "$portfile"
            trap 'kill $service 2>/dev/null; wait $service 2>/dev/null; rm -f "$portfile"' EXIT
            args+=(--base "http://127.0.0.1:$port")
            echo "Local listening service on http://127.0.0.1:$port (its data: $data)."
            echo "Sign the booth in with the booth code DEMO2024."
            echo "Listeners open http://127.0.0.1:$port/c/demo (or play http://127.0.0.1:$port/live/demo.m3u8)."
        fi
    fi
    # No sound card: the virtual devices, with the sample sound playing on SOUND BOARD, so the
    # meters move and a broadcast carries sound.
    if [[ " $* " != *" --audio-system "* ]] && ! grep -qs '[0-9]' /proc/asound/cards; then
        echo "No sound card found: using virtual devices; SOUND BOARD plays media/service-sample.ogg."
        args+=(--audio-system virtual --test-input "$BOOTH_ROOT/media/service-sample.ogg")
    fi
    if [ -z "${DISPLAY:-}" ]; then
        echo "No display here: running the booth under a virtual display (Xvfb). Close it with Ctrl+C."
        status=0
        run_with_virtual_display "$program" "${args[@]}" || status=$?
    else
        status=0
        "$program" "${args[@]}" || status=$?
    fi
    exit $status
fi

# The self test: our local listening service on a free port, the booth broadcasting the sample
# sound to it, then the replay's address. The service keeps its data in build/selftest-service.
data="$BOOTH_ROOT/build/selftest-service"
work="$(mktemp -d)"
start_local_service "$data" "$work/port"
trap 'kill $service 2>/dev/null; wait $service 2>/dev/null; rm -rf "$work"' EXIT
echo "Local listening service on http://127.0.0.1:$port (data in $data)"
echo "Broadcasting media/service-sample.ogg for 20 seconds..."

touch "$work/lines"
tail -f "$work/lines" &
tailer=$!
"$program" --selftest DEMO2024 "$BOOTH_ROOT/media/service-sample.ogg" 20 --base "http://127.0.0.1:$port" \
    --log "$work/lines" --data-dir "$work/booth" --title "Self test" "$@" || true
sleep 0.5
kill $tailer 2>/dev/null || true

if grep -q "^finished" "$work/lines"; then
    id=$(python3 - "$port" <<'PY'
import json, sys, urllib.request
request = urllib.request.Request("http://127.0.0.1:%s/api/booth/demo/recordings" % sys.argv[1],
                                 headers={"x-booth-code": "DEMO2024"})
recordings = json.load(urllib.request.urlopen(request, timeout=20))["recordings"]
print(recordings[0]["id"] if recordings else "")
PY
)
    echo
    echo "Self test passed: the broadcast arrived. To hear the replay, start the service again and play it:"
    echo "  PYTHONPATH=\"$BOOTH_ROOT\" python3 -m service --port 8080 --data \"$data\" &"
    echo "  ffplay http://127.0.0.1:8080/replay/demo/$id.m3u8"
else
    echo
    echo "Self test did not finish. The booth's log is in $work/booth/logs." >&2
    trap - EXIT
    kill $service 2>/dev/null
    exit 1
fi

