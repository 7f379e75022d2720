# shellcheck shell=bash
# Sourced by the benchmarks that time the shell: sets root, bin (the script's BIN_DIR
# argument, or build/bin) and korvane, and runs the calling script again inside the
# appliance sandbox when it is not there yet, with the same further arguments.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
bin=$(cd "${1:-$root/build/bin}" && pwd -P)
if [ -z "${KORVANE_SANDBOX:-}" ]; then
  exec "$root/scripts/sandbox" -- bash "${BASH_SOURCE[1]}" "$bin" "${@:2}"
fi
korvane=$bin/korvane
[ -x "$korvane" ] || { echo "${BASH_SOURCE[1]##*/}: no $korvane" >&2; exit 2; }
unset KORVANE_SHELL
