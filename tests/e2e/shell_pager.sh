#!/usr/bin/env bash
# Long output of the korvane session through less on an 80x24 pseudo-terminal (tmux)
# inside the appliance sandbox: the first screen and q, the German prompt and key list,
# long lines wrapped, output that fits (trailing empty lines not counted), "?" with the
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

# The pager's prompt while it shows the first screen.
first_screen='^Zeilen 1-23 '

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
  # Three screens: the verbs' groups, then the rows added after them.
  keys Space
  wait_for 'exit +Shell beenden' && keys Space
  if wait_for 'Ctrl\+R: Suche' && on_pane 'execute support-bundle'; then ok "Space shows the rest of the reference"; else bad "Space"; fi
  keys q
  if wait_last_line '^Korvane# *$'; then ok "q returns to the prompt"; else bad "q did not return to the prompt"; fi
}

# ---- The prompt and the keys in German ---------------------------------------------
check_german_prompt() {
  start || return
  keys help Enter
  wait_last_line "$first_screen" || { bad "help did not page"; return; }
  if last_line_is '^Zeilen 1-23 \| Leertaste: weiter \| /: suchen \| q: beenden$'; then
    ok "the prompt names the lines, Space, / and q"
  else
    bad "the prompt is not the German one"
  fi
  keys h
  if wait_last_line '^Leertaste/b: vor/hoch, j/k: Zeile, g/G: Anfang/Ende, /: suchen, q: beenden$' &&
    not_on_pane 'SUMMARY OF LESS COMMANDS'; then
    ok "h shows the German list of the keys, not less's help"
  else
    bad "h did not show the key list"
  fi
  keys Space
  if wait_last_line '^Zeilen 24-'; then ok "a move brings the prompt back"; else bad "the prompt did not come back"; fi
  keys G
  if wait_last_line '^Zeilen [0-9]+-[0-9]+ von [0-9]+ \| Ende \| /: suchen \| h: Hilfe \| q: beenden$'; then
    ok "at the end the prompt says so and names the help key"
  else
    bad "the prompt at the end"
  fi
  keys q
  wait_last_line '^Korvane# *$' || bad "q after the key list"
}

# ---- Long lines wrap; what fits needs no key -----------------------------------------
# journal LINES WIDE: the system journal of LINES lines, line 2 WIDE columns wide and
# ending in "ENDE-DER-ZEILE"; then two empty lines.
journal() {
  local i wide
  wide=$(printf '%*s' "$2" '' | tr ' ' x)
  for i in $(seq 1 "$1"); do
    if [ "$i" = 2 ]; then
      printf 'Dec 17 10:00:00 korvane-sandbox kernel: %sENDE-DER-ZEILE\n' "$wide"
    else
      printf 'Dec 17 10:00:00 korvane-sandbox kernel: Zeile %s\n' "$i"
    fi
  done >"$KORVANE_SANDBOX_STATE/journal/system"
  printf '\n\n' >>"$KORVANE_SANDBOX_STATE/journal/system"
}

check_long_lines() {
  # Three header rows, a line of three rows and four more: 10 of the 23.
  journal 5 200
  start || return
  keys 'show log system 7' Enter
  if wait_last_line '^Korvane# *$' && on_pane 'ENDE-DER-ZEILE' && not_on_pane '^Zeilen [0-9]'; then
    ok "a long line within a screenful wraps and prints without the pager"
  else
    bad "a long line within a screenful"
  fi
  # Three header rows, 18 lines of one row and one of two: 23 rows, then the empty lines.
  journal 19 100
  start || return
  keys 'show log system 21' Enter
  if wait_last_line '^Korvane# *$' && on_pane '^System Log \(letzte 21 Zeilen\)' && on_pane 'Zeile 19$' &&
    not_on_pane '^Zeilen [0-9]'; then
    ok "23 rows and trailing empty lines print whole at 80x24 without the pager"
  else
    bad "trailing empty lines counted towards the screen"
  fi
  journal 100 200
  start || return
  keys 'show log system 102' Enter
  # The wrapped line takes four of the 23 rows.
  if wait_last_line '^Zeilen 1-20 ' && on_pane 'ENDE-DER-ZEILE'; then
    ok "a long line in long output wraps in the pager"
  else
    bad "a long line in long output"
  fi
  keys q
  wait_last_line '^Korvane# *$' || bad "q after the long lines"
  rm -f "$KORVANE_SANDBOX_STATE/journal/system"
}

# ---- Output that fits: no key -------------------------------------------------------
check_short_output() {
  start || return
  keys 'show network ?'
  if wait_last_line '^Korvane# show network $' && on_pane '^  interfaces  Netzwerk-Interfaces mit IPs$' &&
    not_on_pane '^Zeilen [0-9]'; then
    ok "the ? key after show network lists the next words without the pager and keeps the line"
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
  wait_last_line '^Korvane# *$' && on_pane '^  Tab: Auto-Vervollständigung' && not_on_pane '^Zeilen [0-9]'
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
  if [ "$(wait_status)" = 0 ] && on_pane '^  exit +Shell beenden$' && not_on_pane '^Zeilen [0-9]'; then
    ok "commands read from a file: no pager"
  else
    bad "a piped session paged"
  fi
}

check_help_pages
check_german_prompt
check_long_lines
check_short_output
check_ctrl_c
check_secure_pager
check_view_after_pager
check_filters
check_no_pager
exit "$failed"
