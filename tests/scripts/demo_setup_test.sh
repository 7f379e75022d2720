#!/usr/bin/env bash
# `scripts/demo setup` as the README offers it, on an 80x40 tmux terminal: the wizard on
# a fresh demo appliance, set up as cluster master with a VIP on the sandbox's net, then
# the shell on its result. The appliance is the one `scripts/demo` opens: keepalived
# runs and holds the VIP, and the API names the master.
# Needs root (the sandbox) and tmux; runs detached, so no terminal of its own.
set -uo pipefail

root=${KORVANE_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)}
bin=${KORVANE_BIN_DIR:-$root/build/bin}
socket=korvane-demo-setup-$$
trap 'tmux -L "$socket" kill-server 2>/dev/null' EXIT

tmx() { tmux -L "$socket" "$@"; }
pane_target=demo
# shellcheck source=../e2e/tmux_lib.sh
source "$root/tests/e2e/tmux_lib.sh"
step() { pane_step "$@"; }

[ "$EUID" -eq 0 ] || { echo "demo_setup_test: must run as root (the sandbox needs it)" >&2; exit 1; }
command -v tmux >/dev/null || { echo "demo_setup_test: tmux is missing (scripts/install-deps installs it)" >&2; exit 1; }

password='Demo-Setup-2026!'
TERM=xterm-256color tmx new-session -d -s demo -x 80 -y 40 \
  "KORVANE_DEMO_BIN_DIR='$bin' '$root/scripts/demo' setup; echo DEMO-ENDED=\$?; sleep 600"
tmx set-option -t demo status off >/dev/null

step "the wizard on a fresh appliance" wait_for 'Willkommen beim Korvane OS Setup' 30
keys Enter
step "the hostname screen" wait_for 'Schritt 1 / 5'
type_text waf-demo
keys Enter
step "the network screen in DHCP mode" wait_for '◉  DHCP \(automatisch\)'
keys Enter
step "the connectivity test passes" wait_for '✓ Internet verfügbar' 40
keys Enter
step "the password screen" wait_for 'Schritt 3 / 5'
type_text "$password"
keys Tab
type_text "$password"
keys Enter
step "the HA screen" wait_for 'Schritt 4 / 5'
keys 1
step "the cluster master's fields" wait_for 'Virtual IP \(CIDR\):'
type_text 10.99.0.10/24
keys Tab
type_text 10.99.0.3
keys Tab
type_text vrrpdemo
step "the fields hold what was typed" wait_for '> vrrpdemo|> •+'
keys Enter
step "the summary names the cluster" wait_for 'HA-Modus: +Cluster Master  \(VIP: 10\.99\.0\.10/24\)'
keys Enter
step "the setup succeeds" wait_for '✓ Konfiguration erfolgreich angewendet!' 60
keys Enter

step "the shell opens on the result" wait_for "Tippe 'help' für verfügbare Befehle" 15
# keepalived takes the VIP a few seconds after its start (nopreempt): ask until it has.
shows_master() {
  keys C-l
  keys "show ha" Enter
  wait_for '^Cluster-Status: MASTER$' 3
}
step "show ha: the API names the master" pane_wait 30 shows_master
step "show ha: keepalived runs" wait_for 'Keepalived: +● active'
step "show ha: the master role" wait_for 'Rolle: +MASTER'
step "show ha: the VIP is held" wait_for 'Aktive IPs: +10\.99\.0\.2/24, 10\.99\.0\.10/24'
keys "show system" Enter
step "show system: the cluster master" wait_for 'HA-Modus: +Cluster Master  \(IP: 10\.99\.0\.2\)'
keys C-l
keys "show log system 12" Enter
step "show log system: the wizard's entries in the journal" wait_for 'korvane-setup\[[0-9]+\]: '
# Lines wider than the pane keep the pager open.
if wait_for '\(END\)$' 3; then keys q; fi
keys "exit" Enter
step "the demo ends well" wait_for '^DEMO-ENDED=0$'

exit "$failed"
