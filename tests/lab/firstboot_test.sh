#!/usr/bin/env bash
# The package's first-boot unit under the lab's real systemd: without the setup flag the
# boot starts the wizard on the kernel's primary console (tty1 for a VT, else the serial
# device, with TERM=vt220) and waits for it; with the flag the unit's condition keeps it
# away.
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

lab_require_package
unit=korvane-setup.service
welcome='Willkommen beim Korvane OS Setup'

# The unit's state as sorted NAME=VALUE words.
unit_state() {
  lab_run systemctl show --property=ConditionResult --property=ActiveState --property=SubState --property=Result "$unit" |
    sort | paste -sd' '
}

# wait_until SECONDS CMD...: polls CMD on this machine until it succeeds.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

unit_done() { [ "$(lab_run systemctl show --property=ActiveState --value "$unit")" = inactive ]; }

# first_boot CONSOLE_LIST DEVICE TERM OTHER: boots a fresh appliance (no flag) whose kernel
# console list is CONSOLE_LIST and checks that the wizard runs on DEVICE alone, with TERM,
# before that console's getty, drawing only what a console has, and that the terminal
# OTHER stays free of it.
first_boot() {
  local consoles=$1 device=$2 term=$3 other=$4
  printf -- '---- console list [%s]\n' "$consoles"
  lab_boot --deb "$deb" --console "$consoles"
  expect_output "without the flag the unit runs and holds its start job" \
    "ActiveState=activating ConditionResult=yes Result=success SubState=start" "$(unit_state)"
  local pid
  pid=$(lab_run systemctl show --property=MainPID --value "$unit")
  expect_output "the unit's main process is korvane-setup on $device" "korvane-setup /dev/$device /dev/$device" \
    "$(lab_sh "printf '%s %s %s' \"\$(cat /proc/$pid/comm)\" \"\$(readlink /proc/$pid/fd/0)\" \"\$(readlink /proc/$pid/fd/1)\"")"
  expect_output "its terminal type is $term" "TERM=$term" "$(lab_sh "tr '\\0' '\\n' </proc/$pid/environ | grep '^TERM='")"
  expect_output "exactly one wizard" 1 "$(lab_run pgrep -cx korvane-setup)"
  local getty=serial-getty@$device.service
  [ "$device" != tty1 ] || getty=getty@tty1.service
  expect_match "the unit starts before $getty" "(^| )$getty( |\$)" \
    "$(lab_run systemctl show --property=Before --value "$unit")"
  expect_output "the boot waits for the wizard" "starting" "$(lab_run systemctl is-system-running)"
  if wait_until 10 grep -qF "$welcome" "$lab_dir/$device.log"; then
    ok "$device shows the wizard's welcome screen"
  else
    bad "$device shows the wizard's welcome screen"
    visible <"$lab_dir/$device.log" | tail -c 2000 >&2
  fi
  if grep -qP '[╭╮╰╯⬡✓◉○\x{2800}-\x{28FF}]' "$lab_dir/$device.log"; then
    bad "$device shows only what a console font has"
  else
    ok "$device shows only what a console font has"
  fi
  if grep -qF "$welcome" "$lab_dir/$other.log"; then bad "$other stays free of the wizard"; else ok "$other stays free of the wizard"; fi

  # Ctrl+C on its terminal ends the wizard; the unit finishes and the boot completes.
  printf '\003' >"$lab_dir/$device.in"
  wait_until 15 unit_done
  expect_output "Ctrl+C on $device ends the unit successfully" \
    "ActiveState=inactive ConditionResult=yes Result=success SubState=dead" "$(unit_state)"
  expect_output "then the boot completes" "running" "$(lab_run systemctl is-system-running --wait)"
  lab_stop
}

# ---- A fresh appliance: no flag ---------------------------------------------------------

# The primary console is the last entry: a VT, although a serial line is listed first.
first_boot "ttyS0 tty0" tty1 linux ttyS0
# A serial line last: the wizard takes it, before its serial-getty, and tty1 stays free.
first_boot "tty0 ttyS0" ttyS0 vt220 tty1

# ---- A configured appliance: the flag exists --------------------------------------------

lab_boot --deb "$deb" --setup-done
expect_output "with the flag the unit's condition fails" \
  "ActiveState=inactive ConditionResult=no Result=success SubState=dead" "$(unit_state)"
expect_output "the unit stays enabled (the condition, not a disabled unit, keeps it away)" \
  enabled "$(lab_run systemctl is-enabled "$unit")"
expect_output "no korvane-setup process" "" "$(lab_run pgrep -x korvane-setup)"
expect_output "the boot completes on its own" "running" "$(lab_run systemctl is-system-running)"
if grep -qF "$welcome" "$lab_dir/tty1.log"; then bad "tty1 stays free of the wizard"; else ok "tty1 stays free of the wizard"; fi

lab_finish
