#!/usr/bin/env bash
# A backup and restore round trip through the whole shell with a database dump of
# 200 MiB, and the refusal of an 8 MB archive whose first header claims 8 GiB: wall
# time and peak RSS of each run, inside the appliance sandbox (root).
#   bench/restore_large.sh [BIN_DIR]      BIN_DIR defaults to build/bin
# Compare two builds by running it once for each.
set -euo pipefail

# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

runs=${KORVANE_BENCH_RUNS:-3}
mkdir -p /etc/korvane /etc/keepalived /etc/netplan /opt/korvane
printf 'HA_ROLE=master\nHA_LOCAL_IP=10.99.0.2\nHA_PEER_IPS=10.99.0.3\n' >/etc/korvane/ha.conf
: >/etc/korvane/.setup-complete
printf 'vrrp_instance VI_1 {\n    state MASTER\n}\n' >/etc/keepalived/keepalived.conf
printf 'network:\n  version: 2\n' >/etc/netplan/01-korvane.yaml
chmod 600 /etc/korvane/ha.conf /etc/keepalived/keepalived.conf /etc/netplan/01-korvane.yaml
printf 'POSTGRES_PASSWORD=geheim\n' >/opt/korvane/.env

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 200 MiB of numbered rows, as pg_dump writes them; the docker stand-in prints it.
mkdir -p "$KORVANE_SANDBOX_STATE/docker"
awk 'BEGIN { for (i = 0; ; i++) printf "INSERT INTO domains VALUES (%d, '\''host-%d.example.com'\'', now());\n", i, i }' |
  head -c $((200 << 20)) >"$KORVANE_SANDBOX_STATE/docker/pg_dump" || true

# One run: "name: seconds s, peak KB"; the output must hold `want`.
measure() {
  local name=$1 input=$2 want=$3
  /usr/bin/time -f '%e %M' -o "$work/time" "$korvane" <"$input" >"$work/out" 2>&1 || true
  if ! grep -qF -- "$want" "$work/out"; then
    sed 's/\x1b\[[0-9;]*m//g' "$work/out" | tail -5 >&2
    echo "restore_large.sh: $name: no '$want'" >&2
  fi
  read -r seconds peak <"$work/time"
  printf '%-28s %6.2f s  %7d KB peak RSS\n' "$name" "$seconds" "$peak"
}

printf 'execute backup config\nj\nexit\n' >"$work/backup-input"
for _ in $(seq "$runs"); do
  rm -rf /var/backups/korvane
  measure "backup, 200 MiB dump" "$work/backup-input" "Backup erstellt"
done
archives=(/var/backups/korvane/backup-*.tar.gz)
archive=${archives[0]}
[ -f "$archive" ] || { echo "restore_large.sh: no archive" >&2; exit 1; }
printf '%-28s %s\n' "archive" "$(stat -c %s "$archive") bytes"

printf 'execute restore config %s\nj\nexit\n' "$archive" >"$work/restore-input"
for _ in $(seq "$runs"); do
  measure "restore, 200 MiB dump" "$work/restore-input" "Backup wiederhergestellt"
  rm -f /tmp/korvane-db-*.sql
done

# 8 GiB of zeros behind one header, as concatenated gzip members of 8 MiB each.
python3 -I - "$work/hostile.tar.gz" <<'EOF'
import gzip, sys, tarfile
info = tarfile.TarInfo("etc/korvane/huge")
info.size = 8 << 30
chunk = gzip.compress(bytes(8 << 20), 9)
with open(sys.argv[1], "wb") as f:
    f.write(gzip.compress(info.tobuf(tarfile.PAX_FORMAT), 1))
    for _ in range(1024):
        f.write(chunk)
EOF
printf '%-28s %s\n' "hostile archive" "$(stat -c %s "$work/hostile.tar.gz") bytes"
printf 'execute restore config %s\nj\nexit\n' "$work/hostile.tar.gz" >"$work/hostile-input"
for _ in $(seq "$runs"); do
  measure "8 GiB header refused" "$work/hostile-input" "größer als 16 MiB"
done
