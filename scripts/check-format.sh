#!/usr/bin/env bash
# Checks that every C++ source and header of ours is formatted as .clang-format says. It changes
# nothing: each file that differs is listed and the script exits with 1. To mend a file, run
# clang-format -i on it (the same clang-format version, Debian's, as here).
#   scripts/check-format.sh            every file of ours
#   scripts/check-format.sh FILE...    only these files
set -euo pipefail
BOOTH_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$BOOTH_ROOT/scripts/common.sh"
cd "$BOOTH_ROOT"

command -v clang-format >/dev/null || ensure_packages
command -v clang-format >/dev/null || { echo "clang-format is not installed (scripts/packages.txt)" >&2; exit 2; }

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
    ours='^(base|app|engine|dsp|broadcast|plugins|ui|selftest|tests|bench)/.*\.(cpp|h)$'
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        mapfile -t files < <(git ls-files | grep -E "$ours" || true)
    else
        mapfile -t files < <(find base app engine dsp broadcast plugins ui selftest tests bench -type f \
            \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort)
    fi
fi
[ ${#files[@]} -gt 0 ] || { echo "check-format: no files to check" >&2; exit 2; }

unformatted=()
for file in "${files[@]}"; do
    clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done

version="$(clang-format --version)"
if [ ${#unformatted[@]} -gt 0 ]; then
    echo "Not formatted as .clang-format says (${version}):"
    printf '  %s\n' "${unformatted[@]}"
    echo "Mend each with: clang-format -i FILE"
    exit 1
fi
echo "Formatting: ${#files[@]} files as .clang-format says (${version})."
