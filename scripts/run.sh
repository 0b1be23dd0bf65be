#!/usr/bin/env bash
# Builds the tool, prepares a sample folder with planted copies inside the Wine C: drive and
# starts the window under Wine. With no display it starts Xvfb, waits for the window, takes a
# screenshot and says where it is.
#
#   scripts/run.sh           start the window (headless: screenshot, then end)
#   scripts/run.sh --scan    headless only: also choose the sample folder, press 开始 and take
#                            a second screenshot after the scan
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
SCAN_SAMPLE=
[ "${1:-}" = "--scan" ] && SCAN_SAMPLE=1

bash "$ROOT/scripts/setup.sh"
configure_windows
cmake --build "$BUILD/windows" -j "$JOBS"
ensure_wineprefix

# --- the sample folder: C:\quenrel-sample, never anything of the user's ---------------------
SAMPLE="$WINEPREFIX/drive_c/quenrel-sample"
rm -rf "$SAMPLE"
mkdir -p "$SAMPLE/文档/旧的" "$SAMPLE/downloads/game" "$SAMPLE/backup"
planted() { head -c "$2" /dev/zero | tr '\0' 'M' > "$1"; }
planted "$SAMPLE/文档/lpk.dll" 40000            # deleted
planted "$SAMPLE/文档/旧的/LPK.DLL" 35000       # deleted
planted "$SAMPLE/downloads/lpk.dll" 52000       # found, outside the size window: kept
planted "$SAMPLE/downloads/game/setup.dll" 4000 # shown, not an lpk.dll
echo "这是一个示例文件。" > "$SAMPLE/文档/说明.txt"
echo "harmless" > "$SAMPLE/downloads/readme.txt"
if [ -x "$BUILD/windows/rar.exe" ]; then
    STAGE=$(mktemp -d)
    mkdir -p "$STAGE/sys"
    planted "$STAGE/lpk.dll" 40000
    planted "$STAGE/sys/lpk.dll" 41000
    echo "notes" > "$STAGE/notes.txt"
    (cd "$STAGE" && wine "$BUILD/windows/rar.exe" a 'C:\quenrel-sample\backup\bundle.rar' lpk.dll sys notes.txt >/dev/null)
    (cd "$STAGE" && wine "$BUILD/windows/rar.exe" a -ma4 'C:\quenrel-sample\downloads\old.rar' lpk.dll notes.txt >/dev/null)
    rm -rf "$STAGE"
else
    echo "run: no rar.exe in $BUILD/windows yet: the sample has loose copies only"
fi
echo "run: sample folder ready: C:\\quenrel-sample ($SAMPLE)"
echo "run: in the window choose 我的电脑 > (C:) > quenrel-sample, then press 开始"

# The tool writes its archive listing TEMP.TXT into its current folder: keep it out of the sample.
WORK="$BUILD/run"
mkdir -p "$WORK"
cd "$WORK"

HEADLESS=
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    HEADLESS=1
    ensure_display
fi

# A Wine desktop of its own: Xvfb has no window manager, and the desktop draws the title bar.
wine explorer /desktop=quenrel,1024x768 "$BUILD/windows/quenrel.exe" >/dev/null 2>&1 &
APP_PID=$!

if [ -z "$HEADLESS" ]; then
    wait "$APP_PID"
    exit 0
fi
trap 'wineserver -k 2>/dev/null || true; kill ${XVFB_PID:-} 2>/dev/null || true' EXIT

# The desktop is centred nowhere: it is the top-left 1024x768 of the screen. The window is
# drawn once its log pane (white, at the desktop's centre) and its title bar have appeared.
pixel() { import -window root -crop "1x1+$1+$2" txt:- 2>/dev/null | tail -1 | grep -o '#[0-9A-F]\{6\}'; }
shown=
for _ in $(seq 1 300); do
    if [ "$(pixel 512 384)" = "#FFFFFF" ] && [ "$(pixel 512 384)" != "$(pixel 512 160)" ]; then
        shown=1
        break
    fi
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.2
done
if [ -z "$shown" ]; then
    echo "run: the window did not appear" >&2
    exit 1
fi
SHOT="$BUILD/screenshot.png"
import -window root -crop 1024x768+0+0 +repage "$SHOT"
echo "run: screenshot of the window at start: $SHOT"

if [ -n "$SCAN_SAMPLE" ]; then
    # Works the window as a user would: the tree down to the sample folder, then 开始.
    wine "$BUILD/windows/window_demo.exe" 'C:\quenrel-sample' quenrel
    SHOT2="$BUILD/screenshot-scan.png"
    import -window root -crop 1024x768+0+0 +repage "$SHOT2"
    echo "run: screenshot after scanning the sample folder: $SHOT2"
fi
