#!/usr/bin/env bash
# Whole korvane-setup runs on a tmux terminal, each in a sandbox of its own: static
# standalone, static cluster master, and a run whose apply fails. Needs root and tmux.
set -uo pipefail
root=${KORVANE_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)}
bin=${KORVANE_BIN_DIR:-$root/build/bin}
failed=0
for run in standalone master failure; do
  "$root/scripts/sandbox" -- bash "$root/tests/e2e/wizard_full.sh" "$bin" "$run" || failed=1
done
exit "$failed"
