#!/usr/bin/env bash
# korvane-setup with TERM=linux (a VT) and TERM=vt220 (a serial console) on a tmux
# terminal in a sandbox without a gateway: only symbols the console fonts have, distinct
# radio marks, a turning spinner. Needs root and tmux.
set -uo pipefail
root=${KORVANE_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)}
bin=${KORVANE_BIN_DIR:-$root/build/bin}
status=0
for term in linux vt220; do
  echo "---- TERM=$term"
  "$root/scripts/sandbox" --no-gateway -- bash "$root/tests/e2e/wizard_console.sh" "$bin" "$term" || status=1
done
exit "$status"
