#!/usr/bin/env bash
# Setup of the lab tests: builds the Debian package in the build directory and the lab's
# cached base root for its dependencies (debootstrap on a machine's first run only).
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

build=${KORVANE_BUILD_DIR:?KORVANE_BUILD_DIR: the build directory}
started=$SECONDS
if ! out=$(cmake --build "$build" --target package 2>&1); then
  printf '%s\n' "$out" >&2
  bad "the package builds"
  exit 1
fi
deb=$(lab_package)
ok "package $(basename "$deb") built in $((SECONDS - started)) s"

started=$SECONDS
status=0
out=$("$lab_script" build --deb "$deb" 2>&1) || status=$?
case "$status" in
  0) ok "lab root for its dependencies ready in $((SECONDS - started)) s: $(tail -n1 <<<"$out")" ;;
  "$lab_skip") printf '%s\n' "$out" >&2; skip "$(grep -m1 'cannot run the lab here' <<<"$out" | sed 's/^lab: //')" ;;
  *) printf '%s\n' "$out" >&2; bad "the lab root builds" ;;
esac
exit "$failed"
