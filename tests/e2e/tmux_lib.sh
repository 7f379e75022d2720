# shellcheck shell=bash
# Driving a program on a tmux pane, shared by the end-to-end scripts. Before sourcing,
# define tmx (tmux with the script's socket, possibly inside another system) and set
# pane_target to the session's name. Optional: pane_capture (an array of extra
# capture-pane options, e.g. (-J -S -)), pane_match (-E, the default, takes patterns as
# regular expressions; -F as fixed text), pane_timeout (seconds a wait lasts unless
# given, 15) and pane_poll (seconds between looks, 0.1).
: "${pane_target:?tmux_lib.sh: set pane_target before sourcing}"
[ -n "${pane_capture+set}" ] || pane_capture=()
# Named from the tree's root: the scripts that source this file live at different depths.
# shellcheck source=tests/lib/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/check.sh"

pane() { tmx capture-pane -p "${pane_capture[@]}" -t "$pane_target" 2>/dev/null; }
keys() { tmx send-keys -t "$pane_target" "$@"; }
type_text() { tmx send-keys -t "$pane_target" -l "$1"; }

# on_pane PATTERN: a line of the pane matches now. A here-string, not a pipe: grep -q
# leaving early must not fail the capture under pipefail.
on_pane() { grep -q "${pane_match:--E}" -- "$1" <<<"$(pane)"; }
# not_on_pane PATTERN: no line of the pane matches now.
not_on_pane() { ! on_pane "$1"; }
# pane_count PATTERN: how many lines of the pane match.
pane_count() { pane | grep -c "${pane_match:--E}" -- "$1"; }
# last_line_is REGEX: the last non-blank line of the pane matches.
last_line_is() { pane | grep -v '^ *$' | tail -n1 | grep -Eq -- "$1"; }

# pane_wait SECONDS COMMAND...: runs the check every pane_poll seconds until it succeeds.
pane_wait() {
  local deadline=$((SECONDS + $1))
  shift
  while [ "$SECONDS" -lt "$deadline" ]; do
    "$@" && return 0
    sleep "${pane_poll:-0.1}"
  done
  return 1
}

# wait_for PATTERN [SECONDS]: until a line of the pane matches.
wait_for() { pane_wait "${2:-${pane_timeout:-15}}" on_pane "$1"; }
# wait_gone PATTERN [SECONDS]: until no line of the pane matches.
wait_gone() { pane_wait "${2:-${pane_timeout:-15}}" not_on_pane "$1"; }
# wait_count PATTERN N [SECONDS]: until at least N lines of the pane match.
wait_count() { pane_wait "${3:-${pane_timeout:-15}}" pane_count_reaches "$1" "$2"; }
pane_count_reaches() { [ "$(pane_count "$1")" -ge "$2" ]; }
# wait_last_line REGEX [SECONDS]: until the last non-blank line of the pane matches.
wait_last_line() { pane_wait "${2:-${pane_timeout:-15}}" last_line_is "$1"; }

# The pane between two rules, to follow a failed check (check_context=pane_framed).
pane_framed() { printf '%s\n' '---- pane ----' "$(pane)" '--------------'; }

# pane_step DESCRIPTION COMMAND...: runs the check and reports it (after $step_prefix);
# at the first failure shows the pane and exits.
pane_step() {
  local what=$1
  shift
  if "$@"; then
    ok "${step_prefix:-}$what"
  else
    bad "${step_prefix:-}$what; the pane shows:"
    pane >&2
    exit 1
  fi
}
