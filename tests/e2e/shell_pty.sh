#!/usr/bin/env bash
# The korvane session on a pseudo-terminal, driven through a detached tmux inside the
# appliance sandbox: completion, Ctrl+R, Ctrl+C, Ctrl+D, exit and the start-up gate.
#   scripts/sandbox -- bash tests/e2e/shell_pty.sh BIN_DIR
# Exits non-zero when any check fails.
set -uo pipefail

bin=${1:?usage: shell_pty.sh BIN_DIR}
korvane=$bin/korvane
[ -n "${KORVANE_SANDBOX:-}" ] || { echo "shell_pty.sh: run inside scripts/sandbox" >&2; exit 2; }
[ -x "$korvane" ] || { echo "shell_pty.sh: no $korvane" >&2; exit 2; }

work=$(mktemp -d /tmp/korvane-pty.XXXXXX)
socket=korvane-pty-$$
tmx() { tmux -L "$socket" "$@"; }
trap 'tmx kill-server 2>/dev/null; rm -rf "$work"' EXIT

pane_target=k
pane_capture=(-J)
pane_timeout=10
pane_poll=0.05
# shellcheck source=tmux_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"
check_context=pane_framed

session_size=100x30
# shellcheck source=korvane_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/korvane_session.sh"

# words_between_prompts: the words printed between the first and the second prompt line.
words_after_first_prompt() {
  pane | awk '/^Korvane# /{n++; next} n==1{print}' | tr -s ' \n' '  ' | sed 's/^ //; s/ $//'
}

# ---- Completion --------------------------------------------------------------------
check_root_words() {
  start || return
  keys Tab Tab
  if wait_count '^Korvane# *$' 2; then
    local got
    got=$(words_after_first_prompt)
    if [ "$got" = "show set execute diagnose sh diag help exit quit ?" ]; then
      ok "Tab on an empty line offers the ten root words in order"
    else
      bad "root words: got [$got]"
    fi
  else
    bad "Tab Tab on an empty line listed nothing"
  fi
}

check_sh_words() {
  start || return
  keys 'sh ' Tab Tab
  if wait_count '^Korvane# sh *$' 2; then
    local got
    got=$(pane | awk '/^Korvane# sh /{n++; next} n==1{print}' | tr -s ' \n' '  ' | sed 's/^ //; s/ $//')
    if [ "$got" = "system network service ha" ]; then ok "\"sh \" offers system, network, service, ha"; else bad "sh: got [$got]"; fi
  else
    bad "Tab Tab after \"sh \" listed nothing"
  fi
  # A unique candidate is completed with its space; the keywords follow.
  keys C-u 'sh sys' Tab
  if wait_for '^Korvane# sh system $'; then ok "a single candidate completes with a space"; else bad "sh sys<Tab> did not complete"; fi
}

check_interfaces() {
  # Interfaces the shell must hide, next to one more it must offer (the sandbox's kernel
  # offers veth pairs and bridges; only the names matter).
  ip link add eth1 type veth peer name veth1 && ip link add dummy0 type veth peer name veth2 &&
    ip link add br-test type bridge && ip link add docker0 type bridge && ip link add virbr0 type bridge ||
    { bad "could not add test interfaces"; return; }
  start || return
  # The first Tab types the common prefix "eth", the next two list the candidates.
  keys 'set network ' Tab
  wait_for '^Korvane# set network eth *$' || { bad "Tab did not type the common prefix eth"; return; }
  keys Tab Tab
  if wait_count '^Korvane# set network eth *$' 2; then
    local got
    got=$(pane | awk '/^Korvane# set network /{n++; next} n==1{print}' | tr -s ' \n' '  ' | sed 's/^ //; s/ $//')
    if [ "$got" = "eth0 eth1" ]; then ok "\"set network \" offers the sandbox's interfaces"; else bad "set network: got [$got]"; fi
  else
    bad "Tab Tab after \"set network \" listed nothing"
  fi
  keys '1 ' Tab Tab
  if wait_for 'address +gateway +dns +dhcp +mtu'; then ok "an interface offers address, gateway, dns, dhcp, mtu"; else bad "no interface keywords"; fi
  keys C-u 'diagnose tcpdump ' Tab Tab
  if wait_for '^eth0 +eth1 +any +lo *$'; then ok "\"diagnose tcpdump \" offers the interfaces, any and lo"; else bad "tcpdump interfaces"; fi
  ip link del eth1; ip link del dummy0; ip link del br-test; ip link del docker0; ip link del virbr0
}

# ---- History search ----------------------------------------------------------------
check_reverse_search() {
  mkdir -p /var/log/korvane
  printf 'Show System\nset hostname web-01\nshow ha status\n' >/var/log/korvane/.shell_history
  start || return
  keys C-r
  type_text 'show sys'
  if wait_for "^\\(reverse-i-search\\)\`show sys': Show System *\$"; then
    ok "Ctrl+R finds \"Show System\" by typing \"show sys\""
  else
    bad "Ctrl+R did not find Show System"
    return
  fi
  keys Enter
  if wait_for 'Unbekannter Befehl: Show'; then ok "Enter runs the line found"; else bad "the found line did not run"; fi
  if wait_for '^Korvane# *$' && tail -n1 /var/log/korvane/.shell_history | grep -qx 'Show System'; then
    ok "the line found goes to the history file"
  else
    bad "history file: $(tail -n3 /var/log/korvane/.shell_history)"
  fi
  keys C-r
  type_text 'NOPE'
  if wait_for "^\\(failed reverse-i-search\\)\`NOPE': "; then ok "a search without a match says so"; else bad "failed search not shown"; fi
  keys C-g
  if wait_last_line '^Korvane# *$'; then ok "Ctrl+G leaves the search"; else bad "Ctrl+G did not leave the search"; fi
}

# A paste of 4000 keys into the search: the query stops at 256 bytes with the bell, the
# search stays at once responsive, and Backspace still shortens it.
check_reverse_search_paste() {
  mkdir -p /var/log/korvane
  local i
  for i in $(seq 1 499); do printf 'show log system %s with a longer tail of words\n' "$i"; done \
    >/var/log/korvane/.shell_history
  printf 'show ha status\n' >>/var/log/korvane/.shell_history
  start || return
  keys C-r
  local paste query
  paste=$(printf 'a%.0s' $(seq 1 4000))
  query=${paste:0:256}
  type_text "$paste"
  # The line shown is the last one the query matched; -J may drop the blank at a wrap.
  if wait_for "^\\(failed reverse-i-search\\)\`$query': ?show ha status *\$"; then
    ok "a 4000-key paste leaves a query of 256 bytes"
  else
    bad "the pasted query was not cut at 256 bytes: $(pane | grep -o 'reverse-i-search)`a*' | head -n1 | wc -c)"
    return
  fi
  keys BSpace
  if wait_for "^\\(failed reverse-i-search\\)\`${query:1}': ?show ha status *\$"; then ok "Backspace shortens the query"; else bad "Backspace after the paste"; fi
  keys C-g C-r
  type_text 'HA ST'
  if wait_for "^\\(reverse-i-search\\)\`HA ST': show ha status *\$"; then ok "the search works after the paste"; else bad "no match after the paste"; fi
  keys C-g
}

# Characters of two and three bytes: the query grows by whole characters, and each
# longer query is searched again (a lone first byte matches nothing).
check_reverse_search_characters() {
  mkdir -p /var/log/korvane
  printf 'set hostname café-01\nshow log Über\ndiagnose nslookup 東京.example\nshow ha status\n' \
    >/var/log/korvane/.shell_history
  start || return
  local query want
  while IFS='|' read -r query want; do
    keys C-r
    type_text "$query"
    if wait_for "^\\(reverse-i-search\\)\`$query': $want *\$"; then
      ok "Ctrl+R with \"$query\" finds \"$want\""
    else
      bad "Ctrl+R with \"$query\""
    fi
    keys C-g
    wait_last_line '^Korvane# *$' || bad "Ctrl+G after \"$query\""
  done <<'CASES'
é|set hostname café-01
afé-|set hostname café-01
ü|show log Über
ÜBER|show log Über
東|diagnose nslookup 東京.example
京.ex|diagnose nslookup 東京.example
CASES
  # Backspace takes back a whole character: "éx" fails, "é" finds again.
  keys C-r
  type_text 'éx'
  wait_for "^\\(failed reverse-i-search\\)\`éx': " || bad "\"éx\" did not fail"
  keys BSpace
  if wait_for "^\\(reverse-i-search\\)\`é': set hostname café-01 *\$"; then
    ok "Backspace removes a whole character"
  else
    bad "Backspace after \"éx\""
  fi
  keys C-g
}

# ---- The ? key -----------------------------------------------------------------------
# Where a keyword is expected, ? lists at once what may follow (or what begins with the
# word being typed) and draws the line again as it was; elsewhere it is typed.
check_question_key() {
  start || return
  local line row
  while IFS='|' read -r line row; do
    keys C-l
    type_text "$line"
    type_text '?'
    if wait_for "$row" && wait_last_line "^Korvane# ${line}\$"; then
      ok "? after \"$line\" lists at once and keeps the line"
    else
      bad "? after \"$line\""
    fi
    keys C-e C-u
  done <<'CASES'
show system |^  status +Systemstatus \(Version, Uptime, RAM, Disk\)$
sho sys |^  performance +CPU, RAM, Load, Top-Prozesse$
show sy|^  system +Status, Versionen, Leistung$
s|^  set +Einstellungen ändern$
execute reboot |^  <Enter> +System neu starten$
show xyz |unbekanntes show-Ziel: xyz
CASES
  # The cursor stays where it was: the next key types there.
  keys C-l
  type_text 'show sy'
  keys Left Left
  type_text '?'
  if wait_for '^  certificate +SSL-Zertifikat Ablaufdaten$' && wait_last_line '^Korvane# show sy$'; then
    type_text 'X'
    if wait_last_line '^Korvane# show Xsy$'; then ok "after ? the cursor is where it was"; else bad "cursor after ?"; fi
  else
    bad "? in the middle of the line"
  fi
  keys C-e C-u
  while IFS= read -r line; do
    keys C-l
    type_text "$line?"
    if wait_last_line "^Korvane# ${line}\\?\$"; then ok "? after \"$line\" is typed"; else bad "? after \"$line\" was not typed"; fi
    keys C-e C-u
  done <<'CASES'
diagnose ping 
set timezone Europe/
set hostname a
set network 
diagnose tcpdump eth0 'port 
show system status | include 
CASES
  # Typed where a value goes, ? + Enter still asks: a command's whole form.
  keys C-l
  type_text 'diagnose ping ?'
  keys Enter
  if wait_for '^  <host> \[count\] +ICMP Ping$' && wait_last_line '^Korvane# diagnose ping $'; then
    ok "? + Enter after diagnose ping shows <host> [count]"
  else
    bad "? + Enter after diagnose ping"
  fi
  keys C-e C-u
  # Tab reads the same walk: a prefix stands for its word.
  keys C-l
  type_text 'sho sys '
  keys Tab Tab
  if wait_for '^status +version +performance *$'; then ok "Tab after \"sho sys \" offers what show system offers"; else bad "Tab after prefixes"; fi
}

# ---- Ends of the session -----------------------------------------------------------
check_ctrl_c() {
  start || return
  type_text 'show sys'
  keys C-c
  local status
  status=$(wait_status)
  if [ "$status" = 0 ] && grep -q '^Korvane# show sys\^C$' <<<"$(pane)" && grep -q '^  Auf Wiedersehen\.$' <<<"$(pane)"; then
    ok "Ctrl+C echoes ^C, says goodbye and ends with status 0"
  else
    bad "Ctrl+C: status [$status]"
  fi
}

check_ctrl_d() {
  start || return
  keys C-d
  local status
  status=$(wait_status)
  if [ "$status" = 0 ] && grep -q '^Korvane# exit$' <<<"$(pane)" && grep -q '^  Auf Wiedersehen\.$' <<<"$(pane)"; then
    ok "Ctrl+D echoes exit, says goodbye and ends with status 0"
  else
    bad "Ctrl+D: status [$status]"
  fi
}

check_exit_now() {
  start || return
  keys 'exit now' Enter
  local status
  status=$(wait_status)
  if [ "$status" = 0 ] && ! grep -q 'Auf Wiedersehen' <<<"$(pane)"; then
    ok "exit now ends with status 0 and no goodbye"
  else
    bad "exit now: status [$status]"
  fi
}

check_ctrl_c_in_child() {
  start || return
  keys "diagnose ping $KORVANE_SANDBOX_GATEWAY 1000" Enter
  wait_for 'bytes from' || { bad "ping did not run"; return; }
  keys C-c
  if wait_for 'packet loss' && wait_last_line '^Korvane# *$'; then
    ok "Ctrl+C during an attached program ends only the program; the prompt returns"
  else
    bad "no prompt after Ctrl+C in ping"
    return
  fi
  keys 'exit' Enter
  local status
  status=$(wait_status)
  if [ "$status" = 0 ]; then ok "the session goes on after Ctrl+C in a program"; else bad "exit after ping: status [$status]"; fi
}

check_gate() {
  start --no-wait KORVANE_SHELL=0
  local status
  status=$(wait_status)
  if [ "$status" = 1 ] && grep -q '^Korvane Shell: Deaktiviert (KORVANE_SHELL=0)$' <<<"$(pane)"; then
    ok "KORVANE_SHELL=0 ends with status 1"
  else
    bad "gate: status [$status]"
  fi
}

check_root_words
check_sh_words
check_interfaces
check_reverse_search
check_reverse_search_paste
check_reverse_search_characters
check_question_key
check_ctrl_c
check_ctrl_d
check_exit_now
check_ctrl_c_in_child
check_gate
exit "$failed"
