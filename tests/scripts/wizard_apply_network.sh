#!/usr/bin/env bash
# Runs the wizard's connectivity tests and a standalone apply again in sandboxes whose
# gateway or internet is gone (CTest runs them once in the full network). The tests
# read KORVANE_SANDBOX_NETWORK and expect what that network answers.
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

failed=0
# run NETWORK BINARY [GTEST FILTER]
run() {
  local network=$1 binary=$tests/$2 filter=${3:-*} out status
  if [ ! -x "$binary" ]; then
    printf 'FAIL %s: test binary %s not built\n' "$network" "$binary" >&2
    failed=1
    return
  fi
  out=$("$sandbox" "--$network" -- "$binary" --gtest_color=no "--gtest_filter=$filter" 2>&1)
  status=$?
  if [ "$status" -eq 0 ] && grep -Eq '^\[  PASSED  \] [1-9][0-9]* tests?\.' <<<"$out"; then
    printf 'ok   %s %s (%s)\n' "$network" "$2" "$filter"
  else
    printf '%s\n' "$out" >&2
    printf 'FAIL %s %s (%s): exit status %s\n' "$network" "$2" "$filter" "$status" >&2
    failed=1
  fi
}

for network in no-gateway no-internet; do
  run "$network" sandboxed_wizard_apply_network_test
  run "$network" sandboxed_wizard_apply_engine_test 'ApplyEngine.StandaloneStatic*'
done
exit "$failed"
