#!/usr/bin/env bash
# Runs the whole-computer window test in a Wine prefix of its own whose drives are all the
# test's: C: (the prefix's own, its links to the host's home folders removed), D: mapped to a
# fresh folder, E: mapped to nothing, and no Z: onto the host's root.
#   computer.sh BUILD_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/env.sh"
BIN=$1
BASE=$WINEPREFIX
export WINEPREFIX=$BIN/wineprefix-computer
D=$BIN/computer-d

wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX" "$D"
mkdir -p "$D"
cp -a "$BASE" "$WINEPREFIX"
# What other runs left in the base prefix is not this test's to scan: the sample folder of
# scripts/run.sh, and the work folders of tests that were stopped.
rm -rf "$WINEPREFIX/drive_c/quenrel-sample" "$WINEPREFIX"/drive_c/users/*/Temp/*
rm -f "$WINEPREFIX"/dosdevices/*
ln -s ../drive_c "$WINEPREFIX/dosdevices/c:"
ln -s "$D" "$WINEPREFIX/dosdevices/d:"
ln -s "$BIN/computer-nowhere" "$WINEPREFIX/dosdevices/e:"
# The shell folders of the prefix's user point into the host's home: not ours to scan. Empty
# folders of their own stand in for them, as the shell needs them there.
find "$WINEPREFIX/drive_c" -type l | while read -r link; do rm "$link"; mkdir "$link"; done
mkdir -p "$WINEPREFIX/drive_c/qtest"
cp "$BIN"/quenrel.exe "$BIN"/rar.exe "$BIN"/quenrel_logcapture.dll "$BIN"/computer_tests.exe "$WINEPREFIX/drive_c/qtest/"

# Wine's services start away from ctest's output pipe, which they would otherwise hold open.
wine cmd /c exit </dev/null >/dev/null 2>&1
status=0
wine 'C:\qtest\computer_tests.exe' "${@:2}" || status=$?
wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX" "$D"
exit $status
