#!/usr/bin/env bash
# The server's files in deploy/linux: the systemd units are verified, then the cron line's
# command and the service's ExecStart are each run as they are written, with only the
# installed paths moved into a temporary tree, under `env -i` with the environment cron or
# systemd gives them, over shares with a case each; the service's in a sandbox made as its
# unit asks (see sandboxed below). What each leaves (the day's JSON Lines, scan.log, what cron
# would mail, whether systemd would call the run a success) is checked.
#   test-linux.sh QUENREL_SCAN RAR
set -euo pipefail
SCAN=$(realpath "$1")
RAR=$(realpath "$2")
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
UNITS=$HERE/linux
# Not below /tmp, which the service's sandbox replaces by a private one.
T=$(mktemp -d /var/tmp/quenrel-deploy-linux.XXXXXX)
trap 'rm -rf "$T"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

# --- The units: systemd-analyze says nothing of a sound unit, and only warns of a wrong one.
if command -v systemd-analyze >/dev/null; then
    out=$(cd "$T" && systemd-analyze verify "$UNITS/quenrel-scan.service" "$UNITS/quenrel-scan.timer" 2>&1) ||
        bad "systemd-analyze verify failed"
    [ -z "$out" ] || bad "systemd-analyze verify: $out"
else
    echo "systemd-analyze not found: the units are only parsed"
    for unit in "$UNITS/quenrel-scan.service" "$UNITS/quenrel-scan.timer"; do
        awk '/^[ \t]*($|[#;])/ || /^\[[A-Za-z]+\]$/ || /^[A-Za-z]+=/ {next} {print FILENAME ":" NR ": " $0; bad=1}
             END {exit bad}' "$unit" || bad "$unit does not parse"
    done
fi

# A unit's setting, the last one given (as systemd takes most of them).
setting() { sed -n "s/^$2=//p" "$UNITS/$1" | tail -n 1; }
[ "$(setting quenrel-scan.service Type)" = oneshot ] || bad "the service is not Type=oneshot"
[ "$(setting quenrel-scan.service EnvironmentFile)" = /etc/default/quenrel-scan ] || bad "EnvironmentFile"
[ -n "$(setting quenrel-scan.timer OnCalendar)" ] || bad "the timer has no OnCalendar"
success_codes=" 0 $(setting quenrel-scan.service SuccessExitStatus) "
# The log folder: made by systemd (LogsDirectory= below /var/log), with its mode.
[ "$(setting quenrel-scan.service LogsDirectoryMode)" = 0700 ] || bad "LogsDirectoryMode is not 0700"
# The places shares live in, writable in the sandbox.
read -ra read_write <<<"$(setting quenrel-scan.service ReadWritePaths)"
[ "${read_write[*]}" = "-/srv -/home" ] || bad "ReadWritePaths is '${read_write[*]}'"

# --- The two command lines, in the tree's paths.
moved() {
    sed -e "s|/opt/quenrel/quenrel-scan|$T/opt/quenrel-scan|g" -e "s|/etc/default/quenrel-scan|$T/default|g" \
        -e "s|/var/log/quenrel|$T/log|g" -e "s|/run/quenrel-scan.lock|$T/lock|g"
}
mkdir -p "$T/opt"
cp "$SCAN" "$T/opt/quenrel-scan"
cp "$RAR" "$T/opt/rar"

# cron: NAME=value lines are the job's environment; in the job, \% is a %, and a bare % would
# end the command there.
[ "$(grep -cE '^[0-9*]' "$UNITS/quenrel.cron")" = 1 ] || bad "the cron file has not one job"
job=$(grep -E '^[0-9*]' "$UNITS/quenrel.cron")
read -r _ _ _ _ _ cron_user cron_command <<<"$job"
[ "$cron_user" = root ] || bad "the cron job runs as '$cron_user'"
case ${cron_command//\\%/} in *%*) bad "a % in the cron command is not escaped" ;; esac
cron_command=$(printf '%s' "${cron_command//\\%/%}" | moved)
mapfile -t cron_env < <(grep -E '^[A-Z_]+=' "$UNITS/quenrel.cron")
printf '%s\n' "${cron_env[@]}" | grep -q '^PATH=' || bad "the cron file sets no PATH"

# systemd: the ExecStart words as systemd splits them (as a shell would, for these), $$ for $
# and %% for %, with nothing else left for systemd to expand.
exec_start=$(setting quenrel-scan.service ExecStart)
[ -z "$(printf '%s' "$exec_start" | sed 's/\$\$//g; s/%%//g' | grep -E '\$|%')" ] ||
    bad "ExecStart has a variable or specifier of systemd's: $exec_start"
exec_start=$(printf '%s' "$exec_start" | sed 's/\$\$/$/g; s/%%/%/g' | moved)
mapfile -t service_argv < <(python3 -c 'import shlex, sys; print("\n".join(shlex.split(sys.argv[1])))' "$exec_start")
service_path=PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

# The environment file, as systemd reads it (NAME="value", quotes dropped) and as sh sources it.
grep -q '^SHARES="[^"]*"$' "$UNITS/quenrel-scan.default" || bad "quenrel-scan.default sets no SHARES=\"...\""
write_default() { sed "s|^SHARES=.*|SHARES=\"$1\"|" "$UNITS/quenrel-scan.default" >"$T/default"; }

# Each runs its command over the shares in $T/default, into $T/log: cron_status and
# cron_mail (what cron would mail), service_status.
day=$(date +%Y-%m-%d)
run_cron() {
    cron_status=0
    cron_mail=$(env -i "${cron_env[@]}" HOME="$T" LOGNAME=root QUENREL_SCAN_LOCK="$T/lock" \
        /bin/sh -c "$cron_command" 2>&1) || cron_status=$?
}
# The service's sandbox, as far as a mount namespace makes it: ProtectSystem=strict (every
# mount read-only but /proc, /sys and /dev), PrivateTmp=yes (a /tmp of its own; /var/tmp, which
# holds the tree, is left as it is), ReadWritePaths= (the test's shares stand for /srv and
# /home), LogsDirectory= (the log folder), NoNewPrivileges=yes; and before it the unit's
# ExecStartPre, outside it. Each of those only when the unit asks for it.
setting_is() { [ "$(setting quenrel-scan.service "$1")" = "$2" ]; }
sandboxed() {
    local writable=("$T/s")
    setting_is LogsDirectory quenrel && writable+=("$T/log")
    local private_tmp=no; setting_is PrivateTmp yes && private_tmp=yes
    local strict=no; setting_is ProtectSystem strict && strict=yes
    local nnp=(); setting_is NoNewPrivileges yes && nnp=(setpriv --no-new-privs)
    unshare -m --propagation private /bin/sh -s -- "$strict" "$private_tmp" "${#writable[@]}" "${writable[@]}" \
        "${nnp[@]}" "$@" <<'EOF'
set -e
strict=$1 private_tmp=$2 n=$3
shift 3
if [ "$strict" = yes ]; then
    awk '{print $5}' /proc/self/mountinfo | grep -vE '^/(proc|sys|dev)(/|$)' | sort -u |
        while read -r mount_point; do mount -o remount,bind,ro "$mount_point" 2>/dev/null || true; done
    for place in / /etc /run /var/tmp; do
        if touch "$place/.quenrel-sandbox" 2>/dev/null; then
            rm -f "$place/.quenrel-sandbox"
            echo "sandbox: $place stays writable" >&2
            exit 99
        fi
    done
fi
[ "$private_tmp" = yes ] && mount -t tmpfs -o mode=1777 quenrel-private-tmp /tmp
while [ "$n" -gt 0 ]; do
    mount --bind "$1" "$1"
    mount -o remount,bind,rw "$1"
    shift
    n=$((n - 1))
done
exec "$@"
EOF
}
if ! unshare -m true 2>/dev/null; then
    echo "no mount namespace here: the service's command runs without its sandbox"
    sandboxed() { "$@"; }
fi
exec_start_pre=$(setting quenrel-scan.service ExecStartPre | moved)
[ "$exec_start_pre" = "+/usr/bin/touch $T/lock" ] || echo "note: ExecStartPre is '$exec_start_pre'"
run_service() {
    # What systemd does before the command: the log folder, ExecStartPre ("+": unsandboxed).
    if setting_is LogsDirectory quenrel; then
        mkdir -p "$T/log"
        chmod "$(setting quenrel-scan.service LogsDirectoryMode)" "$T/log"
    fi
    case $exec_start_pre in +*) ${exec_start_pre#+} ;; ?*) sandboxed ${exec_start_pre} ;; esac
    service_status=0
    (set -a; . "$T/default"; set +a
     sandboxed env -i "$service_path" SHARES="$SHARES" QUENREL_SCAN_LOCK="$T/lock" "${service_argv[@]}") \
        >"$T/service.out" 2>&1 || service_status=$?
}

# The day's file: the run's objects, start first and end last with the exit code; scan.log
# the same lines. A run that scanned nothing (3) writes no object.
check_logs() {
    local exit_code=$1 what=$2
    if [ "$exit_code" = 3 ]; then
        [ ! -s "$T/log/scan-$day.jsonl" ] || bad "$what: objects for a run that scanned nothing"
        return
    fi
    python3 - "$T/log/scan-$day.jsonl" "$T/log/scan.log" "$exit_code" <<'EOF' || bad "$what: the JSON Lines"
import json, sys
day, log, code = sys.argv[1], sys.argv[2], int(sys.argv[3])
lines = open(day, encoding="utf-8").read().splitlines()
objects = [json.loads(line) for line in lines]
assert objects[0]["type"] == "start", objects[0]
assert objects[-1]["type"] == "end", objects[-1]
assert objects[-1]["exit_code"] == code, objects[-1]
assert open(log, encoding="utf-8").read().splitlines() == lines, "scan.log differs from the day's file"
EOF
}

planted() { mkdir -p "$1"; head -c "${2:-40000}" /dev/urandom >"$1/lpk.dll"; }
# An archive holding a planted copy beside a file that is none.
archived() {
    rm -rf "$T/a" && planted "$T/a" && printf 'notes\n' >"$T/a/notes.txt"
    (cd "$T/a" && "$RAR" a "$1" lpk.dll notes.txt >/dev/null)
}
entries() { (cd "$(dirname "$1")" && "$RAR" vb "$(basename "$1")" | tr -d '\r'); }

# Case table: the tree, the shares, the exit code.
#   a planted copy: deleted (1); a copy outside the size window: left on purpose (2);
#   something that is no archive: not looked into (4); a share that is not there, or a glob
#   (never expanded): nothing scanned (3); two shares: both scanned (1).
for case in planted small notarchive missing glob two; do
    rm -rf "$T/s" "$T/s.orig"
    mkdir -p "$T/s"
    case $case in
    planted)    planted "$T/s/one/sub"; archived "$T/s/one/old.rar"; shares="$T/s/one"; want=1 ;;
    small)      planted "$T/s/one" 20000; shares="$T/s/one"; want=2 ;;
    notarchive) mkdir -p "$T/s/one"; head -c 5000 /dev/urandom >"$T/s/one/x.rar"; shares="$T/s/one"; want=4 ;;
    missing)    shares="$T/s/none"; want=3 ;;
    glob)       planted "$T/s/one"; shares="$T/s/o*"; want=3 ;;
    two)        planted "$T/s/one"; planted "$T/s/two"; shares="$T/s/one $T/s/two"; want=1 ;;
    esac
    write_default "$shares"
    mv "$T/s" "$T/s.orig"
    # Once for the cron line, once for the service, each over the tree as it was made.
    for who in cron service; do
        # /run is emptied at each start: no lock file before the first run.
        rm -rf "$T/s" "$T/log" "$T/lock"
        cp -a "$T/s.orig" "$T/s"
        run_$who
        if [ $who = cron ]; then
            # cron mails output: only a run that needs attention makes any.
            if [ "$want" -ge 3 ]; then
                grep -q "exit code $want" <<<"$cron_mail" || bad "$case: cron would mail '$cron_mail'"
            else
                [ -z "$cron_mail" ] || bad "$case: cron would mail '$cron_mail'"
            fi
        else
            [ "$service_status" = "$want" ] ||
                { cat "$T/service.out"; bad "$case: the service's command ended with $service_status, not $want"; }
            # systemd: success is 0 and SuccessExitStatus; 3 and 4 are to show as failed.
            case $success_codes in *" $want "*) ok=yes ;; *) ok=no ;; esac
            case $want in
            0|1|2) [ $ok = yes ] || bad "$case: systemd would call exit code $want a failure" ;;
            *) [ $ok = no ] || bad "$case: systemd would call exit code $want a success" ;;
            esac
        fi
        check_logs "$want" "$case ($who)"
        [ "$(stat -c %a "$T/log")" = 700 ] || bad "$case ($who): the log folder is not 0700"
        case $case in
        planted)
            [ ! -e "$T/s/one/sub/lpk.dll" ] || bad "$case ($who): the copy is still there"
            [ "$(entries "$T/s/one/old.rar")" = notes.txt ] || bad "$case ($who): the archive holds $(entries "$T/s/one/old.rar")" ;;
        small|glob) [ -e "$T/s/one/lpk.dll" ] || bad "$case ($who): a copy that stays is gone" ;;
        two) [ ! -e "$T/s/one/lpk.dll" ] && [ ! -e "$T/s/two/lpk.dll" ] || bad "$case ($who): a share was not scanned" ;;
        esac
    done
done

# cron without the environment file: the shell's complaint is mailed, nothing is scanned.
rm -f "$T/default"
run_cron
grep -q default <<<"$cron_mail" || bad "no environment file: cron would mail '$cron_mail'"

# Runs one after the other are appended, to scan.log and to the day's file: none is lost, and
# the last run in the file is the last one (cron, the service, cron again: each after another).
rm -rf "$T/s" "$T/log"
planted "$T/s/one"
write_default "$T/s/one"
run_cron
run_service
run_cron
for file in scan.log "scan-$day.jsonl"; do
    python3 - "$T/log/$file" <<'EOF' || bad "$file does not hold every run, in order"
import json, sys
objects = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
assert [o["type"] for o in objects] == ["start", "copy_found", "copy_deleted", "end"] + ["start", "end"] * 2, objects
assert [o["exit_code"] for o in objects if o["type"] == "end"] == [1, 0, 0], objects
EOF
done

# A run that starts while another holds the lock waits for it (--wait), then scans: the
# test holds the lock, waits for the run's message that it waits, then lets go.
for who in cron service; do
    rm -rf "$T/s" "$T/log"
    planted "$T/s/one"
    write_default "$T/s/one"
    exec 9>>"$T/lock"
    flock 9
    run_$who &
    pid=$!
    case $who in cron) said=$T/log/scan.err ;; service) said=$T/service.out ;; esac
    for _ in $(seq 1 300); do
        grep -qs '等它结束后开始' "$said" && break
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
    done
    grep -qs '等它结束后开始' "$said" || bad "$who: a run while another holds the lock does not wait"
    flock -u 9
    exec 9>&-
    wait $pid || true
    [ ! -e "$T/s/one/lpk.dll" ] || bad "$who: the run that waited did not scan"
done

[ $fail = 0 ] && echo "deploy/linux: all checks passed"
exit $fail
