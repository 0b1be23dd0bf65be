#!/usr/bin/env bash
# What `cmake --install` gives: quenrel-scan and rar side by side in PREFIX/bin and nothing
# else, and the installed quenrel-scan cleaning an archive with the rar beside it, with no
# PATH to find one on.
#   install.sh CMAKE BUILD_DIR
set -euo pipefail
CMAKE=$1
BUILD=$(cd "$2" && pwd)
WORK=$BUILD/install-check
rm -rf "$WORK"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/share"

DESTDIR="$WORK/stage" "$CMAKE" --install "$BUILD" --prefix /opt/quenrel >/dev/null
BIN=$WORK/stage/opt/quenrel/bin
installed=$(cd "$WORK/stage" && find . ! -type d | LC_ALL=C sort)
expected=$(printf '%s\n' ./opt/quenrel/bin/quenrel-scan ./opt/quenrel/bin/rar)
if [ "$installed" != "$expected" ]; then
    printf 'installed:\n%s\nexpected:\n%s\n' "$installed" "$expected"
    exit 1
fi
for program in quenrel-scan rar; do
    [ -x "$BIN/$program" ] || { echo "$program is not executable"; exit 1; }
done

# A copy inside the size window, archived beside a file that stays.
head -c 40000 /dev/zero > "$WORK/lpk.dll"
echo kept > "$WORK/readme.txt"
(cd "$WORK" && "$BIN/rar" a share/pack.rar lpk.dll readme.txt >/dev/null)

status=0
out=$(env -i PATH=/nonexistent QUENREL_SCAN_LOCK="$WORK/scan.lock" "$BIN/quenrel-scan" "$WORK/share" 2>&1) || status=$?
# rar vb ends its lines in CR LF.
left=$("$BIN/rar" vb "$WORK/share/pack.rar" | tr -d '\r')
if [ "$status" != 1 ] || ! grep -qx '已清理:lpk.dll' <<<"$out" || [ "$left" != readme.txt ]; then
    printf 'exit %s, output:\n%s\nleft in the archive:\n%s\n' "$status" "$out" "$left"
    exit 1
fi
echo "installed: $(echo $installed); the installed quenrel-scan cleaned the archive with its rar"
