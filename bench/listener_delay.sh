#!/usr/bin/env bash
# The live delay a listener gets, from the booth making a sound to a listener's browser
# playing it, measured in Debian's Chromium against the local service with a real-time
# broadcast.   bench/listener_delay.sh [SECONDS=120]
# Needs chromium and the npm packages of service/web (./test.sh installs both).
set -euo pipefail
BOOTH_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$BOOTH_ROOT/service/web"
exec node tools/delay.mjs "${1:-120}"
