#!/usr/bin/env bash
# The playbook deploy/ansible/quenrel.yml: a syntax check of the whole of it (the Windows play
# too, which needs WinRM hosts to run), then its Linux play run on this machine
# (ansible_connection=local, no SSH, no network) with the built quenrel-scan and rar, over a
# temporary tree with a case each; the JSON Lines it fetches, the exit code beside them, the
# tree after the run and how the play ended are checked.
#   test-ansible.sh QUENREL_SCAN RAR
set -euo pipefail
SCAN=$(realpath "$1")
RAR=$(realpath "$2")
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PLAYBOOK=$HERE/ansible/quenrel.yml
command -v ansible-playbook >/dev/null || { echo "FAIL: ansible-playbook not found (scripts/setup.sh installs it)"; exit 1; }

T=$(mktemp -d /tmp/quenrel-deploy-ansible.XXXXXX)
trap 'rm -rf "$T"' EXIT
# Ansible's own files in the tree, no configuration but the test's; UTF-8 whatever the locale.
export ANSIBLE_HOME=$T/ansible-home ANSIBLE_LOCAL_TEMP=$T/ansible-tmp ANSIBLE_REMOTE_TEMP=$T/ansible-remote
export ANSIBLE_CONFIG=$T/ansible.cfg ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 LC_ALL=C.UTF-8
: >"$ANSIBLE_CONFIG"
fail=0
bad() { echo "FAIL: $*"; fail=1; }

# The whole playbook, with the example inventory, so that both plays have hosts.
ansible-playbook --syntax-check -i "$HERE/ansible/inventory.example.ini" "$PLAYBOOK" >"$T/syntax.out" 2>&1 ||
    { cat "$T/syntax.out"; bad "the playbook's syntax"; }

# The share's name is one a shell would split or expand, were it not quoted.
SHARE="$T/the share's \$HOME"

# Runs the Linux play on this machine over $SHARE; extra variables as JSON in $1.
play() {
    rm -rf "$T/opt" "$T/log" "$T/results"
    python3 - "$T" "$SCAN" "$RAR" "$SHARE" "${1:-{\}}" >"$T/vars.json" <<'EOF'
import json, sys
t, scan, rar, share, extra = sys.argv[1:6]
v = {
    "quenrel_linux_hosts": "localhost",
    "quenrel_become": False,
    "ansible_python_interpreter": "/usr/bin/python3",
    "quenrel_scan_program": scan,
    "quenrel_rar_program": rar,
    "quenrel_linux_dir": t + "/opt/quenrel",
    "quenrel_log_dir": t + "/log",
    "quenrel_shares": [share],
    "quenrel_results_dir": t + "/results",
    # a lock of the test's own: it never waits for a real scan, nor a real one for it
    "quenrel_environment": {"QUENREL_SCAN_LOCK": t + "/lock"},
}
v.update(json.loads(extra))
json.dump(v, sys.stdout)
EOF
    ansible-playbook -i localhost, -c local "$PLAYBOOK" -e "@$T/vars.json" </dev/null >"$T/play.out" 2>&1 &
    play_pid=$!
    [ "${2:-}" = started ] && return
    play_status=0
    wait $play_pid || play_status=$?
}

# The fetched file: start first, end last with the exit code; the exit code file the same.
check_results() {
    local exit_code=$1 what=$2
    python3 - "$T/results/localhost.jsonl" "$exit_code" <<'EOF' || bad "$what: the fetched JSON Lines"
import json, sys
objects = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
assert objects[0]["type"] == "start", objects[0]
assert objects[-1]["type"] == "end", objects[-1]
assert objects[-1]["exit_code"] == int(sys.argv[2]), objects[-1]
EOF
    [ "$(cat "$T/results/localhost.exit" 2>/dev/null)" = "$exit_code" ] || bad "$what: localhost.exit is not $exit_code"
    grep -q "quenrel-scan exit code $exit_code" "$T/play.out" || bad "$what: the play does not tell the exit code"
}

planted() { mkdir -p "$1"; head -c "${2:-40000}" /dev/urandom >"$1/lpk.dll"; }

# A planted copy loose and one in an archive, beside a file that is no copy: both copies gone
# (exit code 1, no failure). The archive is cleaned by the rar the play put beside quenrel-scan:
# without it the scan would end before it starts (exit code 3).
mkdir -p "$SHARE/docs" "$T/archive"
planted "$SHARE/docs"
printf 'keep me\n' >"$SHARE/docs/readme.txt"
planted "$T/archive"
printf 'not planted\n' >"$T/archive/notes.txt"
(cd "$T/archive" && "$RAR" a "$SHARE/docs/old.rar" lpk.dll notes.txt >/dev/null)
play
[ "$play_status" = 0 ] || { cat "$T/play.out"; bad "clean: the play failed ($play_status)"; }
check_results 1 clean
[ ! -e "$SHARE/docs/lpk.dll" ] || bad "clean: the loose copy is still there"
[ "$(cat "$SHARE/docs/readme.txt")" = "keep me" ] || bad "clean: a file that is no copy changed"
entries=$(cd "$SHARE/docs" && "$RAR" vb old.rar | tr -d "\r")
grep -qx notes.txt <<<"$entries" && ! grep -qi 'lpk.dll' <<<"$entries" ||
    bad "clean: the archive holds: $entries"
[ -x "$T/opt/quenrel/quenrel-scan" ] && [ -x "$T/opt/quenrel/rar" ] || bad "clean: the programs were not copied"
[ "$(stat -c %a "$T/log")" = 700 ] || bad "clean: the log folder is not 0700"
grep -q '"type":"end"' "$T/log/scan.log" || bad "clean: scan.log has no run"

# Which exit codes fail the host: 4 (something no archive is not looked into) does by
# default, and not once quenrel_ok_codes names it; 3 (a share that is not there) does.
rm -rf "$SHARE"
mkdir -p "$SHARE"
head -c 5000 /dev/urandom >"$SHARE/x.rar"
play
[ "$play_status" != 0 ] || bad "exit code 4: the play did not fail"
grep -q 'quenrel-scan ended with exit code 4' "$T/play.out" || bad "exit code 4: no failure message"
check_results 4 "exit code 4"
play '{"quenrel_ok_codes": [0, 1, 2, 4]}'
[ "$play_status" = 0 ] || { cat "$T/play.out"; bad "exit code 4, named as no failure: the play failed"; }
check_results 4 "exit code 4 named as no failure"

play "{\"quenrel_shares\": [\"$T/none\"]}"
[ "$play_status" != 0 ] || bad "exit code 3: the play did not fail"
grep -q 'quenrel-scan ended with exit code 3' "$T/play.out" || bad "exit code 3: no failure message"
[ "$(cat "$T/results/localhost.exit" 2>/dev/null)" = 3 ] || bad "exit code 3: localhost.exit is not 3"
[ ! -s "$T/results/localhost.jsonl" ] || bad "exit code 3: objects from a run that scanned nothing"

# A scan that starts while another run holds the lock waits for it (--wait): the test holds
# the lock until the kernel shows the scan waiting for it, then lets go, and the play ends
# as a clean one does.
rm -rf "$SHARE"
planted "$SHARE"
exec 9>>"$T/lock"
flock 9
waiting="-> FLOCK .*:$(stat -c %i "$T/lock") "
play '{}' started
for _ in $(seq 1 1200); do
    grep -q -- "$waiting" /proc/locks && break
    kill -0 $play_pid 2>/dev/null || break
    sleep 0.1
done
grep -q -- "$waiting" /proc/locks || bad "wait: the scan did not wait for the run that holds the lock"
flock -u 9
exec 9>&-
play_status=0
wait $play_pid || play_status=$?
[ "$play_status" = 0 ] || { cat "$T/play.out"; bad "wait: the play failed ($play_status)"; }
[ ! -e "$SHARE/lpk.dll" ] || bad "wait: the scan that waited did not clean"

[ $fail = 0 ] && echo "deploy/ansible: all checks passed"
exit $fail
