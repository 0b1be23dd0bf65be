# Sourced by the scripts: where things go, and the Wine and display environment.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${QUENREL_BUILD:-$ROOT/build}
export WINEPREFIX=${WINEPREFIX:-$BUILD/wineprefix}
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export LC_ALL=zh_CN.UTF-8
export LANG=zh_CN.UTF-8
JOBS=$(nproc)

# Starts a private Xvfb when there is no display; it ends with the calling script.
ensure_display() {
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return; fi
    local n
    for n in $(seq 90 140); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        XVFB_PID=$!
        trap 'kill $XVFB_PID 2>/dev/null || true' EXIT
        export DISPLAY=":$n"
        local i
        for i in $(seq 1 100); do
            xdpyinfo >/dev/null 2>&1 && return
            kill -0 "$XVFB_PID" 2>/dev/null || break
            sleep 0.1
        done
    done
    echo "could not start Xvfb" >&2
    return 1
}

# A 32-bit prefix of our own, with 新宋体 mapped to an installed CJK font.
ensure_wineprefix() {
    if [ ! -f "$WINEPREFIX/.quenrel-ready" ]; then
        rm -rf "$WINEPREFIX"
        mkdir -p "$(dirname "$WINEPREFIX")"
        wineboot -i >/dev/null 2>&1 || true
        wineserver -w
        # regedit wants UTF-16 for names outside ASCII
        iconv -f UTF-8 -t UTF-16 "$ROOT/scripts/fonts.reg" > "$WINEPREFIX/fonts.reg"
        wine regedit /S "$(winepath -w "$WINEPREFIX/fonts.reg")" >/dev/null 2>&1
        wineserver -w
        touch "$WINEPREFIX/.quenrel-ready"
    fi
    # Wine does not pick up Debian's fonts-wine by itself here: without Marlett the caption
    # buttons show letters.
    if [ ! -f "$WINEPREFIX/drive_c/windows/Fonts/marlett.ttf" ] && [ -d /usr/share/wine/fonts ]; then
        cp /usr/share/wine/fonts/marlett.ttf /usr/share/wine/fonts/tahoma*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
    fi
}

configure_windows() {
    # CMake takes the compiler from the toolchain file only into a new build folder: one made
    # with another compiler (the posix thread model, before) starts again.
    local want
    want=$(sed -n 's/^set(CMAKE_CXX_COMPILER \(.*\))$/\1/p' "$ROOT/cmake/mingw-i686.cmake")
    if [ -d "$BUILD/windows/CMakeFiles" ] &&
       ! grep -qs "CMAKE_CXX_COMPILER \"[^\"]*/$want\"" "$BUILD"/windows/CMakeFiles/*/CMakeCXXCompiler.cmake; then
        rm -rf "$BUILD/windows"
    fi
    cmake -S "$ROOT" -B "$BUILD/windows" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" >/dev/null
}

configure_native() {
    cmake -S "$ROOT" -B "$BUILD/native" -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUENREL_SANITIZE=ON >/dev/null
}
