#!/usr/bin/env bash
# Makes media/service-sample.ogg, the sound the self test broadcasts: a spoken welcome
# (espeak-ng) followed by four organ-like chords (sox). Run it again only to change the sound.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

espeak-ng -v en-us -s 150 -w speech.wav "Good morning, and welcome to our service. This is the sound booth test. \
If you can hear this clearly, the broadcast is working. Now a short piece of music."
sox -v 0.9 speech.wav -r 48000 -c 1 speech48.wav pad 0.3 0.7

chords=("261.63 329.63 392.00" "349.23 440.00 523.25" "392.00 493.88 587.33" "261.63 329.63 392.00")
parts=()
for i in "${!chords[@]}"; do
    set -- ${chords[$i]}
    sox -n -r 48000 -c 1 "chord$i.wav" synth 2 sine "$1" sine "$2" sine "$3" remix - gain -12 fade 0.05 2 0.3
    parts+=("chord$i.wav")
done
sox "${parts[@]}" music.wav
sox speech48.wav music.wav -c 2 joined.wav
sox joined.wav -C 4 "$root/media/service-sample.ogg"
