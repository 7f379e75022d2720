# shellcheck shell=bash
# Reporting of the shell-level tests, sourced by each of them: one line per check,
# "ok   NAME" on stdout or "FAIL NAME" on stderr. A failure sets failed=1, the status the
# script ends with. A script may name a function in check_context whose output follows
# every FAIL line (for example the screen the check looked at).

failed=${failed:-0}

ok() { printf 'ok   %s\n' "$1"; }
bad() {
  printf 'FAIL %s\n' "$1" >&2
  if [ -n "${check_context:-}" ]; then "$check_context" >&2; fi
  failed=1
}

# expect_eq DESCRIPTION EXPECTED ACTUAL: one-line values, both shown on a difference.
expect_eq() {
  if [ "$2" == "$3" ]; then ok "$1"; else bad "$1: expected [$2], got [$3]"; fi
}
# expect_match DESCRIPTION EXTENDED_REGEX TEXT
expect_match() {
  if grep -Eq -- "$2" <<<"$3"; then ok "$1"; else bad "$1: no line matches /$2/ in: $3"; fi
}
expect_no_match() {
  if grep -Eq -- "$2" <<<"$3"; then bad "$1: unexpected /$2/ in: $3"; else ok "$1"; fi
}
# expect_same_lines DESCRIPTION EXPECTED ACTUAL: equal as sorted line sets, with a diff when not.
expect_same_lines() {
  local d
  if d=$(diff <(sort <<<"$2") <(sort <<<"$3")); then ok "$1"; else bad "$1 (< expected, > actual):
$d"; fi
}

# Shows bytes with escapes visible, so a diff of coloured output can be read.
visible() { sed -e 's/\x1b/\\033/g'; }

# expect_output NAME WANT GOT: exact comparison of a program's output; on a difference
# a diff of both sides.
expect_output() {
  if [ "$2" == "$3" ]; then
    ok "$1"
  else
    bad "$1"
    diff <(printf '%s\n' "$2" | visible) <(printf '%s\n' "$3" | visible) | sed 's/^/     /' >&2
  fi
}

# expect_block NAME WANT GOT: WANT (one or more whole lines) appears as it is inside GOT.
expect_block() {
  if [[ $'\n'"$3"$'\n' == *$'\n'"$2"$'\n'* ]]; then
    ok "$1"
  else
    bad "$1"
    printf '     want:\n%s\n     in:\n%s\n' "$(printf '%s\n' "$2" | visible | sed 's/^/     | /')" \
      "$(printf '%s\n' "$3" | visible | sed 's/^/     | /')" >&2
  fi
}
