#!/usr/bin/env bash
# Runs window tests on a screen of another DPI: in a Wine prefix of its own (made like the
# project's, kept in the build folder) whose LogPixels is DPI, so that every other window test
# keeps 96. QUENREL_TEST_DPI tells the tests which DPI the prefix was given.
#   dpi.sh BUILD_DIR DPI [TEST ARGUMENTS...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/env.sh"
BIN=$1
DPI=$2
export WINEPREFIX=$BIN/wineprefix-dpi$DPI
export QUENREL_TEST_DPI=$DPI

wineserver -k 2>/dev/null || true
ensure_wineprefix
if [ ! -f "$WINEPREFIX/.quenrel-dpi" ]; then
    # Wine takes the user's value (HKCU\Control Panel\Desktop) before the older
    # HKCC\Software\Fonts one; each process reads it as it starts.
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$DPI" /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.quenrel-dpi"
fi

# Wine's services start away from ctest's output pipe, which they would otherwise hold open.
wine cmd /c exit </dev/null >/dev/null 2>&1
status=0
wine "$BIN/window_tests.exe" "${@:3}" || status=$?
wineserver -k 2>/dev/null || true
exit $status
