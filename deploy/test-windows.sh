#!/usr/bin/env bash
# The start-up script deploy/windows/quenrel-startup.cmd under Wine's cmd, in a Wine prefix of
# the test's own whose drives are all the test's: C: (the prefix's own, its links into the
# host's home removed) and S:, a network drive that stands for the share (bin\ with the built
# programs, results\). Cases: two runs (a copy on C: found and deleted, then none; the copy on
# the share left, since --local keeps the scan off network drives), the share not reachable,
# the results not writable, no local folder, and the local folder the script picks by itself
# on XP (no %ProgramData%) and later. Then schedule.cmd, with XP's version of Windows and a
# later one, its schtasks commands recorded by a stand-in found first on the PATH; and the
# Ansible playbook's scan command for Windows hosts, as its module gives it to cmd. Wine's cmd is not Windows's: where they differ ("||",
# "echo(", characters such as "&" or "!" in a value) the script keeps to what both do alike,
# and those characters are not tried here.
#   test-windows.sh QUENREL_CLI_EXE RAR_EXE FAKE_SCHTASKS_EXE
set -euo pipefail
CLI=$(realpath "$1")
RAR=$(realpath "$2")
FAKE_SCHTASKS=$(realpath "$3")
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SCRIPT=$HERE/windows/quenrel-startup.cmd
source "$HERE/../scripts/env.sh"
BASE=$WINEPREFIX
WORK=$(dirname "$CLI")/deploy-windows-work
export WINEPREFIX=$WORK/prefix
SHARE=$WORK/share
C=$WINEPREFIX/drive_c

cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
cleanup
fail=0
bad() { echo "FAIL: $*"; fail=1; }

# cmd needs CR LF: a checkout that turned them into LF breaks labels on Windows.
for script in "$SCRIPT" "$HERE/windows/schedule.cmd"; do
    [ "$(grep -c $'\r$' "$script")" = "$(wc -l <"$script")" ] || bad "$(basename "$script") does not end every line with CR LF"
done

mkdir -p "$WORK" "$SHARE/bin" "$SHARE/results"
# Other tests make and remove files in the shared prefix meanwhile (its Temp folder): a file
# that vanishes during the copy is no fault, a prefix without its registry is.
cp -a "$BASE" "$WINEPREFIX" 2>"$WORK/copy.err" || true
[ -f "$WINEPREFIX/system.reg" ] && [ -f "$WINEPREFIX/user.reg" ] || bad "the Wine prefix could not be copied: $(head -3 "$WORK/copy.err")"
rm -rf "$C/quenrel-sample" "$C"/users/*/Temp/*
rm -f "$WINEPREFIX"/dosdevices/*
ln -s ../drive_c "$WINEPREFIX/dosdevices/c:"
ln -s "$SHARE" "$WINEPREFIX/dosdevices/s:"
find "$C" -type l | while read -r link; do rm "$link"; mkdir "$link"; done
mkdir -p "$C/qtest"
cp "$SCRIPT" "$HERE/windows/schedule.cmd" "$C/qtest/"
mkdir -p "$C/fake"
cp "$FAKE_SCHTASKS" "$C/fake/schtasks.exe"
cp "$CLI" "$RAR" "$SHARE/bin/"
wine cmd /c exit </dev/null >/dev/null 2>&1
wine reg add 'HKLM\Software\Wine\Drives' /v 's:' /d network /f </dev/null >/dev/null 2>&1
wineserver -w
host=$(wine cmd /c 'echo %COMPUTERNAME%' </dev/null 2>/dev/null | tr -d '\r')

# Runs the script; its exit code in status. Settings come from the environment, as the script
# lets a machine-wide value override its own.
run() {
    status=0
    env "$@" QUENREL_SCAN_LOCK=quenrel-deploy-test QUENREL_RETRY_SECONDS=0 \
        wine cmd /c 'C:\qtest\quenrel-startup.cmd' </dev/null >"$WORK/run.out" 2>&1 || status=$?
}
planted() { mkdir -p "$1"; head -c 40000 /dev/urandom >"$1/lpk.dll"; }
home_win='C:\Documents and Settings\All Users (test)\Quenrel'
home=$C'/Documents and Settings/All Users (test)/Quenrel'

# The results of the runs so far on the share: each run start to end, in order, with the exit
# codes given; the exit code file holds the last one.
check_results() {
    python3 - "$SHARE/results/$host.jsonl" "$@" <<'EOF' || bad "the results on the share: $*"
import json, sys
objects = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
runs, run = [], []
for o in objects:
    run.append(o)
    if o["type"] == "end":
        runs.append(run)
        run = []
assert not run, "a run without its end"
assert [r[0]["type"] for r in runs] == ["start"] * len(runs), runs
assert [r[-1]["exit_code"] for r in runs] == [int(c) for c in sys.argv[2:]], runs
EOF
    [ "$(tr -d '\r\n' <"$SHARE/results/$host.exit" 2>/dev/null)" = "${*: -1}" ] || bad "$host.exit is not ${*: -1}"
}

# Two runs: the first deletes the copy on C: (exit code 1), the second finds none (0); both
# are appended to the share's file, whose copy is never touched (a network drive).
planted "$C/planted"
planted "$SHARE"
for want in 1 0; do
    run QUENREL_SHARE='S:' QUENREL_HOME="$home_win" QUENREL_TRIES=1
    [ "$status" = "$want" ] || { cat "$WORK/run.out"; bad "run: exit code $status, not $want"; }
done
check_results 1 0
[ ! -e "$C/planted/lpk.dll" ] || bad "the copy on C: is still there"
[ -e "$SHARE/lpk.dll" ] || bad "the copy on the network drive was touched"
cmp -s "$home/quenrel-cli.exe" "$CLI" && cmp -s "$home/rar.exe" "$RAR" || bad "the programs were not copied"
[ "$(grep -c '"type":"start"' "$home/scan.log")" = 2 ] || bad "scan.log does not hold both runs"
grep -q '"exit_code":0' "$home/last-run.jsonl" && ! grep -q '"exit_code":1' "$home/last-run.jsonl" ||
    bad "last-run.jsonl is not the last run"
ls -d "$home"/run-* >/dev/null 2>&1 && bad "a run's folder was left"
[ "$(grep -c 'results appended' "$home/quenrel-startup.log")" = 2 ] || bad "the local log: $(cat "$home/quenrel-startup.log")"

# The share not reachable: tried as often as asked, a line a try, nothing scanned (10).
planted "$C/planted"
run QUENREL_SHARE='S:\gone' QUENREL_HOME="$home_win" QUENREL_TRIES=3
[ "$status" = 10 ] || bad "unreachable: exit code $status, not 10"
[ "$(grep -c 'share not reachable' "$home/quenrel-startup.log")" = 3 ] || bad "unreachable: not one line a try"
grep -q 'try 3 of 3' "$home/quenrel-startup.log" && tail -n 1 "$home/quenrel-startup.log" | grep -q 'exit code 10' ||
    bad "unreachable: the local log: $(tail -n 4 "$home/quenrel-startup.log")"
[ -e "$C/planted/lpk.dll" ] || bad "unreachable: a scan ran"

# The results not writable (no results folder): scanned, 12, the scan's code in the local log.
mkdir -p "$WORK/noresults/bin"
cp "$CLI" "$RAR" "$WORK/noresults/bin/"
ln -s "$WORK/noresults" "$WINEPREFIX/dosdevices/t:"
run QUENREL_SHARE='T:' QUENREL_HOME="$home_win" QUENREL_TRIES=1
[ "$status" = 12 ] || bad "no results folder: exit code $status, not 12"
[ ! -e "$C/planted/lpk.dll" ] || bad "no results folder: the scan did not run"
tail -n 1 "$home/quenrel-startup.log" | grep -q "exit code 12; the scan's was 1" ||
    bad "no results folder: the local log: $(tail -n 2 "$home/quenrel-startup.log")"
grep -q '"exit_code":1' "$home/last-run.jsonl" || bad "no results folder: the run's output was not kept"

# No local folder (its parent is a file): 11, said on standard error.
run QUENREL_SHARE='S:' QUENREL_HOME='C:\qtest\quenrel-startup.cmd\Quenrel' QUENREL_TRIES=1
[ "$status" = 11 ] || bad "no local folder: exit code $status, not 11"
grep -q 'cannot write to the local folder' "$WORK/run.out" || bad "no local folder: $(cat "$WORK/run.out")"

# The local folder picked by the script: %ProgramData%\Quenrel, and on XP, which has no
# %ProgramData%, %ALLUSERSPROFILE%\Quenrel. A wrapper sets them as each system has them.
for system in vista xp; do
    case $system in
    vista) vars='set "ProgramData=C:\ProgramData"' ; want=$C/ProgramData/Quenrel ;;
    xp)    vars='set "ProgramData="' ; want=$C'/Documents and Settings/All Users/Quenrel' ;;
    esac
    printf '@echo off\r\nset "ALLUSERSPROFILE=C:\\Documents and Settings\\All Users"\r\n%s\r\nset "QUENREL_HOME="\r\ncall C:\\qtest\\quenrel-startup.cmd\r\n' \
        "$vars" >"$C/qtest/as-$system.cmd"
    rm -rf "$C/ProgramData/Quenrel" "$C/Documents and Settings/All Users/Quenrel"
    status=0
    env QUENREL_SCAN_LOCK=quenrel-deploy-test QUENREL_SHARE='S:' QUENREL_TRIES=1 \
        wine cmd /c "C:\\qtest\\as-$system.cmd" </dev/null >"$WORK/run.out" 2>&1 || status=$?
    [ "$status" = 0 ] || bad "$system: exit code $status"
    [ -s "$want/quenrel-startup.log" ] && [ -e "$want/quenrel-cli.exe" ] || bad "$system: nothing in $want"
done

# The playbook's Windows scan: its win_shell command given to cmd as the module gives it
# ("cmd.exe /c COMMAND") in the folder of its chdir, the programs there; its output is the
# run's JSON Lines, as they are.
play_dir=$C/ansible-quenrel
mkdir -p "$play_dir"
cp "$CLI" "$play_dir/quenrel-cli.exe"
cp "$RAR" "$play_dir/rar.exe"
planted "$C/planted"
# Debian's python3, whose yaml module comes with the ansible package.
command=$(/usr/bin/python3 - "$HERE/ansible/quenrel.yml" <<'EOF'
import sys, yaml
play = yaml.safe_load(open(sys.argv[1]))[0]
task = next(t for t in play["tasks"] if "ansible.windows.win_shell" in t)
assert task["args"] == {"executable": "cmd", "chdir": "{{ quenrel_windows_dir }}"}, task["args"]
print(task["ansible.windows.win_shell"])
EOF
) || bad "the playbook has no win_shell task of the form tested"
status=0
(cd "$play_dir" && QUENREL_SCAN_LOCK=quenrel-deploy-test wine cmd /c "$command" </dev/null >"$WORK/run.out" 2>&1) ||
    status=$?
[ "$status" = 1 ] || { cat "$WORK/run.out"; bad "the playbook's scan: exit code $status, not 1"; }
python3 - "$play_dir/ansible-run.jsonl" <<'EOF' || bad "the playbook's scan: its JSON Lines"
import json, sys
data = open(sys.argv[1], "rb").read()
objects = [json.loads(line) for line in data.decode("utf-8").splitlines()]
assert objects[0]["type"] == "start" and objects[-1]["type"] == "end", objects
assert objects[-1]["exit_code"] == 1 and objects[0]["options"]["local"] is True, objects
EOF
[ ! -e "$C/planted/lpk.dll" ] || bad "the playbook's scan: the copy on C: is still there"
grep -q '"type":"start"' "$play_dir/scan.log" || bad "the playbook's scan: no scan.log in its folder"

# schedule.cmd: the task runs the local copy of the script, named so that it needs no quotes,
# as SYSTEM, daily at the time set; XP's form deletes the task first and gives seconds, the
# later one replaces it with /f. The commands as schtasks would split them, tab-separated.
for version in win7 winxp; do
    case $version in
    win7)  want=$'/create\t/tn\tQuenrel\t/tr\tTASKRUN\t/sc\tdaily\t/st\t12:30\t/ru\tSystem\t/f' ;;
    winxp) want=$'/delete\t/tn\tQuenrel\t/f\n/create\t/tn\tQuenrel\t/tr\tTASKRUN\t/sc\tdaily\t/st\t12:30:00\t/ru\tSystem' ;;
    esac
    wine reg add 'HKCU\Software\Wine' /v Version /d $version /f </dev/null >/dev/null 2>&1
    rm -f "$C/fake/schtasks.log" "$home/quenrel-startup.cmd"
    status=0
    env WINEPATH='C:\fake' QUENREL_TEST_SCHTASKS_LOG='C:\fake\schtasks.log' QUENREL_HOME="$home_win" \
        wine cmd /c 'C:\qtest\schedule.cmd' </dev/null >"$WORK/run.out" 2>&1 || status=$?
    [ "$status" = 0 ] || { cat "$WORK/run.out"; bad "schedule ($version): exit code $status"; }
    got=$(tr -d '\r' <"$C/fake/schtasks.log" 2>/dev/null)
    taskrun=$(sed -n 's/.*\/tr\t\([^\t]*\)\t.*/\1/p' <<<"$got")
    [ "$got" = "${want//TASKRUN/$taskrun}" ] || bad "schedule ($version): schtasks got: $got"
    case $taskrun in *' '*|*'"'*|'') bad "schedule ($version): the task's command is '$taskrun'" ;; esac
    cmp -s "$home/quenrel-startup.cmd" "$SCRIPT" || bad "schedule ($version): the script was not copied"
    rm -f "$C/fake/named.cmd"
    wine cmd /c copy /b "$taskrun" 'C:\fake\named.cmd' </dev/null >/dev/null 2>&1 || true
    cmp -s "$C/fake/named.cmd" "$SCRIPT" || bad "schedule ($version): the task's command '$taskrun' is not the script"
done
wine reg delete 'HKCU\Software\Wine' /v Version /f </dev/null >/dev/null 2>&1 || true

[ $fail = 0 ] && echo "deploy/windows: all checks passed"
exit $fail
