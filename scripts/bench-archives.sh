# Sourced by scripts/bench.sh: the console programs' archive rows. Each starts the programs
# as built (bench_programs, never linked with them), so the same rows measure whichever way a
# build reads archives; QUENREL_BENCH_OPTIONS (OPTIONS) goes to every run of theirs here.
# Needs NATIVE, WIN, WORK, ROUNDS, OPTIONS, WITH and winpath from bench.sh, and the sample
# archives in WORK (sample_archives).

# The peer: Debian's clamscan with a database of one line, the MD5 of the planted copy.
# Given -d, it loads that file and nothing else (no default database, no freshclam); the limits
# are lifted so that no file or archive is passed over for its size or count.
clamscan_peer() {
    CLAM_DB=$WORK/planted.hdb
    printf '%s:%s:Bench.Planted\n' "$(md5sum <"$WORK/stage/lpk.dll" | cut -d' ' -f1)" \
        "$(stat -c %s "$WORK/stage/lpk.dll")" >"$CLAM_DB"
    CLAMSCAN=(clamscan --no-summary --infected -r -d "$CLAM_DB" --scan-archive=yes --max-files=0
              --max-filesize=0 --max-scansize=0 --max-recursion=64 --max-dir-recursion=64
              --alert-exceeds-max=yes)
    # It must find the planted copy with that one signature: exit 1, "Known viruses: 1".
    local out code=0
    out=$(clamscan -d "$CLAM_DB" "$WORK/stage/lpk.dll") || code=$?
    if [ "$code" != 1 ] || ! grep -qx 'Known viruses: 1' <<<"$out" || ! grep -q 'FOUND$' <<<"$out"; then
        echo "bench: clamscan did not load its one signature or did not find the planted copy (exit $code)" >&2
        printf '%s\n' "$out" >&2
        return 1
    fi
    # Whether it opens RAR archives at all: Debian's libclamav does only with libclamunrar.
    code=0
    clamscan --no-summary -d "$CLAM_DB" "$WORK/infected.rar" >/dev/null || code=$?
    case $code in
    1) CLAM_RAR="clamscan unpacks RAR" ;;
    0) CLAM_RAR="clamscan reads each archive as one file: no unrar in its libclamav" ;;
    *) echo "bench: clamscan exit $code on infected.rar" >&2; return 1 ;;
    esac
}

# One archive holding 50 planted entries, scanned for real: how many times the archiver is
# asked to rewrite it. The program starts the archiver it finds beside itself first, then in
# PATH: a copy of it beside a wrapper named rar that logs each command and runs the real one.
rewrites_row() {
    local dir=$WORK/rewrites
    mkdir -p "$dir/stage" "$dir/wrapped" "$dir/scan"
    (
        cd "$dir/stage"
        echo keep >keep.txt
        for i in $(seq -w 0 49); do
            mkdir "dir$i"
            head -c 40000 /dev/zero | tr '\0' M >"dir$i/lpk.dll"
        done
        "$NATIVE/rar" a -idq ../scan/planted.rar keep.txt dir*/lpk.dll
    )
    cp "$NATIVE/quenrel-scan" "$dir/wrapped/"
    cat >"$dir/wrapped/rar" <<EOF
#!/bin/sh
# The command is the first argument that is not a switch.
for a in "\$@"; do
    case \$a in -*) ;; *) printf '%s\n' "\$a" >>'$dir/commands'; break ;; esac
done
exec '$NATIVE/rar' "\$@"
EOF
    chmod +x "$dir/wrapped/rar"
    : >"$dir/commands"
    local code=0
    PATH="$dir/wrapped:$PATH" "$dir/wrapped/quenrel-scan" "${OPTIONS[@]}" "$dir/scan" >"$dir/log" 2>/dev/null || code=$?
    local runs deletes cleaned left kept
    runs=$(wc -l <"$dir/commands")
    deletes=$(grep -cix d "$dir/commands" || true)
    cleaned=$(grep -c '^已清理:' "$dir/log" || true)
    # The listing's lines end in CR LF.
    "$NATIVE/rar" vb "$dir/scan/planted.rar" | tr -d '\r' >"$dir/left"
    left=$(grep -ci 'lpk\.dll$' "$dir/left" || true)
    kept=$(grep -cx 'keep.txt' "$dir/left" || true)
    if [ "$deletes" = 0 ] || [ "$left" != 0 ] || [ "$kept" != 1 ] || [ "$code" != 1 ]; then
        echo "bench: the archive of 50 planted entries: $deletes rar d, $left of 50 left, keep.txt $kept, exit $code" >&2
        return 1
    fi
    printf '| %s | %s | %s |\n' "archives: rewrites of one archive holding 50 planted entries, quenrel-scan (native$WITH)" \
        "$deletes rar d ($runs archiver runs in all; $cleaned 已清理 lines, none of the 50 left, the other entry kept; exit $code)" "1"
    rm -rf "$dir"
}

# --report's would-be deletions against a real run's, on loose copies and archived entries of
# sizes inside the window (30000 < size < 48000) and outside it, its bounds included.
deletions_row() {
    local dir=$WORK/sizes inside="30001 39999 40000 47999" outside="20000 30000 48000 60000"
    mkdir -p "$dir/tree"
    (
        cd "$dir/tree"
        local s
        for s in $inside $outside; do
            mkdir -p "loose/s$s" "../stage/s$s"
            head -c "$s" /dev/zero | tr '\0' M >"loose/s$s/lpk.dll"
            head -c "$s" /dev/zero | tr '\0' M >"../stage/s$s/lpk.dll"
        done
        echo readme >../stage/readme.txt
        # Archives of entries inside the window only, outside only, and both.
        (cd ../stage && "$NATIVE/rar" a -idq ../tree/inside.rar readme.txt $(printf 's%s/lpk.dll ' $inside))
        (cd ../stage && "$NATIVE/rar" a -idq ../tree/outside.rar readme.txt $(printf 's%s/lpk.dll ' $outside))
        (cd ../stage && "$NATIVE/rar" a -idq ../tree/mixed.rar readme.txt $(printf 's%s/lpk.dll ' $inside $outside))
    )
    cp -a "$dir/tree" "$dir/real"
    local reportCode=0 realCode=0
    "$NATIVE/quenrel-scan" "${OPTIONS[@]}" --report "$dir/tree" >"$dir/report.log" 2>/dev/null || reportCode=$?
    "$NATIVE/quenrel-scan" "${OPTIONS[@]}" "$dir/real" >"$dir/real.log" 2>/dev/null || realCode=$?
    local wouldLoose wouldArchived loose archived
    wouldLoose=$(grep -c '^未删除（仅报告）：' "$dir/report.log" || true)
    wouldArchived=$(grep -c '^未清理（仅报告）:' "$dir/report.log" || true)
    loose=$(grep -c '^删除：' "$dir/real.log" || true)
    archived=$(grep -c '^已清理:' "$dir/real.log" || true)
    # 4 loose copies inside the window, and 4 entries inside it in each of two archives.
    local expected=12
    if [ $((loose + archived)) != "$expected" ] || [ "$reportCode" != 2 ] || [ "$realCode" != 2 ]; then
        echo "bench: sizes: $loose + $archived deleted of $expected inside the window (exit $realCode; --report exit $reportCode)" >&2
        return 1
    fi
    printf '| %s | %s | %s |\n' \
        "archives: --report's would-be deletions / a real run's, quenrel-scan, 8 loose copies and 16 archived entries, half in the size window (native$WITH)" \
        "$(awk -v a=$((wouldLoose + wouldArchived)) -v b=$((loose + archived)) 'BEGIN {printf "%.2f", a / b}') ($wouldLoose + $wouldArchived lines against $loose + $archived)" \
        "1.00"
    rm -rf "$dir"
}

archive_rows() {
    echo "== archives: the console programs' archive reading" >&2
    clamscan_peer
    local clean=$WORK/clean.rar planted=$WORK/infected.rar

    echo "== archives: 1,000 small clean archives against clamscan" >&2
    "$NATIVE/bench_posix" many "$WORK/thousand" "$clean" "$clean" 1000 100
    "$NATIVE/bench_programs" pair "archives: quenrel-scan --report / clamscan, 1,000 small clean archives (native$WITH; $CLAM_RAR)" \
        "<= 0.15" "$ROUNDS" 0 0 "$NATIVE/quenrel-scan" "${OPTIONS[@]}" --report "$WORK/thousand" \
        :vs: "${CLAMSCAN[@]}" "$WORK/thousand"
    rm -rf "$WORK/thousand"

    echo "== archives: the walk's 100,000-file tree against clamscan" >&2
    # Its 500 .rar files are empty: no archive, so the program reports each as not read (exit 4).
    "$NATIVE/bench_core" tree "$WORK/walk-tree" 100000
    "$NATIVE/bench_programs" pair "archives: quenrel-scan --report / clamscan, the walk's tree of 100,000 files, 500 of them empty .rar (native$WITH)" \
        "<= 0.15" "$ROUNDS" 4 0 "$NATIVE/quenrel-scan" "${OPTIONS[@]}" --report "$WORK/walk-tree" \
        :vs: "${CLAMSCAN[@]}" "$WORK/walk-tree"
    rm -rf "$WORK/walk-tree"

    echo "== archives: quenrel-cli.exe --report under Wine, with and without archives to read" >&2
    "$NATIVE/bench_programs" archivetree "$WORK/wine-rar" 10000 300 3 "$clean" "$planted" .rar
    "$NATIVE/bench_programs" archivetree "$WORK/wine-rax" 10000 300 3 "$clean" "$planted" .rax
    # Its listing file goes into the current folder: the work folder's.
    (cd "$WORK" && "$NATIVE/bench_programs" pair \
        "archives under Wine: quenrel-cli.exe --report, 10,000 files with 300 small archives (3 planted) / the same tree with them named .rax (Wine$WITH)" \
        "<= 1.5" "$ROUNDS" 2 0 wine "$WIN/quenrel-cli.exe" "${OPTIONS[@]}" --report "$(winpath "$WORK/wine-rar")" \
        :vs: wine "$WIN/quenrel-cli.exe" "${OPTIONS[@]}" --report "$(winpath "$WORK/wine-rax")")
    rm -rf "$WORK/wine-rar" "$WORK/wine-rax"

    echo "== archives: rewrites of one archive, and --report against a real run" >&2
    rewrites_row
    deletions_row
}
