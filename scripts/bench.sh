#!/usr/bin/env bash
# Builds what the benchmarks need, runs them and prints one table. The figures are ratios
# against a peer run side by side, since these machines are noisy; none is a test.
#   scripts/bench.sh [SECTION]            every benchmark, or one section of them:
#     walk                the walk against a bare listing (Wine, native) and the walk's memory
#     archiver            the stand-in archiver on a 1 GiB archive, natively and under Wine
#     per-archive         the archive check's cost per archive (Wine, native)
#     archives-in-process only the console programs' archive rows: against clamscan, under
#                         Wine against the same walk without archives, the rewrites of one
#                         archive, --report against a real run, and the tree of
#                         QUENREL_BENCH_MANY archives (builds only the console programs)
#     scan                the scan end to end in the window
#     log-pane            the log pane at a scan's pace
#   QUENREL_BENCH_ROUNDS      rounds of each side-by-side comparison (7)
#   QUENREL_BENCH_ARCHIVES    archives for the per-archive cost (1000)
#   QUENREL_BENCH_LOG_LINES   the largest log the pane is timed at (100000), fed at a scan's pace
#   QUENREL_BENCH_LOG_ROUNDS  rounds of the pane at each size, the sizes taking turns (600)
#   QUENREL_BENCH_MANY        small archives in the tree the console programs scan (10000)
#   QUENREL_BENCH_MANY_WINE   1 to scan that tree with quenrel-cli.exe under Wine too (1)
#   QUENREL_BENCH_SCAN_FILES  files in the tree the window scans end to end (200000)
#   QUENREL_BENCH_SCAN_ROUNDS rounds of that scan, each on fresh copies of the tree (3)
#   QUENREL_BENCH_SCAN_PARTS  parts of the tree the measurements take turns over (10; 1 is one
#                             press of Start for the whole tree)
#   QUENREL_BENCH_OPTIONS     options given to quenrel-scan and quenrel-cli.exe in the archive
#                             rows and the tree of many archives, before the folder (none; e.g.
#                             --archiver-listing)
#   QUENREL_BENCH_JOBS        parallel jobs of the build (all threads)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
GROUP=${1:-all}
case "$GROUP" in
all | walk | archiver | per-archive | archives-in-process | scan | log-pane) ;;
*) echo "usage: scripts/bench.sh [walk | archiver | per-archive | archives-in-process | scan | log-pane]" >&2; exit 2 ;;
esac
section() { [ "$GROUP" = all ] || [ "$GROUP" = "$1" ]; }
ROUNDS=${QUENREL_BENCH_ROUNDS:-7}
ARCHIVES=${QUENREL_BENCH_ARCHIVES:-1000}
LOG_LINES=${QUENREL_BENCH_LOG_LINES:-100000}
LOG_ROUNDS=${QUENREL_BENCH_LOG_ROUNDS:-600}
MANY=${QUENREL_BENCH_MANY:-10000}
MANY_WINE=${QUENREL_BENCH_MANY_WINE:-1}
SCAN_FILES=${QUENREL_BENCH_SCAN_FILES:-200000}
SCAN_ROUNDS=${QUENREL_BENCH_SCAN_ROUNDS:-3}
SCAN_PARTS=${QUENREL_BENCH_SCAN_PARTS:-10}
JOBS=${QUENREL_BENCH_JOBS:-$JOBS}
read -r -a OPTIONS <<<"${QUENREL_BENCH_OPTIONS:-}"
# Row names say which options were given, so figures of two builds are not taken for one.
WITH=${QUENREL_BENCH_OPTIONS:+, with $QUENREL_BENCH_OPTIONS}

# What the build and the runs need; the setup only when some of it is missing.
ready=1
for tool in cmake clang++ i686-w64-mingw32-g++ wine wineserver Xvfb xdpyinfo bsdtar; do
    command -v "$tool" >/dev/null || ready=0
done
locale -a 2>/dev/null | grep -qix 'zh_CN.utf8' || ready=0
[ "$ready" = 1 ] || bash "$ROOT/scripts/setup.sh" >&2

# The peer of the archive rows, looked for before anything is built; only the benchmarks need
# it, so the tests' setup leaves it out.
if ! command -v clamscan >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q clamav >&2 ||
        { echo "bench: clamscan is missing and could not be installed (Debian's clamav)" >&2; exit 1; }
fi
if [ "$GROUP" = archives-in-process ]; then
    windows_targets=(rar quenrel-cli)
else
    windows_targets=(bench_walk bench_archives bench_logpane bench_nop bench_scan rar quenrel quenrel-cli)
fi
echo "== building" >&2
configure_windows
cmake --build "$BUILD/windows" -j "$JOBS" --target "${windows_targets[@]}" >&2
# Figures come from an optimised native build without sanitizers, beside the checked one.
NATIVE=$BUILD/bench-native
cmake -S "$ROOT" -B "$NATIVE" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUENREL_FUZZ=OFF >/dev/null
cmake --build "$NATIVE" -j "$JOBS" --target bench_core bench_posix bench_programs rar quenrel-scan >&2
WIN=$BUILD/windows

ensure_wineprefix
ensure_display
wineserver -p || true  # one may already be running
WORK=$(mktemp -d "${TMPDIR:-/tmp}/quenrel-bench.XXXXXX")
trap 'wineserver -k 2>/dev/null || true; kill ${XVFB_PID:-} 2>/dev/null || true; rm -rf "$WORK"' EXIT
winpath() { winepath -w "$1" 2>/dev/null; }

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
echo "Machine: $cpu, $(nproc) threads, $(awk '/^MemTotal/ {printf "%.0f", $2 / 1048576}' /proc/meminfo) GiB RAM;" \
     "$(uname -sr); $(wine --version); $(bsdtar --version | cut -d' ' -f1-2);" \
     "$(clamscan --version | cut -d/ -f1);" \
     "work folder on $(df -T "$WORK" | awk 'NR == 2 {print $2}'); $(date -u '+%Y-%m-%d %H:%M UTC')"
echo
echo "| benchmark | figure | target |"
echo "|---|---|---|"

# The per-archive rows' two archives, in the work folder: clean.rar (three small files) and
# infected.rar (a small file and lpk.dll of 40,000 bytes, stage/lpk.dll).
sample_archives() {
    mkdir -p "$WORK/stage"
    (
        cd "$WORK/stage"
        head -c 40000 /dev/zero >lpk.dll
        echo readme >readme.txt
        echo x >a.dll
        mkdir -p docs && echo b >docs/b.txt
        "$NATIVE/rar" a ../clean.rar readme.txt a.dll docs/b.txt >/dev/null
        "$NATIVE/rar" a ../infected.rar readme.txt lpk.dll >/dev/null
    )
}

# The tree of MANY small archives scanned once by each console program, every child included.
many_archives_rows() {
    echo "== 6: $MANY small archives, one in 100 with lpk.dll, scanned by the console programs" >&2
    "$NATIVE/bench_posix" many "$WORK/many" "$WORK/clean.rar" "$WORK/infected.rar" "$MANY" 100
    "$NATIVE/bench_posix" once "tree of $MANY archives, $((MANY / 100)) with lpk.dll: quenrel-scan (native$WITH)" "$MANY" \
        "$NATIVE/quenrel-scan" "${OPTIONS[@]}" "$WORK/many"
    if [ "$MANY_WINE" = 1 ]; then
        rm -rf "$WORK/many"
        "$NATIVE/bench_posix" many "$WORK/many" "$WORK/clean.rar" "$WORK/infected.rar" "$MANY" 100
        # Its listing file goes into the current folder: the work folder's.
        (cd "$WORK" && "$NATIVE/bench_posix" once "tree of $MANY archives, $((MANY / 100)) with lpk.dll: quenrel-cli.exe (Wine$WITH)" \
            "$MANY" "$(command -v wine)" "$WIN/quenrel-cli.exe" "${OPTIONS[@]}" "$(winpath "$WORK/many")")
    fi
    rm -rf "$WORK/many"
}

source "$ROOT/scripts/bench-archives.sh"

if section walk; then
    echo "== 1, 2: the walk and its memory" >&2
    "$NATIVE/bench_core" tree "$WORK/tree-large" 100000
    "$NATIVE/bench_core" tree "$WORK/tree-small" 1000
    wine "$WIN/bench_walk.exe" ratio "$(winpath "$WORK/tree-large")" "$ROUNDS"
    # The POSIX side's walk on the same tree: in process, then the whole program, which reads
    # its 500 empty .rar files in process and reports each as not read (exit 4).
    "$NATIVE/bench_posix" walk "$WORK/tree-large" "$ROUNDS"
    "$NATIVE/bench_core" versus "walk: quenrel-scan --report / find, whole program (500 empty .rar read in process)" "-" \
        "$ROUNDS" true "{ $NATIVE/quenrel-scan --report $WORK/tree-large; test \$? = 4; }" \
        "find $WORK/tree-large -type f -name '*.dll' -o -name '*.rar'"
    "$NATIVE/bench_core" masks
    "$NATIVE/bench_core" folders
    "$NATIVE/bench_core" guard
    wine "$WIN/bench_walk.exe" memory "$(winpath "$WORK/tree-small")" "$(winpath "$WORK/tree-large")"
    rm -rf "$WORK"/tree-*
fi

if section archiver; then
    echo "== 4: the stand-in archiver on a 1 GiB archive" >&2
    (
        cd "$WORK"
        # 10,000 sparse entries of 105 KiB: quick to make, and the archive is 1 GiB all the same.
        "$NATIVE/bench_core" sparse e 10000 107374
        "$NATIVE/rar" a big.rar e >/dev/null
        rm -rf e
        rar="$NATIVE/rar"
        "$NATIVE/bench_core" versus "archiver: bare listing, rar vb / bsdtar -tf (1 GiB, 10,000 entries)" "<= 1.0" \
            "$ROUNDS" true "$rar vb big.rar" "bsdtar -tf big.rar"
        "$NATIVE/bench_core" versus "archiver: delete one entry, rar d / cp of the file (1 GiB)" "<= 1.3" \
            "$ROUNDS" "cp big.rar work.rar" "$rar d work.rar e/e05000.bin" "cp big.rar copy.rar"
        # The archiver makes its new archive durable before it replaces the old one; cp does not.
        "$NATIVE/bench_core" versus "archiver: delete one entry, rar d / cp + fsync (1 GiB)" "-" \
            "$ROUNDS" "cp big.rar work.rar" "$rar d work.rar e/e05000.bin" "cp big.rar copy.rar && sync copy.rar"
        # The Windows build under Wine, as the tool runs it; "wine" alone costs a start-up, taken
        # off as the time of a program that does nothing, started the same way.
        winrar="wine $WIN/rar.exe"
        nop="wine $WIN/bench_nop.exe"
        "$NATIVE/bench_core" aside "archiver under Wine: bare listing, rar.exe vb / bsdtar -tf, start-up aside (1 GiB, 10,000 entries)" \
            "<= 1.5" "$ROUNDS" true "$winrar vb big.rar" "$nop" "bsdtar -tf big.rar"
        rm -f big.rar work.rar copy.rar
        # 3,000 tiny entries named lpk.dll, all outside the size window: the tool issues one d per
        # entry, and each finds nothing to delete.
        for i in $(seq -w 0 2999); do mkdir -p "t/f$i" && printf x >"t/f$i/lpk.dll"; done
        (cd t && printf '%s\n' f*/lpk.dll | xargs "$NATIVE/rar" a -idq ../tiny.rar)
        rm -rf t
        "$NATIVE/bench_core" aside "archiver under Wine: d of one of 3,000 lpk.dll entries outside the window" "-" \
            "$ROUNDS" true "{ $winrar d -sm30000 -sl48000 -@ -- tiny.rar 'f1500\\lpk.dll'; test \$? = 10; }" "$nop"
        rm -f tiny.rar
    )
fi

if section per-archive || section archives-in-process || section scan; then sample_archives; fi

if section per-archive; then
    echo "== 5: cost per archive of the archive check" >&2
    mkdir -p "$WORK/archives"
    wine "$WIN/bench_archives.exe" "$(winpath "$WORK/archives")" "$(winpath "$WORK/clean.rar")" \
        "$(winpath "$WORK/infected.rar")" "$ARCHIVES"
    "$NATIVE/bench_posix" archives "$WORK/native-archives" "$WORK/clean.rar" "$WORK/infected.rar" "$ARCHIVES"
    rm -rf "$WORK/archives" "$WORK/native-archives"
fi

if section archives-in-process; then
    many_archives_rows
    archive_rows
fi

if section scan; then
    echo "== 7: the scan end to end in the window, $SCAN_FILES files" >&2
    # Each measurement walks a fresh copy of its own (the scans delete what is planted): four a
    # round (bare walk, core, window, walk with children), copied natively before the rounds, untimed.
    "$NATIVE/bench_core" scantree "$WORK/scan-tree" "$SCAN_FILES" "$WORK/clean.rar" "$WORK/infected.rar"
    mkdir -p "$WORK/scan/work"
    for r in $(seq 0 $((SCAN_ROUNDS - 1))); do
        for kind in walk core scan placed; do cp -a "$WORK/scan-tree" "$WORK/scan/$kind-$r"; done
    done
    rm -rf "$WORK/scan-tree"
    sync
    wine "$WIN/bench_scan.exe" "$(winpath "$WORK/scan")" "$SCAN_FILES" "$SCAN_ROUNDS" "$SCAN_PARTS"
    rm -rf "$WORK/scan"
fi

if section log-pane; then
    echo "== 3: the log pane, $LOG_LINES lines, $LOG_ROUNDS rounds at each size" >&2
    wine "$WIN/bench_logpane.exe" "$LOG_LINES" "$LOG_ROUNDS" || true
fi
