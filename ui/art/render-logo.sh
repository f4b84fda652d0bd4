#!/usr/bin/env bash
# Renders the logo's drawing (logo.svg) to the 512 x 512 picture the program embeds (logo.png).
# Run it after changing the drawing; needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
rsvg-convert -w 512 -h 512 "$here/logo.svg" -o "$here/logo.png"
