#!/usr/bin/env bash
# Lays out every C++ source of the project by .clang-format. Left as they are: GoogleTest's
# hook header, the fixtures, and the generated Unicode tables.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
git ls-files -co --exclude-standard '*.cpp' '*.h' |
    grep -v -e '^tests/gtest-port/' -e '^tests/fixtures/' -e '^tools/rar/UnicodeTables\.cpp$' -e '^build/' |
    while IFS= read -r f; do [ -f "$f" ] && printf '%s\0' "$f"; done |
    xargs -0 clang-format -i
