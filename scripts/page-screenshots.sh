#!/usr/bin/env bash
# Writes pictures of the listener's page (live, ended, not live, an earlier service, a gone one,
# the website player dark and light, live and not) and of the church's page, at 390 x 844 and
# 1280 x 800, into build/screenshots/.
# Needs Debian's chromium and the npm packages of service/web (./run.sh or ./test.sh installs them).
set -euo pipefail
BOOTH_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
out="$BOOTH_ROOT/build/screenshots"
mkdir -p "$out"
cd "$BOOTH_ROOT/service/web"
exec node tools/screenshots.mjs "$out"
