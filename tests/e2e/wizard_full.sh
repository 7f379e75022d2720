#!/usr/bin/env bash
# One whole korvane-setup run on an 80x40 tmux terminal inside the appliance sandbox,
# from the welcome screen to the result, then the files it left on the sandbox's disk.
#   scripts/sandbox -- bash tests/e2e/wizard_full.sh BIN_DIR standalone|master|failure
# standalone: static addressing, no cluster. master: static addressing, cluster master.
# failure: as standalone, but hostnamectl fails during the apply.
# Exits non-zero at the first check that fails, showing the pane.
set -uo pipefail

bin=${1:?usage: wizard_full.sh BIN_DIR standalone|master|failure}
run=${2:?usage: wizard_full.sh BIN_DIR standalone|master|failure}
setup=$bin/korvane-setup
[ -n "${KORVANE_SANDBOX:-}" ] || { echo "wizard_full.sh: run inside scripts/sandbox" >&2; exit 2; }
[ -x "$setup" ] || { echo "wizard_full.sh: no $setup" >&2; exit 2; }
case $run in standalone | master | failure) ;; *) echo "wizard_full.sh: unknown run $run" >&2; exit 2 ;; esac

state=$KORVANE_SANDBOX_STATE
address=${KORVANE_SANDBOX_ADDRESS:-10.99.0.2/24}
gateway=${KORVANE_SANDBOX_GATEWAY:-10.99.0.1}
hostname=waf-$run
password='Sehr-geheim-2024!'
vip=10.99.0.100/24
peer=10.99.0.3
vrrp='sMb-012x'  # mode keys, all of which must reach the field
work=$(mktemp -d /tmp/korvane-wizard-full.XXXXXX)
socket=korvane-wizard-full-$$
tmx() { tmux -L "$socket" "$@"; }
listener=
trap 'tmx kill-server 2>/dev/null; [ -z "$listener" ] || kill "$listener"; rm -rf "$work"' EXIT
pane_target=w
# shellcheck source=tmux_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"
step_prefix="$run: "
step() { pane_step "$@"; }
# wait_status WANT: the program has ended, with status WANT, within ten seconds.
wait_status() {
  local i
  for ((i = 0; i < 100; i++)); do
    [ -s "$work/status" ] && break
    sleep 0.1
  done
  [ "$(cat "$work/status" 2>/dev/null)" = "$1" ]
}
# not_in_file TEXT FILE: the file does not contain TEXT.
not_in_file() { ! grep -qF -- "$1" "$2"; }
# mtime PATH: modification time with nanoseconds.
mtime() { stat -c %.9Y "$1"; }
newer_or_same() { [ "$(printf '%s\n%s\n' "$1" "$2" | sort -g | tail -n1)" = "$1" ]; }

# journal_has TEXT: a datagram to the journal held TEXT (the listener may lag a little).
journal_has() {
  local i
  for ((i = 0; i < 20; i++)); do
    grep -qaF -- "$1" "$work/journal" && return 0
    sleep 0.1
  done
  return 1
}
# journal_checks RESULT: the apply's entries, and neither password in any datagram.
journal_checks() {
  step "the journal got the apply's start" journal_has "KORVANE_HOSTNAME=$hostname"
  step "and its end" journal_has "KORVANE_RESULT=$1"
  step "on the wizard's terminal" journal_has "KORVANE_TTY=/dev/pts/"
  step "the admin password is in no datagram" not_in_file "$password" "$work/journal"
  step "the VRRP password is in no datagram" not_in_file "$vrrp" "$work/journal"
}

# A stand-in for journald's socket (the sandbox's /run is its own): every datagram the
# wizard sends, appended to one file.
mkdir -p /run/systemd/journal
python3 -c '
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind("/run/systemd/journal/socket")
with open(sys.argv[1], "ab", buffering=0) as out:
    while True:
        out.write(s.recv(1 << 20))' "$work/journal" &
listener=$!
for ((i = 0; i < 50; i++)); do [ -S /run/systemd/journal/socket ] && break; sleep 0.1; done

# A fresh appliance: no state of an earlier setup, the application unit known.
rm -rf /etc/korvane /etc/keepalived
rm -f /etc/netplan/*.yaml
: >"$state/calls.log"
rm -rf "$state/fail" && mkdir -p "$state/fail"

# 40 rows: the result screen of a successful run (fourteen log lines and the next
# steps) is taller than 24.
TERM=xterm-256color tmx new-session -d -s w -x 80 -y 40 \
  "$setup; echo \$? >$work/status.tmp; mv $work/status.tmp $work/status; sleep 600"
tmx set-option -t w status off >/dev/null

# ---- Welcome and host name -----------------------------------------------------------
step "the welcome screen" wait_for 'Willkommen beim Korvane OS Setup'
keys Enter
step "the hostname screen" wait_for 'Schritt 1 / 5'
type_text "$hostname"
keys Enter

# ---- Network: static addressing on the sandbox's own address ----------------------
step "the network screen offers eth0" wait_for '› eth0'
step "in DHCP mode" wait_for '◉  DHCP \(automatisch\)'
keys d
step "d switches to static" wait_for '◉  Statisch'
type_text "$address"
keys Tab
type_text "$gateway"
keys Tab
type_text 1.1.1.1
keys Tab
type_text 9.9.9.9
step "the fields hold what was typed" wait_for "> 9\.9\.9\.9"
keys Enter
step "the connectivity test reports the gateway" wait_for '✓ Gateway erreichbar' 40
step "and the internet" wait_for '✓ Internet verfügbar'
keys Enter

# ---- Password ----------------------------------------------------------------------
step "the password screen" wait_for 'Schritt 3 / 5'
type_text "$password"
step "a 17-byte password reads strong" wait_for '✓ Stark'
step "the password is masked" not_on_pane "$password"
keys Tab
type_text "$password"
keys Enter

# ---- High availability ---------------------------------------------------------------
step "the HA screen" wait_for 'Schritt 4 / 5'
if [ "$run" = master ]; then
  keys 1
  step "1 chooses the cluster master with its fields" wait_for 'Virtual IP \(CIDR\):'
  type_text "$vip"
  keys Tab
  type_text "$peer"
  keys Tab
  type_text "$vrrp"
  step "digits and mode letters reach the fields" wait_for "> $peer"
  step "the mode stayed master" wait_for '◉  Cluster Master'
fi
keys Enter

# ---- Summary -----------------------------------------------------------------------
step "the summary" wait_for 'Schritt 5 / 5'
step "the summary names the host" wait_for "Hostname: +$hostname +│"
step "the summary names the static network" wait_for "Netzwerk: +eth0  ${address//./\\.}  GW: ${gateway//./\\.} +│"
step "the summary names the DNS servers" wait_for 'DNS: +1\.1\.1\.1  9\.9\.9\.9 +│'
step "the summary masks the password byte by byte" wait_for "Admin-Passwort: +$(printf '•%.0s' {1..17}) +│"
if [ "$run" = master ]; then
  step "the summary names the cluster" wait_for "HA-Modus: +Cluster Master  \\(VIP: ${vip//./\\.}\\) +│"
else
  step "the summary says standalone" wait_for 'HA-Modus: +Standalone +│'
fi
[ "$run" = failure ] && printf 'Failed to set static hostname: Access denied\n' >"$state/fail/hostnamectl"
keys Enter

# ---- Result --------------------------------------------------------------------------
if [ "$run" = failure ]; then
  step "the error title" wait_for '✗ Fehler beim Anwenden der Konfiguration' 60
  step "the error text" wait_for 'Hostname: .*Access denied'
  step "the log up to the failed step" wait_for "^ *│ +Setze Hostname: $hostname +│"
  step "nothing after the failed step" not_on_pane 'Konfiguriere Netzwerk'
  step "no next steps" not_on_pane 'Nächste Schritte'
  step "the hint" wait_for 'Enter: Beenden'
  keys Enter
  step "Enter ends the program with status 0" wait_status 0
  step "no setup flag was written" test ! -e /etc/korvane/.setup-complete
  step "no password file was written" test ! -e /etc/korvane/.initial-admin-password
  journal_checks failed
  exit 0
fi
step "the success title" wait_for '✓ Konfiguration erfolgreich angewendet!' 60
step "the last log line" wait_for '✓ Setup abgeschlossen'
step "the GUI address is the static one" wait_for "2\. Öffne die GUI: https://${address%/*}:3000"
keys Enter
step "Enter ends the program with status 0" wait_status 0

# ---- The files on the sandbox's disk ------------------------------------------------
step "the host name is set" test "$(hostname)" = "$hostname"
step "/etc/hostname holds it" test "$(cat /etc/hostname)" = "$hostname"
step "the netplan file is root's alone" test "$(stat -c %a /etc/netplan/01-korvane.yaml)" = 600
step "the netplan file holds the address" grep -q -- "- $address" /etc/netplan/01-korvane.yaml
step "the netplan file holds the gateway" grep -q -- "via: $gateway" /etc/netplan/01-korvane.yaml
step "the real netplan generate accepts it" netplan generate --root-dir /
hash_file=/etc/korvane/.initial-admin-password
step "the password file is root's alone" test "$(stat -c %a "$hash_file")" = 600
printf '%s' "$password" >"$work/pw"
step "the hash verifies with python3-bcrypt" test "$(/usr/bin/python3 -c '
import bcrypt, sys
print(bcrypt.checkpw(open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()))' "$work/pw" "$hash_file")" = True
step "the hash is bcrypt 2a with cost 10" grep -Eq '^\$2a\$10\$.{53}$' "$hash_file"
step "the password is nowhere in the call log" not_in_file "$password" "$state/calls.log"
if [ "$run" = master ]; then
  step "the role file names the master" grep -qx 'HA_ROLE=master' /etc/korvane/ha.conf
  step "the role file names the peer" grep -qx "HA_PEER_IPS=$peer" /etc/korvane/ha.conf
  step "keepalived starts as master" grep -q 'state MASTER' /etc/keepalived/keepalived.conf
  step "keepalived holds the VIP" grep -q -- "${vip%/*}/${vip#*/}" /etc/keepalived/keepalived.conf
  step "keepalived holds the VRRP password" grep -q -- "auth_pass $vrrp" /etc/keepalived/keepalived.conf
  step "keepalived was enabled and restarted" grep -qx 'systemctl restart keepalived' "$state/calls.log"
else
  step "no role file without a cluster" test ! -e /etc/korvane/ha.conf
fi
step "the application was enabled" grep -qx 'systemctl enable korvane-app.service' "$state/calls.log"
step "and started" grep -qx 'systemctl start korvane-app.service' "$state/calls.log"
flag=/etc/korvane/.setup-complete
step "the setup flag exists" test -f "$flag"
for file in /etc/hostname /etc/hosts /etc/netplan/01-korvane.yaml "$hash_file" \
  $([ "$run" = master ] && echo /etc/korvane/ha.conf /etc/keepalived/keepalived.conf); do
  step "the flag is written after $file" newer_or_same "$(mtime "$flag")" "$(mtime "$file")"
done
journal_checks ok
exit 0
