#!/usr/bin/env bash
# korvane-setup end to end: the real binary in the appliance sandbox, on a tmux
# terminal of 80x24 driven by keys. Welcome, Enter, a refused host name, a good one,
# Ctrl+C with status 0 and the terminal given back; then the refusal for non-root.
# Needs root (the sandbox) and tmux; runs detached, so no terminal of its own.
set -uo pipefail

root=${KORVANE_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)}
bin=${KORVANE_BIN_DIR:-$root/build/bin}
sandbox=$root/scripts/sandbox
setup=$bin/korvane-setup
socket=korvane-wizard-keys-$$
trap 'tmux -L "$socket" kill-server 2>/dev/null' EXIT

tmx() { tmux -L "$socket" "$@"; }
pane_target=wizard
# shellcheck source=tmux_lib.sh
source "$root/tests/e2e/tmux_lib.sh"
step() { pane_step "$@"; }

[ "$EUID" -eq 0 ] || { echo "wizard_keys: must run as root (the sandbox needs it)" >&2; exit 1; }
command -v tmux >/dev/null || { echo "wizard_keys: tmux is missing (scripts/install-deps installs it)" >&2; exit 1; }
[ -x "$setup" ] || { echo "wizard_keys: $setup is not built" >&2; exit 1; }

# ---- The operator's run at 80x24 ---------------------------------------------------
TERM=xterm-256color tmux -L "$socket" new-session -d -s wizard -x 80 -y 24 "bash --norc --noprofile"
tmux -L "$socket" set-option -t wizard status off >/dev/null
keys "PS1='$ '; clear; echo BEFORE-WIZARD" Enter
step "a shell in the pane" wait_for '^BEFORE-WIZARD'
keys "$sandbox -- $setup; echo STATUS=\$?" Enter

step "the welcome screen" wait_for 'Willkommen beim Korvane OS Setup'
step "the welcome screen names the hints" wait_for 'Enter: Weiter  │  Ctrl\+C: Abbrechen'
step "the welcome screen's box is whole at 80x24: top border" wait_for '^ +╭─+╮ *$'
step "the welcome screen's box is whole at 80x24: bottom border" wait_for '^ +╰─+╯ *$'
step "the wizard has the whole screen" wait_gone 'BEFORE-WIZARD'

keys Enter
step "Enter shows the hostname screen" wait_for 'Name dieser Appliance im Netzwerk'
step "its header counts step 1 of 5" wait_for '⬡ Tessaro Korvane OS +Schritt 1 / 5'
step "the empty field shows its placeholder" wait_for '> z\.B\. proxy-waf1'

keys -l "web.01"
keys Enter
step "a host name with a dot is refused" wait_for '✗ Nur Buchstaben, Ziffern und Bindestriche erlaubt\.'
step "the refused name stays in the field" wait_for '> web\.01'

keys C-u
keys -l "web-01"
step "the field takes the new name" wait_for '> web-01'
keys Enter
step "a good host name moves on" wait_gone 'Name dieser Appliance im Netzwerk'
step "without an error line" wait_gone '✗'

keys C-c
step "Ctrl+C ends the wizard with status 0" wait_for '^STATUS=0$'
step "the screen from before is back" wait_for '^BEFORE-WIZARD$'
step "no box is left on the screen" wait_gone '╭|╰'

keys "stty -a | tr ';' '\\n' | grep -Ewo -- '-?(icanon|echo|isig|icrnl|opost)' | sort | paste -sd' '; echo STTY-DONE" Enter
step "stty -a shows the terminal restored" wait_for '^echo icanon icrnl isig opost$'

# ---- SIGTERM from outside: the terminal comes back, the program dies of the signal -
# find_setup PID: the korvane-setup process among the descendants of PID.
find_setup() {
  local child
  for child in $(pgrep -P "$1"); do
    if [ "$(cat "/proc/$child/comm" 2>/dev/null)" = korvane-setup ]; then
      echo "$child"
      return 0
    fi
    find_setup "$child" && return 0
  done
  return 1
}
keys "clear; echo SECOND-RUN; $sandbox -- $setup; echo STATUS=\$?" Enter
step "the wizard starts again" wait_for 'Willkommen beim Korvane OS Setup'
keys Enter
step "and shows the hostname screen" wait_for 'Name dieser Appliance im Netzwerk'
pid=$(find_setup "$(tmux -L "$socket" display-message -p -t wizard '#{pane_pid}')")
step "the wizard's process is found" test -n "$pid"
kill -TERM "$pid"
step "SIGTERM ends it with the signal's status" wait_for '^STATUS=143$'
step "the screen from before is back again" wait_for '^SECOND-RUN$'
keys "stty -a | tr ';' '\\n' | grep -Ewo -- '-?(icanon|echo|isig|icrnl|opost)' | sort | paste -sd' '" Enter
step "stty -a shows the terminal restored after SIGTERM" wait_for '^echo icanon icrnl isig opost$'

# ---- Without a terminal: "Fehler: ..." and status 1 ---------------------------------
out=$(setsid -w "$sandbox" -- "$setup" </dev/null 2>&1 >/dev/null)
status=$?
if [ "$status" -eq 1 ] && [[ $out == "Fehler: kein Terminal verfügbar: "* ]] && [ "$(wc -l <<<"$out")" -eq 1 ]; then
  ok "without a terminal the loop fails with \"Fehler: ...\" and status 1"
else
  bad "without a terminal: expected status 1 and one \"Fehler: kein Terminal verfügbar: ...\" line, got $status [$out]"
fi

# ---- Not root: refused without touching the terminal --------------------------------
out=$("$sandbox" -- sh -c '
  cp "$1" /tmp/korvane-setup && chmod 0755 /tmp/korvane-setup &&
  setpriv --reuid=65534 --regid=65534 --clear-groups /tmp/korvane-setup </dev/null 2>&1
  echo "STATUS=$?"' sh "$setup" 2>&1)
want=$'Korvane Setup Wizard muss als root ausgeführt werden.\nStarte mit: sudo korvane-setup\nSTATUS=1'
if [ "$out" == "$want" ]; then
  ok "as a normal user the program refuses with status 1"
else
  bad "non-root run: expected [$want], got [$out]"
fi

exit "$failed"
