# shellcheck shell=bash
# Driving a program on a tmux pane, shared by the end-to-end scripts. Before sourcing,
# define tmx (tmux with the script's socket, possibly inside another system) and set
# pane_target to the session's name; pane_poll (seconds between looks) is optional.
: "${pane_target:?tmux_lib.sh: set pane_target before sourcing}"

pane() { tmx capture-pane -p -t "$pane_target" 2>/dev/null; }
keys() { tmx send-keys -t "$pane_target" "$@"; }
type_text() { tmx send-keys -t "$pane_target" -l "$1"; }

# wait_for REGEX [SECONDS]: until a line of the pane matches.
wait_for() {
  local deadline=$((SECONDS + ${2:-15}))
  while [ "$SECONDS" -lt "$deadline" ]; do
    pane | grep -Eq -- "$1" && return 0
    sleep "${pane_poll:-0.1}"
  done
  return 1
}

# wait_gone REGEX [SECONDS]: until no line of the pane matches.
wait_gone() {
  local deadline=$((SECONDS + ${2:-15}))
  while [ "$SECONDS" -lt "$deadline" ]; do
    pane | grep -Eq -- "$1" || return 0
    sleep "${pane_poll:-0.1}"
  done
  return 1
}

# not_on_pane REGEX: no line of the pane matches now.
not_on_pane() { ! pane | grep -Eq -- "$1"; }

# pane_step DESCRIPTION COMMAND...: runs the check and reports it (after $step_prefix);
# at the first failure shows the pane and exits.
pane_step() {
  local what=$1
  shift
  if "$@"; then
    printf 'ok   %s%s\n' "${step_prefix:-}" "$what"
  else
    printf 'FAIL %s%s; the pane shows:\n' "${step_prefix:-}" "$what" >&2
    pane >&2
    exit 1
  fi
}
