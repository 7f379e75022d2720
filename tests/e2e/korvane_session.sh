# shellcheck shell=bash
# A korvane session on a fresh tmux terminal, shared by the shell's end-to-end scripts.
# Before sourcing, set korvane (the program), work (a private directory), tmx (tmux with
# the script's socket) and session_size (COLSxROWS); source tmux_lib.sh as well.
: "${korvane:?}" "${work:?}" "${session_size:?korvane_session.sh: set session_size before sourcing}"

# wait_status: waits up to ten seconds for the shell to end; prints its exit status.
wait_status() {
  local deadline=$((SECONDS + 10))
  while [ "$SECONDS" -lt "$deadline" ]; do
    if [ -s "$work/status" ]; then
      cat "$work/status"
      return 0
    fi
    sleep 0.05
  done
  echo timeout
}

# start [--no-wait] [--input FILE] [ENV=VALUE...]: a fresh terminal running korvane, its
# input from FILE if given; waits for the prompt unless --no-wait. The pane stays after
# the shell ends.
start() {
  local wait=1 input=
  while :; do
    case ${1:-} in
      --no-wait) wait=0; shift ;;
      --input) input=$2; shift 2 ;;
      *) break ;;
    esac
  done
  tmx kill-server 2>/dev/null
  rm -f "$work/status"
  printf '%q ' env "$@" "$korvane" >"$work/cmd"
  [ -z "$input" ] || printf '<%q' "$input" >>"$work/cmd"
  # A client that meets the previous server while it shuts down is told "server exited
  # unexpectedly": try again once it has gone.
  local _
  for _ in 1 2 3; do
    TERM=xterm tmx new-session -d -s k -x "${session_size%x*}" -y "${session_size#*x}" \
      "$(cat "$work/cmd"); echo \$? >$work/status.tmp; mv $work/status.tmp $work/status; sleep 600" && break
    sleep 0.2
  done
  if [ "$wait" -eq 1 ] && ! wait_for '^Korvane# *$'; then
    bad "no prompt after start"
    return 1
  fi
}
