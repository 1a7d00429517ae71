#!/usr/bin/env bash
# Fails when a C or C++ source of the tree differs from what .clang-format makes of it.
# With --fix, rewrites those files in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
tool=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$tool" ]; then
    echo "check-format: clang-format-14 is not installed (./cmake/install-deps.sh installs it)" >&2
    exit 1
fi
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.hpp' '*.c' 2>/dev/null || find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print)
if [ "${1:-}" = "--fix" ]; then
    "$tool" -i --style=file "${files[@]}"
    exit 0
fi
if ! "$tool" --dry-run -Werror --style=file "${files[@]}" 2>/tmp/check-format.$$; then
    grep -E '^[^ ].*: (error|warning):' /tmp/check-format.$$ | cut -d: -f1 | sort -u | sed 's/^/not formatted: /' >&2
    rm -f /tmp/check-format.$$
    echo "check-format: run ./cmake/check-format.sh --fix" >&2
    exit 1
fi
rm -f /tmp/check-format.$$
