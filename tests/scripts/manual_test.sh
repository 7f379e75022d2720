#!/usr/bin/env bash
# scripts/man shows each manual page of the tree as the package ships it: the same text
# as the page the build configures, with the changelog's version and one date for both.
set -uo pipefail

root=${KORVANE_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)}
build=${KORVANE_BIN_DIR:-$root/build/bin}/..
# shellcheck source=../lib/check.sh
. "$root/tests/lib/check.sh"

render() { LC_ALL=C.UTF-8 MANWIDTH=100 "$@" 2>&1 | col -bx; }

version=$(dpkg-parsechangelog -l "$root/packaging/changelog" -S Version)
epoch=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l "$root/packaging/changelog" -S Timestamp)}
day=$(date -u -d "@$epoch" +%Y-%m-%d)
for page in korvane.1 korvane-setup.8; do
  name=${page%.*}
  shown=$(render "$root/scripts/man" "$name")
  expect_output "scripts/man $name is the page the package gets" "$(render man -l "$build/packaging/$page")" "$shown"
  expect_match "... with the package's version and date" \
    "^korvane-console $version +$day +${name^^}\(${page##*.}\)$" "$(tail -1 <<<"$shown")"
  expect_no_match "... and no placeholder left" '@[A-Z_]+@' "$shown"
done
later=$(SOURCE_DATE_EPOCH=1800000000 render "$root/scripts/man" korvane)
expect_match "SOURCE_DATE_EPOCH wins, as for the package" " 2027-01-15 +KORVANE\(1\)$" "$(tail -1 <<<"$later")"
usage=$("$root/scripts/man" korvane.1 2>&1)
expect_eq "an unknown page gives the usage" "usage: scripts/man korvane|korvane-setup" "$usage"

exit "$failed"
