#!/usr/bin/env bash
# A network change from afar under the real systemd, networkd and sshd: an SSH client in
# the gateway namespace changes the address that carries its own session, which dies;
# the transient timer puts the old address back within 125 s and a new login works.
# Then "j" keeps, "n" reverts at once, a SIGKILL of the shell reverts at the timeout,
# and the boot unit reverts a change left waiting.
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

lab_require_package
lab_boot --deb "$deb" --setup-done

key_dir=$(mktemp -d /tmp/korvane-lab-ssh.XXXXXX)
trap 'rm -rf "$key_dir"; lab_teardown' EXIT
ssh-keygen -q -t ed25519 -N '' -f "$key_dir/id" || { bad "ssh-keygen"; lab_finish; }

# The network as the wizard leaves it: address in file 01, route in file 02.
lab_sh "set -e
  mkdir -p /root/.ssh && chmod 700 /root/.ssh
  printf '%s\n' '$(cat "$key_dir/id.pub")' >/root/.ssh/authorized_keys
  rm -f /etc/netplan/50-lab.yaml
  printf 'network:\n  version: 2\n  ethernets:\n    eth0:\n      addresses:\n        - 10.99.0.2/24\n      dhcp4: false\n' >/etc/netplan/01-korvane.yaml
  printf 'network:\n  version: 2\n  ethernets:\n    eth0:\n      routes:\n        - to: default\n          via: 10.99.0.1\n' >/etc/netplan/02-korvane-gw.yaml
  chmod 600 /etc/netplan/0*.yaml
  netplan apply
  systemctl start ssh" >/dev/null 2>&1 || bad "lab prepared for SSH"

# ssh from the gateway namespace, which lives in the boot's mount namespace (nspawn's,
# whose process id changes with a reboot).
ssh_options=(-i "$key_dir/id" -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR
  -o ConnectTimeout=2 -o ServerAliveInterval=2 -o ServerAliveCountMax=2 -o BatchMode=yes)
# Sets `enter` to the words that run a command there.
gateway() { enter=(nsenter --target "$(cat "$lab_dir/nspawn.pid")" --mount -- nsenter --net="$lab_dir/netns/gateway"); }
ssh_lab() {
  local enter
  gateway
  "${enter[@]}" ssh "${ssh_options[@]}" root@10.99.0.2 "$@"
}
# ssh_shell SECONDS: korvane on a remote terminal, its keys from standard input.
ssh_shell() {
  local enter
  gateway
  timeout "$1" "${enter[@]}" ssh "${ssh_options[@]}" -tt root@10.99.0.2 korvane
}
wait_login() { # SECONDS: a fresh login works within that time
  local deadline=$((SECONDS + $1))
  while [ "$SECONDS" -lt "$deadline" ]; do
    if ssh_lab true 2>/dev/null; then return 0; fi
    sleep 0.5
  done
  return 1
}
address_of_eth0() { lab_sh "ip -4 -o addr show dev eth0 | awk '{print \$4}'" 2>/dev/null; }
entries() { lab_sh "journalctl -q --no-pager SYSLOG_IDENTIFIER=korvane -o json | grep -o '\"KORVANE_EVENT\":\"network-change-[a-z]*\"\\|\"KORVANE_REASON\":\"[a-z-]*\"' | tr '\\n' ' '"; }

if wait_login 30; then ok "SSH login from the gateway"; else bad "SSH login from the gateway"; lab_finish; fi

# ---- 1. The change cuts its own session; the timer brings the old address back ---------

# The clock starts with the "j" that makes the change.
started=$((SECONDS + 2))
{ printf 'set network eth0 address 10.99.0.50/24\n'; sleep 2; printf 'j\n'; sleep 150; } |
  ssh_shell 160 >"$key_dir/session1.log" 2>&1 &
session=$!
sleep 8
expect_eq "the new address is in place" 10.99.0.50/24 "$(address_of_eth0)"
if lab_sh 'systemctl is-active --quiet korvane-network-confirm.timer'; then ok "the revert timer is armed"; else bad "the revert timer is armed"; fi
if wait_login 125; then
  ok "a new login works after $((SECONDS - started)) s"
else
  bad "no login within 125 s"
fi
if [ $((SECONDS - started)) -le 125 ]; then ok "back within 125 s"; else bad "back after $((SECONDS - started)) s"; fi
expect_eq "the old address is back" 10.99.0.2/24 "$(address_of_eth0)"
kill "$session" 2>/dev/null; wait "$session" 2>/dev/null
log=$(entries)
case $log in
  *network-change-pending*network-change-reverted*) ok "journal: pending, then reverted ($log)" ;;
  *) bad "journal lacks pending and reverted: $log" ;;
esac

# ---- 2. "j" keeps, "n" reverts at once --------------------------------------------------

{ printf 'set network eth0 dns 9.9.9.9\n'; sleep 2; printf 'j\n'; sleep 4; printf 'j\n'; sleep 2; printf 'exit\n'; } |
  ssh_shell 60 >"$key_dir/keep.log" 2>&1
if grep -q '✓ Änderung behalten' "$key_dir/keep.log"; then ok "j keeps the change"; else bad "j keeps: $(cat "$key_dir/keep.log")"; fi
if lab_sh 'grep -q 9.9.9.9 /etc/netplan/03-korvane-dns.yaml && ! systemctl is-active --quiet korvane-network-confirm.timer'; then
  ok "kept: file 03 stays, the timer is gone"
else
  bad "kept: file 03 stays, the timer is gone"
fi
{ printf 'set network eth0 dns 8.8.8.8\n'; sleep 2; printf 'j\n'; sleep 4; printf 'n\n'; sleep 4; printf 'exit\n'; } |
  ssh_shell 60 >"$key_dir/decline.log" 2>&1
if grep -q 'Änderung zurückgenommen' "$key_dir/decline.log"; then ok "n reverts at once"; else bad "n reverts: $(cat "$key_dir/decline.log")"; fi
if lab_sh 'grep -q 9.9.9.9 /etc/netplan/03-korvane-dns.yaml'; then ok "declined: file 03 as before"; else bad "declined: file 03 as before"; fi

# ---- 3. A killed shell: the timer reverts at the timeout --------------------------------

started=$SECONDS
{ printf 'set network eth0 dns 1.1.1.1\n'; sleep 2; printf 'j\n'; sleep 60; } |
  ssh_shell 70 >"$key_dir/kill.log" 2>&1 &
session=$!
sleep 8
lab_sh 'pkill -KILL -x korvane' >/dev/null 2>&1
wait "$session" 2>/dev/null
deadline=$((SECONDS + 130))
while [ "$SECONDS" -lt "$deadline" ] && ! lab_sh 'grep -q 9.9.9.9 /etc/netplan/03-korvane-dns.yaml && [ ! -e /var/lib/korvane/network-change/pending ]' >/dev/null 2>&1; do
  sleep 1
done
if lab_sh '[ ! -e /var/lib/korvane/network-change/pending ] && grep -q 9.9.9.9 /etc/netplan/03-korvane-dns.yaml'; then
  ok "SIGKILL: reverted by the timer after $((SECONDS - started)) s"
else
  bad "SIGKILL: not reverted within 130 s"
fi
case $(entries) in
  *session-lost*) ok "journal: session-lost" ;;
  *) bad "journal lacks session-lost: $(entries)" ;;
esac

# ---- 4. A reboot inside the window: the boot unit reverts before the network starts ----

if lab_sh 'systemctl is-enabled --quiet korvane-network-revert.service'; then ok "boot unit enabled"; else bad "boot unit enabled"; fi
{ printf 'set network eth0 dns 1.0.0.1\n'; sleep 2; printf 'j\n'; sleep 60; } |
  ssh_shell 70 >"$key_dir/boot.log" 2>&1 &
session=$!
sleep 8
if lab_sh 'grep -q 1.0.0.1 /etc/netplan/03-korvane-dns.yaml && [ -e /var/lib/korvane/network-change/pending ]'; then
  ok "the change waits when the lab reboots"
else
  bad "the change waits when the lab reboots"
fi
lab_sh 'touch /run/korvane-before-reboot; systemctl reboot' >/dev/null 2>&1
wait "$session" 2>/dev/null
deadline=$((SECONDS + 90))
until lab_sh '[ ! -e /run/korvane-before-reboot ] && systemctl is-system-running | grep -qx -e running -e degraded' >/dev/null 2>&1; do
  if [ "$SECONDS" -ge "$deadline" ]; then bad "the lab came back from its reboot"; lab_finish; fi
  sleep 1
done
ok "the lab rebooted"
if lab_sh '[ ! -e /var/lib/korvane/network-change/pending ] && grep -q 9.9.9.9 /etc/netplan/03-korvane-dns.yaml && grep -q DNS=9.9.9.9 /run/systemd/network/10-netplan-eth0.network'; then
  ok "at boot: the old file is back and networkd got it"
else
  bad "the boot did not revert: $(lab_sh 'cat /etc/netplan/03-korvane-dns.yaml; ls /var/lib/korvane/network-change; systemctl status --no-pager korvane-network-revert.service' 2>&1)"
fi
if lab_sh 'systemctl show -p ActiveEnterTimestampMonotonic --value korvane-network-revert.service' >/dev/null &&
  [ "$(lab_sh 'systemctl show -p Result --value korvane-network-revert.service')" = success ]; then
  ok "boot unit ran successfully"
else
  bad "boot unit result: $(lab_sh 'systemctl status --no-pager korvane-network-revert.service' 2>&1)"
fi
# systemd's own clock: the revert ended before networkd started.
reverted_at=$(lab_sh 'systemctl show -p ExecMainExitTimestampMonotonic --value korvane-network-revert.service')
networkd_at=$(lab_sh 'systemctl show -p ExecMainStartTimestampMonotonic --value systemd-networkd.service')
if [ "${reverted_at:-0}" -gt 0 ] && [ "${networkd_at:-0}" -gt "${reverted_at:-0}" ]; then
  ok "reverted before networkd started ($reverted_at < $networkd_at µs)"
else
  bad "revert ended at $reverted_at µs, networkd started at $networkd_at µs"
fi
case $(entries) in
  *boot*) ok "journal: reverted at boot" ;;
  *) bad "journal lacks the boot revert: $(entries)" ;;
esac
if wait_login 30; then ok "SSH login after the reboot"; else bad "SSH login after the reboot"; fi

lab_finish
