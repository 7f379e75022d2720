#!/usr/bin/env bash
# Runs shellcheck at warning level over every shell script of the source tree, found by
# the first line (#!/bin/sh, #!/usr/bin/env bash, …), by a `# shellcheck shell=` line in
# a sourced library, or by the .sh suffix, so a new script is checked without a list.
# Exits non-zero on any finding.
set -uo pipefail

root=${KORVANE_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)}
cd "$root" || exit 1

# shellcheck source=../lib/check.sh
source "$root/tests/lib/check.sh"

if ! command -v shellcheck >/dev/null; then
  bad "shellcheck is not installed (scripts/install-deps)"
  exit 1
fi

# The tree's files: git's list (tracked and new, without ignored build trees) or, outside
# a checkout, everything but build trees.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files --cached --others --exclude-standard)
else
  files=$(find . -path ./.git -prune -o -path './build*' -prune -o -type f -print | sed 's#^\./##')
fi

is_shell_script() {
  case "$1" in *.sh) return 0 ;; esac
  local first
  IFS= read -r first <"$1" 2>/dev/null || true
  [[ "$first" =~ ^#!.*[/\ ](sh|bash|dash)([[:space:]]|$) ]] && return 0
  grep -qE '^# shellcheck shell=(sh|bash|dash)' "$1" 2>/dev/null
}

scripts=()
while IFS= read -r f; do
  [ -f "$f" ] && is_shell_script "$f" && scripts+=("$f")
done <<<"$files"

# The search finds scripts without a suffix and sourced libraries, or it checks too little.
for expected in scripts/sandbox packaging/maintainer/postinst .ci/run tests/e2e/tmux_lib.sh tests/lib/check.sh scripts/sandbox.d/lib.sh; do
  # A here-string, not a pipe: grep -q leaving early must not fail the writer under pipefail.
  if grep -qFx -- "$expected" <<<"$(printf '%s\n' "${scripts[@]}")"; then ok "found $expected"; else bad "the search missed $expected"; fi
done
ok "${#scripts[@]} shell scripts found"

# The stand-ins stop on a variable they never got instead of reading it as empty.
for standin in scripts/sandbox.d/bin/*; do
  [ -L "$standin" ] && continue
  if grep -qx 'set -u' "$standin"; then ok "$standin: set -u"; else bad "$standin: no set -u"; fi
done

# The same options catch a real fault: an unused variable in a throwaway script.
probe=$(mktemp /tmp/korvane-shellcheck-probe.XXXXXX)
trap 'rm -f "$probe"' EXIT
printf '#!/bin/sh\nunused=1\n' >"$probe"
if shellcheck -S warning "$probe" >/dev/null 2>&1; then bad "shellcheck -S warning passes an unused variable"; else ok "shellcheck -S warning reports an unused variable"; fi

# The tree's .shellcheckrc lets shellcheck follow the libraries a script sources.
if findings=$(shellcheck -S warning -f gcc "${scripts[@]}" 2>&1); then
  ok "shellcheck -S warning: no findings"
else
  printf '%s\n' "$findings" >&2
  bad "shellcheck -S warning: $(grep -c ': \(error\|warning\): ' <<<"$findings") findings"
fi

exit "$failed"
