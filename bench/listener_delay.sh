#!/usr/bin/env bash
# The live delay a listener gets, from the booth making a sound to a listener's browser
# playing it, and the stalls, measured in Debian's Chromium against the local service with a
# real-time broadcast (service/web/tools/delay.mjs says how).
#   bench/listener_delay.sh [SECONDS=120] [OUTAGE=0] [BEFORE]
# OUTAGE: seconds in the middle of the run during which the booth sends nothing, then catches up.
# BEFORE: a commit; the same measurement is made first with the listener's pages as they were
# there (served by this checkout's service), then with this checkout's pages.
#   bench/listener_delay.sh 300 40 f66ae8d^      # before and after the pages' live-sync change
# JOINERS=N in the environment: N listeners press Play at random moments over the first 40 s
# (JOIN_WITHIN=S), each measured once it has listened 60 s (SETTLE=S); the report gives each
# one's delay and the spread between them.
#   JOINERS=6 bench/listener_delay.sh 240 0 HEAD   # the spread, before and after uncommitted pages
# TRACE=1 in the environment adds a line every 10 s (delay, hls.js's latency and target, rate).
# Needs chromium and the npm packages of service/web (./test.sh installs both).
set -euo pipefail
BOOTH_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-120}" outage="${2:-0}" before="${3:-}"
trace=(--joiners "${JOINERS:-1}" --join-within "${JOIN_WITHIN:-40}" --settle "${SETTLE:-60}")
[ -n "${TRACE:-}" ] && trace+=(--trace)
cd "$BOOTH_ROOT/service/web"

if [ -n "$before" ]; then
    commit="$(git -C "$BOOTH_ROOT" rev-parse --short "$before^{commit}")"
    project="$(mktemp -d)"
    trap 'rm -rf "$project"' EXIT
    # This checkout's service, with the pages (HTML, scripts, style) of that commit.
    mkdir -p "$project/service"
    (cd "$BOOTH_ROOT" && git ls-files -z service | grep -zv '^service/web/' | xargs -0 cp --parents -t "$project")
    mkdir -p "$project/service/web"
    git -C "$BOOTH_ROOT" archive "$commit" service/web | tar -x -C "$project" --exclude='service/web/tests' \
        --exclude='service/web/tools'
    ln -s "$BOOTH_ROOT/service/web/node_modules" "$project/service/web/node_modules"
    node tools/delay.mjs --seconds "$seconds" --outage "$outage" --project "$project" \
        --label "the pages as of $commit" "${trace[@]}"
    echo
fi
node tools/delay.mjs --seconds "$seconds" --outage "$outage" --label "the pages of this checkout" "${trace[@]}"
