#!/usr/bin/env bash
# Runs the wizard's connectivity tests and a standalone apply again in sandboxes whose
# gateway or internet is gone (CTest runs them once in the full network). The tests
# read KORVANE_SANDBOX_NETWORK and expect what that network answers. The runs go side by
# side, the network binary in shards, each in a sandbox of its own.
# Needs root, like the sandbox. Exits non-zero when any run fails or runs no test.
set -uo pipefail

root=${KORVANE_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)}
sandbox=$root/scripts/sandbox
# CTest hands us the build's bin directory; the test binaries live next to it.
tests=${KORVANE_TEST_DIR:-${KORVANE_BIN_DIR:-$root/build/bin}/../tests}

if [ "$EUID" -ne 0 ]; then
  echo "wizard_apply_network: must run as root (the sandbox creates namespaces and mounts)" >&2
  exit 1
fi

work=$(mktemp -d /tmp/korvane-apply-network.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Each run has a sandbox (namespaces, state, /etc) of its own, so they run side by side.
runs=()
# start NETWORK SHARDS BINARY [GTEST FILTER]: the binary's tests in SHARDS sandboxes
start() {
  local network=$1 shards=$2 binary=$tests/$3 filter=${4:-*} shard n
  for ((shard = 0; shard < shards; shard++)); do
    n=${#runs[@]}
    runs+=("$network $3 $filter $((shard + 1))/$shards")
    if [ ! -x "$binary" ]; then
      printf 'test binary %s not built\n' "$binary" >"$work/$n.out"
      echo 127 >"$work/$n.status"
      continue
    fi
    (GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard \
      "$sandbox" "--$network" -- "$binary" --gtest_color=no "--gtest_filter=$filter" >"$work/$n.out" 2>&1
      echo $? >"$work/$n.status") &
  done
}

for network in no-gateway no-internet; do
  start "$network" 3 sandboxed_wizard_apply_network_test
  start "$network" 1 sandboxed_wizard_apply_engine_test 'ApplyEngine.StandaloneStatic*'
done
wait

failed=0
for n in "${!runs[@]}"; do
  read -r network binary filter shard <<<"${runs[$n]}"
  status=$(cat "$work/$n.status" 2>/dev/null || echo "none")
  if [ "$status" = 0 ] && grep -Eq '^\[  PASSED  \] [1-9][0-9]* tests?\.' "$work/$n.out"; then
    printf 'ok   %s %s (%s, shard %s)\n' "$network" "$binary" "$filter" "$shard"
  else
    cat "$work/$n.out" >&2
    printf 'FAIL %s %s (%s, shard %s): exit status %s\n' "$network" "$binary" "$filter" "$shard" "$status" >&2
    failed=1
  fi
done
exit "$failed"
