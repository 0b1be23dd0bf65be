#!/usr/bin/env bash
# Builds everything and runs every test: the core natively under the sanitizers, then the
# Windows programs under 32-bit Wine (with a private Xvfb when there is no display).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bash "$ROOT/scripts/setup.sh"

echo "== native build (AddressSanitizer, UndefinedBehaviorSanitizer)"
configure_native
cmake --build "$BUILD/native" -j "$JOBS"
ctest --test-dir "$BUILD/native" --output-on-failure -j "$JOBS"

echo "== windows build (i686-w64-mingw32), tests under Wine"
configure_windows
cmake --build "$BUILD/windows" -j "$JOBS"
ensure_wineprefix
ensure_display
# One wine server for the whole run, so each test program starts quickly. Its service
# processes start with the first program: start them here, away from ctest's output pipes,
# or ctest would wait for them to close a test's output.
wineserver -p || true  # one may already be running
wine cmd /c exit </dev/null >/dev/null 2>&1
trap 'wineserver -k 2>/dev/null || true; kill ${XVFB_PID:-} 2>/dev/null || true' EXIT
ctest --test-dir "$BUILD/windows" --output-on-failure -j "$JOBS" --timeout 1200
