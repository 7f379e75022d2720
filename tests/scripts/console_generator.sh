#!/usr/bin/env bash
# korvane-setup-generator inside the sandbox, with a console list bind-mounted over
# /sys/class/tty/console/active for each case: which device the wizard takes, with which
# TERM and before which getty; and systemd's parser accepts the unit with that drop-in.
# Needs root (the sandbox's mounts).
set -uo pipefail
root=${KORVANE_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)}
bin=${KORVANE_BIN_DIR:-$root/build/bin}
if [ -z "${KORVANE_SANDBOX:-}" ]; then
  exec "$root/scripts/sandbox" -- bash "${BASH_SOURCE[0]}"
fi

# shellcheck source=../lib/check.sh
source "$root/tests/lib/check.sh"
generator=$root/packaging/korvane-setup-generator
active=/sys/class/tty/console/active
work=$(mktemp -d /tmp/korvane-generator-test.XXXXXX)
trap 'umount "$active" 2>/dev/null; rm -rf "$work"' EXIT

# generate LIST: the generator's drop-in, run with LIST as the kernel's console list.
generate() {
  printf '%s\n' "$1" >"$work/active"
  rm -rf "$work/out"
  mkdir -p "$work/out" "$work/early" "$work/late"
  mount --bind "$work/active" "$active" || { echo "cannot bind over $active" >&2; exit 1; }
  sh "$generator" "$work/out" "$work/early" "$work/late"
  local status=$?
  umount "$active"
  [ "$status" -eq 0 ] || echo "generator exit status $status"
  cat "$work/out/korvane-setup.service.d/console.conf" 2>/dev/null
  # Nothing but the one drop-in.
  (cd "$work" && find out early late -mindepth 1 | sort | grep -vx -e out/korvane-setup.service.d \
    -e out/korvane-setup.service.d/console.conf)
}

# The drop-in's settings, without comments and empty lines, in one line.
settings() { grep -v -e '^#' -e '^$' | grep -v '^Description=' | paste -sd' '; }

vt='[Unit] Before=getty@tty1.service [Service] TTYPath=/dev/tty1 Environment=TERM=linux'
serial() { printf '[Unit] Before=serial-getty@%s.service [Service] TTYPath=/dev/%s Environment=TERM=vt220' "$1" "$1"; }
cases=(
  "tty0|$vt"
  "ttyS0|$(serial ttyS0)"
  "tty0 ttyS0|$(serial ttyS0)"
  "ttyS0 tty0|$vt"
  "hvc0|$(serial hvc0)"
  "|$vt"
  "tty5|$vt"
  "tty1 ttyAMA0|$(serial ttyAMA0)"
  "ttyUSB0|$(serial ttyUSB0)"
  "tty63|$vt"
  # Consoles nobody can type at: no output at all, or into the kernel's log.
  "ttynull|$vt"
  "ttyprintk|$vt"
  "tty0 ttynull|$vt"
  "ttyS0 ttynull|$(serial ttyS0)"
  "ttyS1 ttyprintk ttynull|$(serial ttyS1)"
  "ttynull ttyS0|$(serial ttyS0)"
  # Whatever the file holds never leaves the device directory or the unit's names.
  "ttyS0 ../tty1|$vt"
  "ttyS0 tty1;x|$vt"
)

before=$(cat "$active")
for entry in "${cases[@]}"; do
  list=${entry%%|*}
  want=${entry#*|}
  expect_eq "console list [$list]" "$want" "$(generate "$list" | settings)"
done
expect_eq "the real console list is back after the binds" "$before" "$(cat "$active")"

# ---- systemd's parser: the unit with each kind of drop-in ----------------------------------

if command -v systemd-analyze >/dev/null; then
  for list in tty0 ttyS0; do
    generate "$list" >/dev/null
    mkdir -p "$work/unit"
    sed "s#^ExecStart=/usr/sbin/#ExecStart=$bin/#" "$root/packaging/korvane-setup.service" >"$work/unit/korvane-setup.service"
    rm -rf "$work/unit/korvane-setup.service.d"
    cp -r "$work/out/korvane-setup.service.d" "$work/unit/"
    shown=$(SYSTEMD_UNIT_PATH="$work/unit:" systemd-analyze verify --man=no "$work/unit/korvane-setup.service" 2>&1)
    expect_eq "systemd-analyze verify with the drop-in for [$list] is silent" "" "$shown"
  done
else
  bad "systemd-analyze is missing (scripts/install-deps installs systemd)"
fi

exit "$failed"
