#!/usr/bin/env bash
# Long output of the korvane session through less on an 80x24 pseudo-terminal (tmux)
# inside the appliance sandbox: the first screen and q, output that fits, "?" with the
# line given back, Ctrl+C, the pager's refused commands, a view that outlives its
# pager, filtered output and Tab after "|", and the terminals and sessions that get no
# pager.
#   scripts/sandbox -- bash tests/e2e/shell_pager.sh BIN_DIR
# Exits non-zero when any check fails.
set -uo pipefail

bin=${1:?usage: shell_pager.sh BIN_DIR}
korvane=$bin/korvane
[ -n "${KORVANE_SANDBOX:-}" ] || { echo "shell_pager.sh: run inside scripts/sandbox" >&2; exit 2; }
[ -x "$korvane" ] || { echo "shell_pager.sh: no $korvane" >&2; exit 2; }
command -v less >/dev/null || { echo "shell_pager.sh: less is not installed" >&2; exit 2; }

work=$(mktemp -d /tmp/korvane-pager.XXXXXX)
socket=korvane-pager-$$
tmx() { tmux -L "$socket" "$@"; }
trap 'tmx kill-server 2>/dev/null; rm -rf "$work"' EXIT

pane_target=k
pane_capture=(-J)
pane_timeout=10
pane_poll=0.05
# shellcheck source=tmux_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"
check_context=pane_framed

# less's prompt with LESS=M while it shows the first screen of a pipe.
first_screen='^lines 1-23'

session_size=80x24
# shellcheck source=korvane_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/korvane_session.sh"

# ---- The first screen, then q --------------------------------------------------------
check_help_pages() {
  start || return
  keys help Enter
  if wait_last_line "$first_screen" && not_on_pane 'Shell beenden' && not_on_pane '^Korvane# *$'; then
    ok "help stops after the first screen of 80x24"
  else
    bad "help did not stop at the first screen"
    return
  fi
  keys Space
  if wait_for 'Ctrl\+R: Suche' && on_pane 'exit +Shell beenden'; then ok "Space shows the rest of the reference"; else bad "Space"; fi
  keys q
  if wait_last_line '^Korvane# *$'; then ok "q returns to the prompt"; else bad "q did not return to the prompt"; fi
}

# ---- Output that fits: no key -------------------------------------------------------
check_short_output() {
  start || return
  keys 'show network ?' Enter
  if wait_last_line '^Korvane# show network $' && on_pane '^  interfaces  Netzwerk-Interfaces mit IPs$' &&
    not_on_pane '^lines '; then
    ok "show network ? lists the next words without a key and gives the line back without the ?"
  else
    bad "show network ?"
    return
  fi
  keys arp Enter
  if wait_for '^ARP Tabelle$' && wait_last_line '^Korvane# *$'; then
    ok "the line given back runs when finished"
  else
    bad "show network arp after the ?"
  fi
  keys 'help set network eth0' Enter
  if wait_for '^  address <ip/pfx>  IP-Adresse setzen$' && wait_last_line '^Korvane# *$'; then
    ok "help with a path lists the same way and needs no key"
  else
    bad "help set network"
  fi
}

# ---- Ctrl+C in the pager -------------------------------------------------------------
check_ctrl_c() {
  start || return
  keys '?' Enter
  wait_last_line "$first_screen" || { bad "? did not page"; return; }
  keys C-c
  if wait_last_line '^Korvane# *$' && not_on_pane 'Auf Wiedersehen'; then
    ok "Ctrl+C leaves the pager, the session goes on"
  else
    bad "Ctrl+C in the pager"
    return
  fi
  keys exit Enter
  expect_eq "the session ends normally after Ctrl+C in the pager" 0 "$(wait_status)"
}

# ---- What the pager refuses ----------------------------------------------------------
# refused KEY WHAT TEXT: where the key asks for more (a command, a mark, a file name),
# TEXT is typed as it would be, so that a file shows whether it ran; the pager must
# answer "not available".
refused() {
  local key=$1 what=$2 text=$3
  keys "$key"
  wait_last_line 'not available|log file:|^!|mark:' || { bad "$what: no answer from the pager"; return; }
  if not_on_pane 'not available'; then
    type_text "$text"
    keys Enter
  fi
  if wait_last_line 'not available'; then ok "$what is refused in the pager"; else bad "$what was not refused"; fi
  keys Enter
}

check_secure_pager() {
  mkdir -p "$work/bin"
  local editor
  for editor in vi vim editor sensible-editor nano; do
    printf '#!/bin/sh\ntouch %q\n' "$work/edited" >"$work/bin/$editor"
    chmod +x "$work/bin/$editor"
  done
  start "PATH=$work/bin:$PATH" || return
  keys help Enter
  wait_last_line "$first_screen" || { bad "help did not page"; return; }
  refused '!' "a shell command (!)" "touch $work/escaped"
  refused '|' "a pipe (|)" "\$touch $work/piped"
  refused s "a log file (s)" "$work/logged"
  refused v "the editor (v)" ""
  keys q
  wait_last_line '^Korvane# *$' || bad "q after the refused commands"
  local file made=
  for file in escaped piped logged edited; do
    [ ! -e "$work/$file" ] || made+=" $file"
  done
  expect_eq "nothing ran and nothing was written from the pager" "" "$made"
}

# ---- A view that outlives its pager --------------------------------------------------
check_view_after_pager() {
  local i
  for i in $(seq 1 5000); do printf 'Dec 17 10:00:00 korvane-sandbox kernel: Zeile %s\n' "$i"; done \
    >"$KORVANE_SANDBOX_STATE/journal/system"
  local key
  for key in q C-c; do
    start || return
    keys 'show log system 5000' Enter
    wait_last_line "$first_screen" || { bad "show log did not page"; return; }
    keys "$key"
    if wait_last_line '^Korvane# *$' && not_on_pane 'signal|exit status|Fehler'; then
      ok "$key while journalctl still writes: the prompt returns without an error"
    else
      bad "$key while journalctl still writes"
    fi
  done
  rm -f "$KORVANE_SANDBOX_STATE/journal/system"
}

# ---- Filters ------------------------------------------------------------------------
# Filtered output pages like the view itself, unless no-more; Tab offers the filters.
check_filters() {
  local i
  for i in $(seq 1 5000); do printf 'Dec 17 10:00:00 korvane-sandbox kernel: Zeile %s\n' "$i"; done \
    >"$KORVANE_SANDBOX_STATE/journal/system"
  start || return
  keys 'show log system 5000 | include zeile 4' Enter
  if wait_last_line "$first_screen" && on_pane 'Zeile 4$' && on_pane 'Zeile 409$' && not_on_pane 'Zeile [^4][0-9]*$'; then
    ok "| include pages its 1111 lines, each of them holding the text"
  else
    bad "| include did not page the lines it kept"
    return
  fi
  keys q
  if wait_last_line '^Korvane# *$' && not_on_pane 'signal|exit status|Fehler'; then
    ok "q while journalctl still writes through the filter: the prompt returns without an error"
  else
    bad "q after a filtered view"
    return
  fi
  keys 'show log system 5000 | include Zeile 4999 | no-more' Enter
  if wait_last_line '^Korvane# *$' && on_pane 'Zeile 4999$' && not_on_pane 'Zeile 4998$' && not_on_pane '^lines '; then
    ok "| no-more: the kept line at once, no pager"
  else
    bad "| no-more"
  fi
  keys 'help | include diagnose | count' Enter
  if wait_for '^7 Zeilen$' && wait_last_line '^Korvane# *$'; then ok "a short filtered output needs no key"; else bad "help | include | count"; fi
  keys 'show system | c' Tab
  if wait_last_line '^Korvane# show system \| count $'; then ok "Tab completes a filter after |"; else bad "Tab after |"; fi
  keys C-u
  rm -f "$KORVANE_SANDBOX_STATE/journal/system"
}

# ---- No pager ------------------------------------------------------------------------
# The whole reference at once, the prompt after it.
whole_help_then_prompt() {
  wait_last_line '^Korvane# *$' && on_pane '^  Tab: Auto-Vervollständigung' && not_on_pane '^lines '
}

check_no_pager() {
  start TERM=dumb || return
  keys help Enter
  if whole_help_then_prompt; then ok "TERM=dumb: no pager"; else bad "TERM=dumb paged"; fi

  start -u TERM || return
  keys help Enter
  if whole_help_then_prompt; then ok "TERM unset: no pager"; else bad "TERM unset paged"; fi

  mkdir -p "$work/empty"
  start "PATH=$work/empty" || return
  keys help Enter
  if whole_help_then_prompt; then ok "without less: the output as ever"; else bad "without less"; fi

  printf 'help\nexit\n' >"$work/script"
  start --no-wait --input "$work/script"
  if [ "$(wait_status)" = 0 ] && on_pane '^  exit +Shell beenden$' && not_on_pane '^lines '; then
    ok "commands read from a file: no pager"
  else
    bad "a piped session paged"
  fi
}

check_help_pages
check_short_output
check_ctrl_c
check_secure_pager
check_view_after_pager
check_filters
check_no_pager
exit "$failed"
