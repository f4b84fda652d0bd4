# Sourced by the shell tests. check WHAT COMMAND [ARGUMENTS...] runs the command and prints
# "ok: WHAT" or "FAILED: WHAT"; the failures are counted in $failures, so a test ends with
# exit $((failures > 0)).

failures=0
check() {
    local what="$1"; shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAILED: $what"
        failures=$((failures + 1))
    fi
}
