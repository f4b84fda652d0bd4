#!/usr/bin/env bash
# A whole service driven through the Windows program's window as a volunteer drives it, under
# Wine on a virtual display of its own: our local listening service, the virtual devices, and
# real mouse and key events sent with xdotool to Wine's window. Where to click comes from the
# screen's own layout in this build (windows_booth_layout). The volunteer types the code, goes
# live, renames the stream on the air and holds the end button; the service keeps the broadcast
# and this machine's FFmpeg decodes it; closing then quits at once, while on the air it asks.
#   whole-service.sh PATH/lumenhall-booth.exe PATH/windows_booth_layout.exe SOURCE_DIR
# Prints one line per check and fails when any check fails. WINEPREFIX comes from the caller.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../support/checks.sh"
exe="$1" layout="$2" src="$3"
wine="${LUMENHALL_WINE:-/usr/lib/wine/wine64}"
export WINEDEBUG=-all
work=$(mktemp -d)
xvfb="" service="" booth=""
cleanup() {
    [ -n "$booth" ] && kill "$booth" 2>/dev/null
    [ -n "$service" ] && kill "$service" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1

# keep NAME: the last picture of the screen into PICTURE_DIR (when given) as NAME-N.png, numbered
# on from those there (pictures are taken inside $(...), where a counter would not count).
keep() {
    [ -n "${PICTURE_DIR:-}" ] || return 0
    local n; n=$(ls "$PICTURE_DIR" | grep -c "^$1-[0-9]*\.png\$")
    cp screen.png "$PICTURE_DIR/$1-$((n + 1)).png"
}
# must WHAT COMMAND...: a check the rest of the flow cannot do without.
must() {
    check "$@" && return 0
    echo "--- the booth's log:"; cat "$work"/booth/logs/booth-*.log 2>/dev/null | tail -40
    exit 1
}
# Unix paths as the program sees them through Wine's drive Z:.
win() { printf 'Z:%s' "${1//\//\\}"; }

# A display of our own, and our listening service with its request log.
display=":$((500 + RANDOM % 400))"
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY="$display"
PYTHONPATH="$src" python3 -m service --port 0 --port-file port --data service --admin --quiet &
service=$!
for _ in $(seq 100); do [ -s port ] && [ -S "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
base="http://127.0.0.1:$(cat port)"
# requests METHOD PATH_START: the service's log of requests so far, one path a line.
requests() {
    curl -s -H "Content-Type: application/json" -H "x-lumenhall-admin: 1" "$base/admin/log" |
        python3 -c 'import json, sys
m, p = sys.argv[1:3]
for r in json.load(sys.stdin)["requests"]:
    if r["method"] == m and r["path"].startswith(p): print(r["path"])' "$1" "$2"
}
count() { requests "$1" "$2" | wc -l; }

# The screen's layout at the window's size: "NAME X Y W H" a line.
"$wine" "$layout" 1240x780 "$(win "$work")" | tr -d '\r' >layout.txt
must "the screen's layout is known" grep -q '^goLive ' layout.txt
centre() { awk -v n="$1" '$1 == n { print int($2 + $4 / 2), int($3 + $5 / 2) }' layout.txt; }

# One song for the player, and settings with the virtual devices; not signed in.
sox -n -r 48000 -c 2 Hymn.wav synth 2 sine 440 gain -10 2>/dev/null
cat >settings.json <<'JSON'
{"code": "", "streamName": "", "engine": {"strips": [{"input": "Virtual Tone 48000 Hz"}, {}, {}, {}],
 "headphones": "Virtual Headphones 48000 Hz"}}
JSON
"$wine" "$exe" --audio-system virtual --settings "$(win "$work/settings.json")" --data-dir "$(win "$work/booth")" \
    --base "$base" --size 1240x780 --test-input "$(win "$src/media/service-sample.ogg")" \
    --songs "$(win "$work/Hymn.wav")" >booth.out 2>&1 &
booth=$!

log() { cat "$work"/booth/logs/booth-*.log 2>/dev/null | tr -d '\r'; }
# logged TEXT [SECONDS=30]: waits until the booth's log holds the text.
logged() {
    local end=$((SECONDS + ${2:-30}))
    while [ $SECONDS -lt $end ]; do
        log | grep -qF -- "$1" && return 0
        sleep 0.2
    done
    return 1
}
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Lumenhall Sound Booth$' | head -1)
must "the window is up" test -n "$window"
must "the screen is up and its timer runs" logged "Status line: " 60
# click NAME: the middle of a control of the screen.
click() { local xy; xy=($(centre "$1")); xdotool mousemove --window "$window" "${xy[0]}" "${xy[1]}" click 1; }
# pixel NAME DX: the colour of the screen DX pixels in from the control's left, halfway down, as
# the X server shows it, "R G B" (from a picture of the whole screen at the window's place: a
# picture of Wine's window alone comes out shifted).
pixel() {
    local r at; r=($(awk -v n="$1" '$1 == n { print $2, $3, $4, $5 }' layout.txt))
    at=($(xwininfo -id "$window" | awk '/Absolute upper-left [XY]/ { print $NF }'))
    import -window root screen.png 2>/dev/null
    keep whole-service
    local px=$((at[0] + r[0] + $2)) py=$((at[1] + r[1] + r[3] / 2))
    convert screen.png -format "%[fx:int(255*p{$px,$py}.r)] %[fx:int(255*p{$px,$py}.g)] %[fx:int(255*p{$px,$py}.b)]" info:
}

# The sign-in screen: the code typed as printed, in lower case, and Return.
click codeBox
xdotool type --delay 30 demo2024
xdotool key Return
must "signed in through the screen" logged "Signed in for Demo Church."
check "the code is saved in capitals" grep -q '"code": *"DEMO2024"' settings.json

# GO LIVE.
click goLive
must "GO LIVE started the broadcast" logged "GO LIVE ("
end=$((SECONDS + 30))
while [ "$(count PUT /api/booth/demo/seg)" -lt 1 ] && [ $SECONDS -lt $end ]; do sleep 0.5; done
check "a segment reached the service" test "$(count PUT /api/booth/demo/seg)" -ge 1
read -r red green blue <<<"$(pixel sign 12)"
check "the on-air sign is lit red ($red $green $blue)" test "$red" -gt 150 -a "$green" -lt 90

# A new stream name, saved on the air.
# "Edit" gives the name box the keyboard with its text selected.
click nameButton
sleep 0.5
xdotool type --delay 30 "Easter morning"
# Wine hands the keys on behind xdotool, later still on a busy machine: the volunteer sees the
# whole name in the box before pressing Save name.
sleep 3
click nameButton
check "the name changed on the air" logged 'Stream name changed on the air to "Easter morning"'
check "one rename call" test "$(count POST /api/booth/demo/title)" -eq 1
check "the new name is saved" grep -q '"streamName": *"Easter morning"' settings.json

# The end button held for its two seconds.
xy=($(centre endButton))
xdotool mousemove --window "$window" "${xy[0]}" "${xy[1]}" mousedown 1 sleep 2.6 mouseup 1
must "held to end" logged "END BROADCAST after"
must "the broadcast ended" logged "Shown to operator: Broadcast ended. The replay is saved." 60
check "one stop call" test "$(count POST /api/booth/demo/stop)" -eq 1
read -r red green blue <<<"$(pixel sign 12)"
check "the on-air sign is grey again ($red $green $blue)" test $((red > blue ? red - blue : blue - red)) -lt 20

# Every segment in order, and what the service kept decodes.
requests PUT /api/booth/demo/seg | grep -o '&seq=[0-9]*' | cut -d= -f2 >seqs.txt
check "$(wc -l <seqs.txt) segments, sent in order from 0" bash -c '[ "$(wc -l <seqs.txt)" -ge 2 ] && seq 0 $(($(wc -l <seqs.txt) - 1)) | cmp -s - seqs.txt'
curl -s -H "x-booth-code: DEMO2024" "$base/api/booth/demo/recordings" >recordings.json
id=$(python3 -c 'import json; r = json.load(open("recordings.json"))["recordings"][0]; print(r["id"])')
title=$(python3 -c 'import json; r = json.load(open("recordings.json"))["recordings"][0]; print(r["title"])')
check "the service kept the broadcast as \"$title\"" test "$title" = "Easter morning"
ffmpeg -nostdin -hide_banner -loglevel error -y -i "$base/replay/demo/$id.m3u8" -ar 48000 -ac 2 replay.wav 2>ffmpeg.txt
seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 replay.wav 2>/dev/null)
check "FFmpeg decodes the replay cleanly" test ! -s ffmpeg.txt -a -s replay.wav
check "the replay lasts as long as the broadcast went (${seconds:-0} s)" \
    python3 -c 'import sys; sys.exit(not float(sys.argv[1] or 0) >= 12)' "${seconds:-0}"
level=$(ffmpeg -nostdin -hide_banner -i replay.wav -af volumedetect -f null - 2>&1 | grep -o 'mean_volume: [-0-9.]*' | cut -d' ' -f2)
check "the replay holds the broadcast's sound (mean ${level:-none} dB)" \
    python3 -c 'import sys; sys.exit(not -45 < float(sys.argv[1] or -99) < -3)' "${level:--99}"

# Not live now: closing quits without a question.
click sign # a click on the on-air sign, which does nothing, gives the window the keyboard
xdotool key alt+F4
end=$((SECONDS + 30))
while kill -0 "$booth" 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.2; done
check "the booth ended when its window was closed" bash -c "! kill -0 $booth 2>/dev/null"
check "and said so in its log" logged "closing" 5

# Started again, it signs in by itself; on the air, the close button's request (Alt+F4 asks the
# same as the title bar's button) brings the question, and the broadcast goes on meanwhile.
rm -f "$work"/booth/logs/*
"$wine" "$exe" --audio-system virtual --settings "$(win "$work/settings.json")" --data-dir "$(win "$work/booth")" \
    --base "$base" --size 1240x780 --test-input "$(win "$src/media/service-sample.ogg")" >booth.out 2>&1 &
booth=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Lumenhall Sound Booth$' | head -1)
must "signed in again by itself" logged "Signed in for Demo Church." 60
click goLive
must "live again" logged "GO LIVE (" 30
click sign # a click on the on-air sign, which does nothing, gives the window the keyboard
xdotool key alt+F4
question=$(timeout 20 xdotool search --sync --onlyvisible --name "^You're on the air\$" | head -1)
check "closing while live asks first" test -n "$question"
before=$(count PUT /api/booth/demo/seg)
sleep 14
check "the broadcast goes on while the question waits ($before, then $(count PUT /api/booth/demo/seg) segments)" \
    test "$(count PUT /api/booth/demo/seg)" -gt "$before"
check "and the booth with it" bash -c "kill -0 $booth && ! grep -q closing $work/booth/logs/booth-*.log"

# Every window but the main one is a window of its own to Windows, painted on its own: the
# question and the dialogs must show what they say, not what lay beneath them.
# shot: a picture of the whole screen.
shot() {
    import -window root screen.png 2>/dev/null
    keep whole-service-dialogs
}
# inside WINDOW WHAT ARGS...: picture.py on the part of the last picture where the window lies.
inside() {
    local g; g=($(xwininfo -id "$1" | awk '/Absolute upper-left [XY]|Width|Height/ { print $NF }'))
    convert screen.png -crop "${g[2]}x${g[3]}+${g[0]}+${g[1]}" +repage ppm:- |
        python3 "$here/picture.py" "${@:2}"
}
# at_least SHARE LIMIT: true when the share is at least the limit.
at_least() { python3 -c 'import sys; sys.exit(not float(sys.argv[1]) >= float(sys.argv[2]))' "$1" "$2"; }
sleep 1
shot
fill=$(inside "$question" share 1d2128) words=$(inside "$question" share f1e9d6)
check "the question is painted in the dialogs' colour ($fill of it)" at_least "$fill" 0.5
check "and its words in the text's colour ($words of it)" at_least "$words" 0.003
# qpixel NAME: the colour of a question's button 6 pixels in from its left, halfway down, "R G B".
qpixel() {
    local r at; r=($(awk -v n="$1" '$1 == n { print $2, $3, $4, $5 }' layout.txt))
    at=($(xwininfo -id "$question" | awk '/Absolute upper-left [XY]/ { print $NF }'))
    local px=$((at[0] + r[0] + 6)) py=$((at[1] + r[1] + r[3] / 2))
    convert screen.png -format "%[fx:int(255*p{$px,$py}.r)] %[fx:int(255*p{$px,$py}.g)] %[fx:int(255*p{$px,$py}.b)]" info:
}
# qclick NAME: the middle of a question's button.
qclick() {
    local r; r=($(awk -v n="$1" '$1 == n { print int($2 + $4 / 2), int($3 + $5 / 2) }' layout.txt))
    xdotool mousemove --window "$question" "${r[0]}" "${r[1]}" "${@:2}"
}
# Under the pointer the button lights up: drawn after the question first showed.
read -r -a still <<<"$(qpixel keepBroadcasting)"
qclick keepBroadcasting
sleep 1
shot
read -r -a lit <<<"$(qpixel keepBroadcasting)"
check "\"Keep broadcasting\" lights up under the pointer (${still[*]}, then ${lit[*]})" \
    test $((lit[0] + lit[1] + lit[2])) -gt $((still[0] + still[1] + still[2] + 6))
qclick keepBroadcasting click 1
# Wine hides a window only once the window manager has taken it off the screen, and Xvfb has
# none: two seconds each for the question and its four shadows.
end=$((SECONDS + 30))
while xwininfo -id "$question" 2>/dev/null | grep -q IsViewable && [ $SECONDS -lt $end ]; do sleep 0.2; done
check "\"Keep broadcasting\" closes the question" bash -c "! xwininfo -id $question 2>/dev/null | grep -q IsViewable"
before=$(count PUT /api/booth/demo/seg)
sleep 8
check "and the broadcast goes on ($before, then $(count PUT /api/booth/demo/seg) segments)" \
    test "$(count PUT /api/booth/demo/seg)" -gt "$before"
check "and the booth with it" bash -c "kill -0 $booth && ! grep -q closing $work/booth/logs/booth-*.log"

# Earlier services, opened from the screen: the service's list, one row each, with its names.
curl -s -H "x-booth-code: DEMO2024" "$base/api/booth/demo/recordings" >recordings.json
python3 -c 'import json
for r in json.load(open("recordings.json"))["recordings"]: print(r["title"])' >titles.txt
mapfile -t titles <titles.txt
"$wine" "$layout" 1240x780 "$(win "$work")" "${titles[@]}" | tr -d '\r' >widths.txt
# The list comes late, as over a slow line: the dialog has shown itself before it is drawn.
curl -s -X POST -H "x-lumenhall-admin: 1" -H "Content-Type: application/json" "$base/admin/faults" \
    -d '{"method": "GET", "path": "/api/booth/demo/recordings", "count": 1, "delayMs": 2500}' >/dev/null
click earlier
dialog=$(timeout 20 xdotool search --sync --onlyvisible --name '^Earlier services$' | head -1)
must "\"Earlier services\" opens" test -n "$dialog"
end=$((SECONDS + 20))
while [ $SECONDS -lt $end ]; do
    sleep 1
    shot
    inside "$dialog" rows 252a33 >rows.txt
    [ "$(wc -l <rows.txt)" -ge "${#titles[@]}" ] && break
done
fill=$(inside "$dialog" share 1d2128)
check "the dialog is painted in the dialogs' colour ($fill of it)" at_least "$fill" 0.15
check "it shows a row for each of the service's ${#titles[@]} services ($(wc -l <rows.txt) drawn)" \
    test "$(wc -l <rows.txt)" -eq "${#titles[@]}" -a "${#titles[@]}" -ge 2
i=0
while read -r top height drawn; do
    want=$(grep '^titleWidth ' widths.txt | sed -n "$((i + 1))p" | cut -d' ' -f2)
    check "row $((i + 1)) shows \"${titles[i]}\" ($drawn pixels wide, ${want:-?} expected)" \
        test -n "$want" -a "$drawn" -ge "$((want - 6))" -a "$drawn" -le "$((want + 2))"
    i=$((i + 1))
done <rows.txt
# Its Close button, 120 x 40 in the dialog's bottom right corner, 16 pixels in (and Wine's frame).
g=($(xwininfo -id "$dialog" | awk '/Width|Height/ { print $NF }'))
xdotool mousemove --window "$dialog" $((g[0] - 80)) $((g[1] - 40)) click 1
end=$((SECONDS + 10))
while xwininfo -id "$dialog" 2>/dev/null | grep -q IsViewable && [ $SECONDS -lt $end ]; do sleep 0.2; done
check "its Close button closes it" bash -c "! xwininfo -id $dialog 2>/dev/null | grep -q IsViewable"

# Closed again and answered "Close it": the program ends, and the broadcast is not
# stopped on the service's side.
stops=$(count POST /api/booth/demo/stop)
click sign
xdotool key alt+F4
question=$(timeout 20 xdotool search --sync --onlyvisible --name "^You're on the air\$" | head -1)
must "closing again asks again" test -n "$question"
sleep 1
qclick closeIt click 1
end=$((SECONDS + 30))
while kill -0 "$booth" 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.2; done
check "\"Close it\" ends the booth" bash -c "! kill -0 $booth 2>/dev/null"
check "which said so in its log" logged "closing" 5
check "and no stop call reached the service" test "$(count POST /api/booth/demo/stop)" -eq "$stops"

exit $((failures > 0))
