#!/usr/bin/env bash
# The korvane session on a pseudo-terminal (tmux) inside the appliance sandbox:
# completion, Ctrl+R, Ctrl+C, Ctrl+D, exit and the start-up gate. Needs root.
set -euo pipefail
root=${KORVANE_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)}
bin=${KORVANE_BIN_DIR:-$root/build/bin}
exec "$root/scripts/sandbox" -- bash "$root/tests/e2e/shell_pty.sh" "$bin"
