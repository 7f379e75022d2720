#!/usr/bin/env bash
# `execute restore config` of a normal backup (the appliance's configuration, a few dozen
# files) through the whole shell, timed with hyperfine inside the appliance sandbox (root).
#   bench/restore.sh [BIN_DIR]      BIN_DIR defaults to build/bin
# Compare two builds by running it once for each.
set -euo pipefail

# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# A set-up cluster node: state files, keepalived, netplan, the application's two files,
# and a database dump of a few hundred kilobytes.
mkdir -p /etc/korvane /etc/keepalived /etc/netplan /opt/korvane
printf 'HA_ROLE=master\nHA_LOCAL_IP=10.99.0.2\nHA_PEER_IPS=10.99.0.3\n' >/etc/korvane/ha.conf
: >/etc/korvane/.setup-complete
printf 'Korvane OS 2.1\n' >/etc/korvane/os-version
for i in $(seq 1 20); do printf 'key%d=value%d\n' "$i" "$i" >"/etc/korvane/setting-$i.conf"; done
printf 'vrrp_instance VI_1 {\n    state MASTER\n    priority 200\n}\n' >/etc/keepalived/keepalived.conf
for f in 01-korvane 02-korvane-gw 03-korvane-dns; do
  printf 'network:\n  version: 2\n' >"/etc/netplan/$f.yaml"
done
chmod 600 /etc/korvane/ha.conf /etc/keepalived/keepalived.conf /etc/netplan/*.yaml
printf 'POSTGRES_PASSWORD=geheim\n' >/opt/korvane/.env
printf '1.4.2\n' >/opt/korvane/.version

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/stage/tmp"
for i in $(seq 1 4000); do printf "INSERT INTO domains VALUES (%d, 'host-%d.example.com');\n" "$i" "$i"; done \
  >"$work/stage/tmp/korvane-db-20261215-103000.sql"
# The archive as `execute backup` makes it: the dump from its staging root, the rest from /.
tar czf "$work/backup.tar.gz" -C "$work/stage" tmp/korvane-db-20261215-103000.sql \
  -C / etc/korvane etc/keepalived etc/netplan opt/korvane/.env opt/korvane/.version
printf 'execute restore config %s\nj\nexit\n' "$work/backup.tar.gz" >"$work/input"

# The restore must succeed, or the timing means nothing.
"$korvane" <"$work/input" >"$work/out" 2>&1
grep -q 'Backup wiederhergestellt' "$work/out" || { cat "$work/out" >&2; echo "restore.sh: restore failed" >&2; exit 1; }

export KORVANE_BIN=$korvane KORVANE_INPUT=$work/input
hyperfine --warmup 5 --min-runs 50 --style basic \
  -n restore "\"\$KORVANE_BIN\" <\"\$KORVANE_INPUT\" >/dev/null"
