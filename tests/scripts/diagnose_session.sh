#!/usr/bin/env bash
# diagnose checks in a real korvane session on a pseudo-terminal inside the appliance
# sandbox (tests/fixtures/diagnose/session.sh). Needs root.
set -euo pipefail
root=${KORVANE_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)}
bin=${KORVANE_BIN_DIR:-$root/build/bin}
exec "$root/scripts/sandbox" -- bash "$root/tests/fixtures/diagnose/session.sh" "$bin"
