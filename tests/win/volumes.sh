#!/usr/bin/env bash
# Two volumes with one serial, as disks cloned from one image have: Wine takes a drive's
# serial from the .windows-serial file at its root, so two fresh tmpfs given the same one,
# mapped as D: and E: in a prefix of the test's own, are told apart only by their volume names.
# Each holds sub\lpk.dll; a scan of both reports both. Skipped (77) where tmpfs cannot be mounted.
#   volumes.sh BUILD_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/env.sh"
BIN=$(cd "$1" && pwd)
BASE=$WINEPREFIX
export WINEPREFIX=$BIN/wineprefix-volumes
WORK=$BIN/volumes-work
D=$WORK/d
E=$WORK/e

cleanup() {
    wineserver -k 2>/dev/null || true
    for m in "$D" "$E"; do if mountpoint -q "$m"; then umount "$m"; fi; done
    rm -rf "$WINEPREFIX" "$WORK"
}
trap cleanup EXIT
cleanup
mkdir -p "$D" "$E"
if [ "$(id -u)" != 0 ] || ! mount -t tmpfs -o size=4m quenrel-d "$D" 2>/dev/null ||
   ! mount -t tmpfs -o size=4m quenrel-e "$E" 2>/dev/null; then
    echo "tmpfs cannot be mounted here: skipped"
    exit 77
fi
# Made in one order on both, so the folders' file ids are alike too.
for v in "$D" "$E"; do
    echo 5A5A1234 > "$v/.windows-serial"
    mkdir "$v/sub"
    head -c 40000 /dev/zero > "$v/sub/lpk.dll"
done
[ "$(stat -c %i "$D/sub")" = "$(stat -c %i "$E/sub")" ] || echo "note: the folders' file ids differ"

cp -a "$BASE" "$WINEPREFIX"
rm -f "$WINEPREFIX"/dosdevices/*
ln -s ../drive_c "$WINEPREFIX/dosdevices/c:"
ln -s "$D" "$WINEPREFIX/dosdevices/d:"
ln -s "$E" "$WINEPREFIX/dosdevices/e:"
mkdir -p "$WINEPREFIX/drive_c/qtest"
cp "$BIN"/quenrel-cli.exe "$BIN"/rar.exe "$WINEPREFIX/drive_c/qtest/"

wine cmd /c exit </dev/null >/dev/null 2>&1
status=0
out=$(wine 'C:\qtest\quenrel-cli.exe' --utf8 --report 'D:\' 'E:\' </dev/null 2>&1) || status=$?
printf '%s\n' "$out"
fail=0
for drive in D E; do
    n=$(printf '%s\n' "$out" | tr -d '\r' | grep -cxF "发现lpk.dll:$drive:\\sub\\lpk.dll" || true)
    [ "$n" = 1 ] || { echo "FAIL: the copy on $drive: reported $n times"; fail=1; }
done
[ -f "$D/sub/lpk.dll" ] && [ -f "$E/sub/lpk.dll" ] || { echo "FAIL: a copy was removed"; fail=1; }
echo "exit code $status"
exit $fail
