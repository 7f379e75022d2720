#!/usr/bin/env bash
# korvane-setup with a console's TERM (linux on a VT, vt220 on a serial line), as the
# first-boot unit starts it, on a tmux terminal inside the appliance sandbox (best without
# a gateway, so the connectivity test's spinner runs for seconds): the radio marks differ
# and swap, the spinner turns, and no symbol the console fonts lack reaches the screen.
#   scripts/sandbox --no-gateway -- bash tests/e2e/wizard_console.sh BIN_DIR [TERM]
set -uo pipefail
export LC_ALL=C.UTF-8

bin=${1:?usage: wizard_console.sh BIN_DIR [TERM]}
term=${2:-linux}
setup=$bin/korvane-setup
[ -n "${KORVANE_SANDBOX:-}" ] || { echo "wizard_console.sh: run inside scripts/sandbox" >&2; exit 2; }
[ -x "$setup" ] || { echo "wizard_console.sh: no $setup" >&2; exit 2; }

socket=korvane-wizard-console-$$
tmx() { tmux -L "$socket" "$@"; }
trap 'tmx kill-server 2>/dev/null' EXIT
pane_target=w
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"
step() { pane_step "$@"; }
# The symbols of the wizard that no console font draws, and the spinner's braille.
undrawable='[✓✗◉○●⚠╭╮╰╯›—–⬡\x{2800}-\x{28FF}]'
only_drawable() { ! grep -qP "$undrawable" <<<"$(pane)"; }

# mark_before TEXT: the last character before the blanks in front of TEXT on its line.
mark_before() {
  local line head
  line=$(grep -m1 -F -- "$1" <<<"$(pane)") || return 1
  head=${line%%"$1"*}
  head=${head%"${head##*[! ]}"}
  printf '%s' "${head: -1}"
}

rm -f /etc/netplan/*.yaml
TERM=xterm-256color tmx new-session -d -s w -x 80 -y 24 "TERM=$term $setup; sleep 600"
tmx set-option -t w status off >/dev/null

step "the welcome screen" wait_for 'Willkommen beim Korvane OS Setup'
step "the welcome screen draws only what the console has" only_drawable
keys Enter
step "the hostname screen" wait_for 'Schritt 1 / 5'
step "the box has square corners" wait_for '┌─+┐$'
type_text waf-01
keys Enter

step "the network screen" wait_for 'DHCP \(automatisch\)'
step "the chosen interface is marked with >" wait_for '│ +> eth0'
dhcp=$(mark_before 'DHCP (automatisch)')
static=$(mark_before 'Statisch')
step "the two radio marks differ (DHCP [$dhcp], static [$static])" test -n "$dhcp" -a -n "$static" -a "$dhcp" != "$static"
step "the network screen draws only what the console has" only_drawable
keys d
step "d switches to static" wait_for 'Adresse'
step "the marks swap" test "$(mark_before 'DHCP (automatisch)')" = "$static" -a "$(mark_before 'Statisch')" = "$dhcp"
keys d
step "d switches back to DHCP" wait_gone 'Adresse'
keys Enter

step "the connectivity test runs" wait_for 'Teste Konnektivität'
frames=()
for _ in 1 2 3; do
  frames+=("$(mark_before 'Teste Konnektivität...')")
  sleep 0.13
done
step "the spinner shows a drawable frame [${frames[*]}]" only_drawable
step "three frames in a row are not all the same [${frames[*]}]" \
  test "${frames[0]}" != "${frames[1]}" -o "${frames[1]}" != "${frames[2]}"
step "the test ends without a gateway" wait_for 'Gateway nicht erreichbar' 30
step "its failure mark is drawable" wait_for '│ +x Gateway nicht erreichbar'
step "the result screen draws only what the console has" only_drawable

# Without internet the operator may still go on, at 80x24 too; the summary says so.
step "W is offered under the way back" wait_for '^ *│ +W: Ohne Internet weiter +│ *$'
keys w
step "W goes on to the password step" wait_for 'Schritt 3 / 5'
type_text geheim-123
keys Tab
type_text geheim-123
keys Enter
step "the HA step" wait_for 'Schritt 4 / 5'
keys Enter
step "the summary" wait_for 'Schritt 5 / 5'
step "the summary says the test failed" wait_for 'Verbindungstest: +fehlgeschlagen: Gateway nicht erreichbar'
step "the summary draws only what the console has" only_drawable
exit 0
