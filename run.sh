#!/usr/bin/env bash
# Installs what is missing, builds Lumenhall Booth and runs it.
#   ./run.sh                 open the booth window
#   ./run.sh -- ARGS...      open it with the program options ARGS (see --help)
set -euo pipefail
BOOTH_ROOT="$(cd "$(dirname "$0")" && pwd)"
source "$BOOTH_ROOT/scripts/common.sh"

job=window
while [ $# -gt 0 ]; do
    case "$1" in
        --) shift; break ;;
        *) echo "Unknown job: $1 (try ./run.sh, or ./run.sh -- --help)" >&2; exit 2 ;;
    esac
done

ensure_packages
build_booth "$BOOTH_ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo

program="$BOOTH_ROOT/build/lumenhall-booth"
if [ "$job" = window ]; then
    if [ -z "${DISPLAY:-}" ]; then
        echo "No display here: running the booth under a virtual display (Xvfb). Close it with Ctrl+C."
        exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$program" "$@"
    fi
    exec "$program" "$@"
fi
