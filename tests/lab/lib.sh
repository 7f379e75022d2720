# shellcheck shell=bash
# Sourced by the lab tests (tests/lab/*_test.sh): boots labs through scripts/lab, runs
# commands in them, compares output and always tears the labs down.
#
# A test exits 0 when every check passed, 1 when one failed, and 77 (CTest's skip code
# here) with "SKIPPED: reason" when this machine cannot boot the lab at all.
# Environment: KORVANE_SOURCE_DIR, KORVANE_BUILD_DIR (where the .deb lies) or
# KORVANE_LAB_DEB (the package itself).
set -uo pipefail
export LC_ALL=C.UTF-8

lab_source=${KORVANE_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)}
lab_script=$lab_source/scripts/lab
readonly lab_skip=77
lab_dirs=()
lab_dir=''

# ---- Reporting --------------------------------------------------------------------------

# shellcheck source=../lib/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/check.sh"
skip() {
  printf 'SKIPPED: %s\n' "$1"
  exit "$lab_skip"
}

# ---- The package ------------------------------------------------------------------------

# The newest built package, from KORVANE_LAB_DEB or the build directory.
lab_package() {
  if [ -n "${KORVANE_LAB_DEB:-}" ]; then
    echo "$KORVANE_LAB_DEB"
    return
  fi
  local build=${KORVANE_BUILD_DIR:-$lab_source/build}
  # shellcheck disable=SC2012  # the names are ours and carry no newlines
  ls -t "$build"/korvane-console_*_amd64.deb 2>/dev/null | head -n1
}

# The package a test installs, in $deb; without one the test fails here.
lab_require_package() {
  deb=$(lab_package)
  [ -f "$deb" ] && return
  bad "no package built (cmake --build BUILD --target package)"
  lab_finish
}

# ---- Labs -------------------------------------------------------------------------------

lab_teardown() {
  local dir
  for dir in "${lab_dirs[@]}"; do
    "$lab_script" stop --dir "$dir" 2>/dev/null
    rmdir "$dir" 2>/dev/null  # a lab that never booted leaves its empty directory
  done
  lab_dirs=()
}
trap lab_teardown EXIT

# lab_boot [scripts/lab boot options]: boots a fresh lab and makes it the one lab_run
# talks to. Skips the test when this machine cannot boot labs; fails it otherwise.
lab_boot() {
  local status=0 out started=$SECONDS
  lab_dir=$(mktemp -d /tmp/korvane-lab-test.XXXXXX)
  lab_dirs+=("$lab_dir")
  out=$("$lab_script" boot --dir "$lab_dir" "$@" 2>&1) || status=$?
  case "$status" in
    0) printf '     booted in %d s\n' "$((SECONDS - started))" ;;
    "$lab_skip") printf '%s\n' "$out" >&2; skip "$(grep -m1 'cannot run the lab here' <<<"$out" | sed 's/^lab: //')" ;;
    *) printf '%s\n' "$out" >&2; bad "the lab boots"; exit 1 ;;
  esac
}

lab_stop() {
  "$lab_script" stop --dir "$lab_dir"
  local kept=() dir
  for dir in "${lab_dirs[@]}"; do [ "$dir" = "$lab_dir" ] || kept+=("$dir"); done
  lab_dirs=("${kept[@]}")
}

# lab_run CMD...: CMD inside the lab, with its status and output.
lab_run() { timeout 120 "$lab_script" run --dir "$lab_dir" -- "$@"; }

# lab_sh SCRIPT: a bash script inside the lab.
lab_sh() { lab_run /bin/bash -c "$1"; }

# korvane_session INPUT: the shell inside the lab with INPUT piped, as an operator's
# script would; prints standard output and error together.
korvane_session() { printf '%s' "$1" | timeout 120 "$lab_script" run --dir "$lab_dir" -- korvane 2>&1; }

lab_finish() {
  lab_teardown
  exit "$failed"
}
