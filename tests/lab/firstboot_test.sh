#!/usr/bin/env bash
# The package's first-boot unit under the lab's real systemd: without the setup flag the
# boot starts the wizard on tty1 and waits for it; with the flag the unit's condition
# keeps it away.
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

deb=$(lab_package)
if [ ! -f "$deb" ]; then
  bad "no package built (cmake --build BUILD --target package)"
  lab_finish
fi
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

# ---- A fresh appliance: no flag ---------------------------------------------------------

lab_boot --deb "$deb"
expect_output "without the flag the unit runs and holds its start job" \
  "ActiveState=activating ConditionResult=yes Result=success SubState=start" "$(unit_state)"
pid=$(lab_run systemctl show --property=MainPID --value "$unit")
expect_output "the unit's main process is korvane-setup on tty1" "korvane-setup /dev/tty1 /dev/tty1" \
  "$(lab_sh "printf '%s %s %s' \"\$(cat /proc/$pid/comm)\" \"\$(readlink /proc/$pid/fd/0)\" \"\$(readlink /proc/$pid/fd/1)\"")"
expect_output "the boot waits for the wizard" "starting" "$(lab_run systemctl is-system-running)"
if wait_until 10 grep -qF "$welcome" "$lab_dir/tty1.log"; then
  ok "tty1 shows the wizard's welcome screen"
else
  bad "tty1 shows the wizard's welcome screen"
  visible <"$lab_dir/tty1.log" | tail -c 2000 >&2
fi

# Ctrl+C on tty1 ends the wizard; the unit finishes and the boot completes.
printf '\003' >"$lab_dir/tty1.in"
unit_done() { [ "$(lab_run systemctl show --property=ActiveState --value "$unit")" = inactive ]; }
wait_until 15 unit_done
expect_output "Ctrl+C on tty1 ends the unit successfully" \
  "ActiveState=inactive ConditionResult=yes Result=success SubState=dead" "$(unit_state)"
expect_output "then the boot completes" "running" "$(lab_run systemctl is-system-running --wait)"
lab_stop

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
