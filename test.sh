#!/usr/bin/env bash
# Installs what is missing, builds Lumenhall Booth with its tests and runs every test.
#   ./test.sh                      every test
#   ./test.sh -L unit              only the fast unit tests (any ctest option may follow)
#   ./test.sh --sanitize address   AddressSanitizer + UndefinedBehaviorSanitizer build, every test
#   ./test.sh --sanitize thread    ThreadSanitizer build, the tests labelled "threaded"
#   ./test.sh --windows            Windows build (MinGW-w64), its tests under Wine (label "windows")
set -euo pipefail
BOOTH_ROOT="$(cd "$(dirname "$0")" && pwd)"
source "$BOOTH_ROOT/scripts/common.sh"

sanitize=""
windows=0
ctest_args=()
while [ $# -gt 0 ]; do
    case "$1" in
        --windows) windows=1; shift ;;
        --sanitize) sanitize="${2:?--sanitize needs address or thread}"; shift 2 ;;
        --sanitize=*) sanitize="${1#--sanitize=}"; shift ;;
        *) ctest_args+=("$1"); shift ;;
    esac
done

ensure_packages

if [ "$windows" -eq 1 ]; then
    build_windows
    cd "$windows_dir"
    # Two at a time: each test is a Wine process, and Wine's server is shared.
    exec ctest --output-on-failure -j 2 -L windows ${ctest_args[@]+"${ctest_args[@]}"}
fi

case "$sanitize" in
    "") dir="$BOOTH_ROOT/build"; build_booth "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo ;;
    address) dir="$BOOTH_ROOT/build-asan"; build_booth "$dir" -DCMAKE_BUILD_TYPE=Debug -DLUMENHALL_SANITIZE=address ;;
    thread)
        dir="$BOOTH_ROOT/build-tsan"; build_booth "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMENHALL_SANITIZE=thread
        [ ${#ctest_args[@]} -eq 0 ] && ctest_args=(-L threaded) ;;
    *) echo "--sanitize takes address or thread" >&2; exit 2 ;;
esac

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
cd "$dir"
exec ctest --output-on-failure -j "$(nproc)" ${ctest_args[@]+"${ctest_args[@]}"}
