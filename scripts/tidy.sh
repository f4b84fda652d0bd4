#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over our sources, or over the files given.
# Needs a configured build folder for its compile commands.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
[ -f build/compile_commands.json ] || { echo "Build first (./test.sh)"; exit 2; }
files=("$@")
[ ${#files[@]} -gt 0 ] || mapfile -t files < <(git ls-files 'app/*.cpp' 'engine/*.cpp' 'dsp/*.cpp' 'broadcast/*.cpp' 'plugins/*.cpp' 'ui/*.cpp' 'selftest/*.cpp')
clang-tidy -p build --quiet "${files[@]}"
