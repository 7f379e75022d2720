#!/usr/bin/env bash
# The demo as the README offers it: `scripts/demo` with the built programs, its shell
# fed the README's example commands on a pipe (the same shell a person gets on a
# terminal). Each must succeed: no red error block, the cluster master with its VIP, a
# password the API takes, a backup with its database dump and a restore of it.
# Needs root, like the sandbox.
set -uo pipefail

root=${KORVANE_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)}
bin=${KORVANE_BIN_DIR:-$root/build/bin}
# shellcheck source=../lib/check.sh
. "$root/tests/lib/check.sh"

if [ "$EUID" -ne 0 ]; then
  echo "demo_test: must run as root (the sandbox creates namespaces and mounts)" >&2
  exit 1
fi

work=$(mktemp -d /tmp/korvane-demo-test.XXXXXX)
demo_pid=
cleanup() {
  exec {feed}>&- 2>/dev/null
  if [ -n "$demo_pid" ]; then kill "$demo_pid" 2>/dev/null; wait "$demo_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
check_context=show_session
show_session() { printf -- '--- session:\n%s\n--- errors:\n%s\n' "$(visible <"$work/out")" "$(cat "$work/err")"; }

# wait_for SECONDS REGEX: polls the session's output until a line matches.
wait_for() {
  local tries=$(($1 * 10))
  until grep -Eq -- "$2" "$work/out"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

password=Demo-Passwort-43
mkfifo "$work/in"
KORVANE_DEMO_BIN_DIR=$bin "$root/scripts/demo" <"$work/in" >"$work/out" 2>"$work/err" &
demo_pid=$!
exec {feed}>"$work/in"
# The restore needs the archive's name, which the backup prints: the rest follows it.
printf '%s\n' "show system" "show ha" "diagnose ping 1.1.1.1" "diagnose nslookup one.one.one.one" \
  "set password admin" "$password" "$password" "execute backup config" j >&"$feed"
if wait_for 60 'Backup erstellt: '; then
  archive=$(grep -o '/var/backups/korvane/backup-[0-9-]*\.tar\.gz' "$work/out" | tail -1)
  printf '%s\n' "execute restore config $archive" j "show log system" exit >&"$feed"
else
  echo exit >&"$feed"
fi
exec {feed}>&-
tries=600
while kill -0 "$demo_pid" 2>/dev/null && [ "$tries" -gt 0 ]; do
  sleep 0.1
  tries=$((tries - 1))
done
if kill -0 "$demo_pid" 2>/dev/null; then
  status=124  # still running after a minute: the session hangs
else
  wait "$demo_pid"
  status=$?
  demo_pid=
fi
out=$(visible <"$work/out")

expect_eq "the demo's session ends well" 0 "$status"
expect_eq "no command failed: nothing on standard error" "" "$(cat "$work/err")"
expect_no_match "... and no red error block" '\\033\[31m' "$(grep -v '● ' <<<"$out")"

expect_match "show system: the cluster master" 'HA-Modus:\\033\[0m +\\033\[32mCluster Master  \(IP: 10\.99\.0\.2\)' "$out"
expect_match "show ha: keepalived runs" 'Keepalived:\\033\[0m +\\033\[32m● active' "$out"
expect_match "show ha: the master role" 'Rolle:\\033\[0m +\\033\[32mMASTER' "$out"
expect_match "show ha: the VIP is held" 'Aktive IPs:\\033\[0m +10\.99\.0\.2/24, 10\.99\.0\.10/24$' "$out"
expect_match "show ha: the API names the master" '^Cluster-Status: MASTER$' "$out"
expect_match "diagnose ping: answers" ' 0% packet loss' "$out"
expect_match "diagnose nslookup: the demo's resolver answers" '^1\.1\.1\.1$' "$out"
expect_match "set password: the API takes it" '✓ Passwort erfolgreich geändert' "$out"
expect_no_match "... and the password shows nowhere" "$password" "$out"
expect_match "backup: the database dump" 'PostgreSQL Dump\.\.\.\\033\[0m \\033\[32m✓' "$out"
expect_match "backup: the archive" '✓ Backup erstellt: /var/backups/korvane/backup-' "$out"
expect_match "restore: unpacked" '✓ Backup wiederhergestellt\.' "$out"
expect_match "show log system: a day of the journal" 'korvane-sandbox Keepalived_vrrp\[[0-9]+\]: \(VI_1\) Entering MASTER STATE' "$out"
expect_match "... and the password change the API noted" 'korvane-api\[[0-9]+\]: auth: password of user admin changed' "$out"
expect_no_match "... never an empty journal" '^-- No entries --$' "$out"
expect_match "... and the session's own entries, sent to journald's socket" \
  'korvane\[[0-9]+\]: Befehl ausgeführt: set password \(Benutzer root, Terminal -\)$' "$out"

exit "$failed"
