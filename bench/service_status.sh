#!/usr/bin/env bash
# `show service status` against the one `docker ps` it cannot do without, in one
# hyperfine run: the rest is the native units' state, asked of systemctl. Both programs
# are the sandbox's stand-ins, so the figures count children, not a real engine's work.
# Runs inside the appliance sandbox (root).
#   bench/service_status.sh [BIN_DIR] [CONTAINERS]   CONTAINERS defaults to 8
# Prints the stand-ins' calls of one run too: docker ps and one systemctl are the floor.
set -euo pipefail

# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
containers=${2:-8}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$KORVANE_SANDBOX_STATE/docker" "$KORVANE_SANDBOX_STATE/units"
for ((i = 0; i < containers; i++)); do
  echo "korvane-app$i|Up 2 hours (healthy)|healthy"
done >"$KORVANE_SANDBOX_STATE/docker/ps"
echo active >"$KORVANE_SANDBOX_STATE/units/chronyd"
echo active >"$KORVANE_SANDBOX_STATE/units/nftables"
printf 'show service status\nexit\n' >"$work/service.txt"
printf 'exit\n' >"$work/exit.txt"
export KORVANE_BIN=$korvane KORVANE_WORK=$work

hyperfine --warmup 5 --min-runs 40 --style none --export-json "$work/times.json" \
  -n "docker ps" "docker ps -a --format '{{.Names}}|{{.Status}}|{{.Health}}' >/dev/null" \
  -n "show service status" "\"\$KORVANE_BIN\" <\"\$KORVANE_WORK/service.txt\" >/dev/null" \
  -n "exit" "\"\$KORVANE_BIN\" <\"\$KORVANE_WORK/exit.txt\" >/dev/null" >/dev/null

: >"$KORVANE_SANDBOX_STATE/calls.log"
"$korvane" <"$work/service.txt" >/dev/null
echo "calls of one run:"
sed 's/^/  /' "$KORVANE_SANDBOX_STATE/calls.log"

python3 - "$work/times.json" "$containers" <<'PY'
import json, sys

t = {r["command"]: r["mean"] * 1000 for r in json.load(open(sys.argv[1]))["results"]}
ps, show, start = t["docker ps"], t["show service status"], t["exit"]
ratio = show / ps
print(f"{sys.argv[2]} containers (ms)")
print(f"docker ps            {ps:8.2f}")
print(f"show service status  {show:8.2f}  {ratio:.2f} x docker ps")
print(f"exit-only session    {start:8.2f}  (the session's own share)")
PY
