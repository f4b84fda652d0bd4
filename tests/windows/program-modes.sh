#!/usr/bin/env bash
# The Windows program's command-line modes as a church would start them, run under Wine:
#   program-modes.sh PATH/lumenhall-booth.exe SOURCE_DIR
# Prints one line per check and fails when any check fails. WINEPREFIX and WINEDEBUG come from
# the caller (test.sh --windows).
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
exe="$1"
wine="${LUMENHALL_WINE:-/usr/lib/wine/wine64}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1


# Runs the program; its standard output without the carriage returns of Windows' text mode goes
# to out.txt, its errors to err.txt; the exit code is kept in $code.
run() {
    "$wine" "$exe" "$@" >out.raw 2>err.raw
    code=$?
    tr -d '\r' <out.raw >out.txt
    tr -d '\r' <err.raw >err.txt
}

run --version
check "--version prints the name and version" grep -qx 'Lumenhall Booth [0-9]*\.[0-9]*\.[0-9]*' out.txt
check "--version exits 0" test "$code" -eq 0

run --help
check "--help names the Windows sound system as the default" grep -q -- '--audio-system NAME       windows (default) or virtual' out.txt

run --list-devices --audio-system pulse
check "an unknown audio system is refused with the choices" grep -q 'Unknown audio system "pulse". Use windows or virtual.' err.txt
check "an unknown audio system fails" test "$code" -ne 0

run --list-devices --audio-system virtual
check "--list-devices lists the virtual inputs and outputs" \
    bash -c 'head -1 out.txt | grep -qx "inputs:" && grep -qx "Virtual Tone 48000 Hz" out.txt && grep -qx "outputs:" out.txt'

# Windows Audio itself: Wine has no sound card here, so only that the type starts and scans.
run --list-devices
check "--list-devices on Windows Audio starts, scans and ends" test "$code" -eq 0
check "--list-devices on Windows Audio prints both lists" bash -c 'grep -qx "inputs:" out.txt && grep -qx "outputs:" out.txt'

run --eq-test eq-report.txt --log eq.log
check "--eq-test exits 0" test "$code" -eq 0
check "--eq-test reports PASS" bash -c 'tr -d "\r" <eq-report.txt | tail -1 | grep -qx "RESULT: PASS"'
check "--eq-test writes CR LF lines" grep -q $'\r$' eq-report.txt

# The developer test on a virtual input: its one-second ticks come from a JUCE timer, which
# needs the message window that a headless Wine makes only with its null window driver.
run --devtest "Virtual Tone 48000 Hz" 3 --log devtest.txt --audio-system virtual --data-dir data
tr -d '\r' <devtest.txt >devtest.unix 2>/dev/null
sed 's/^/  devtest: /' devtest.unix
check "--devtest exits 0" test "$code" -eq 0
check "--devtest opens the device, writes three STATUS lines, then done" bash -c \
    'head -1 devtest.unix | grep -q "^open \"Virtual Tone 48000 Hz\" opened at 48000 Hz" &&
     test "$(grep -c "^STATUS mixer .* | MIC in " devtest.unix)" -eq 3 && test "$(tail -1 devtest.unix)" = done'
# Its figures are not checked: Wine's timers are not Windows' own, and on a busy machine both its
# pace and its late blocks say nothing of a PC (a real PC's devtest shows about 100 blocks a
# second and "late>20ms 0").
check "--devtest writes CR LF lines" grep -q $'\r$' devtest.txt

exit $((failures > 0))
