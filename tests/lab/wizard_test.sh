#!/usr/bin/env bash
# korvane-setup on an 80x40 tmux terminal inside the booted lab applies a static,
# standalone configuration for real: hostnamectl, netplan apply through networkd,
# systemctl enable and start of the application unit. Afterwards hostnamed, networkd,
# the routes, the units, the flag and the files agree with what was typed.
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

lab_require_package
# The flag keeps the first-boot unit off tty1; removed below, the appliance is fresh.
lab_boot --deb "$deb" --setup-done
lab_run rm /etc/korvane/.setup-complete

# The longest name the screen takes, hyphens inside: hostnamed must take it too.
hostname=waf--lab-$(printf '0123456789%.0s' {1..5})edge
address=10.99.0.42/24
gateway=10.99.0.1
dns1=10.99.0.1
dns2=1.1.1.1
password='Lab-Passwort-2024!'

tmx() { lab_run tmux -L wizard "$@"; }
pane_target=w
pane_poll=0.3  # each look enters the container
# shellcheck source=../e2e/tmux_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/tmux_lib.sh"
# The wizard cannot go on after a failed step; the exit tears the lab down.
step() { pane_step "$@"; }

tmx new-session -d -s w -x 80 -y 40 \
  "korvane-setup; echo \$? >/run/wizard-status; sleep 600"
tmx set-option -t w status off >/dev/null

step "the welcome screen" wait_for 'Willkommen beim Korvane OS Setup'
keys Enter
step "the hostname screen" wait_for 'Schritt 1 / 5'
type_text "$hostname"
keys Enter
step "the network screen offers the lab's eth0" wait_for '› eth0'
keys d
step "d switches to static" wait_for '◉  Statisch'
type_text "$address"
keys Tab
type_text "$gateway"
keys Tab
type_text "$dns1"
keys Tab
type_text "$dns2"
step "the fields hold what was typed" wait_for "> ${dns2//./\\.}"
keys Enter
step "the connectivity test reaches the lab's gateway" wait_for '✓ Gateway erreichbar' 60
step "and its internet host" wait_for '✓ Internet verfügbar'
step "and asks the DNS servers" wait_for '(✓ DNS-Server antworten|⚠ Keine Antwort von DNS-Server)'
keys Enter
step "the password screen" wait_for 'Schritt 3 / 5'
type_text "$password"
keys Tab
type_text "$password"
keys Enter
step "the HA screen" wait_for 'Schritt 4 / 5'
keys Enter
step "the summary" wait_for 'Schritt 5 / 5'
step "the summary names the static network" wait_for "Netzwerk: +eth0  ${address//./\\.}  GW: ${gateway//./\\.} +│"
keys Enter
step "the success title" wait_for '✓ Konfiguration erfolgreich angewendet!' 120
step "the last log line" wait_for '✓ Setup abgeschlossen'
keys Enter
wizard_ended() { [ "$(lab_run cat /run/wizard-status 2>/dev/null)" = 0 ]; }
deadline=$((SECONDS + 10))
until wizard_ended || [ "$SECONDS" -ge "$deadline" ]; do sleep 0.3; done
step "Enter ends the wizard with status 0" wizard_ended

# ---- What the system says now ----------------------------------------------------------

# Pairs: a command inside the lab, what it must print.
checks=(
  "hostnamectl hostname" "$hostname"
  "hostnamectl hostname --static" "$hostname"
  "hostname" "$hostname"
  "cat /etc/hostname" "$hostname"
  "grep ^127.0.1.1 /etc/hosts" "127.0.1.1	$hostname"
  # The lab's own netplan file is set aside; only the wizard's configures the network.
  "ls /etc/netplan" $'01-korvane.yaml\n50-lab.yaml.bak'
  "stat -c %a /etc/netplan/01-korvane.yaml" "600"
  "ip -4 -o addr show dev eth0 | awk '{ print \$4 }'" "$address"
  "ip route show default | sed 's/ *\$//'" "default via $gateway dev eth0 proto static"
  "/lib/systemd/systemd-networkd-wait-online --interface=eth0 --timeout=20; networkctl list --no-legend eth0 | awk '{ print \$4, \$5 }'" \
  "routable configured"
  "networkctl status eth0 --no-pager | sed -n 's/^ *Network File: //p'" "/run/systemd/network/10-netplan-eth0.network"
  "grep -E '^(Address|DNS|Gateway)=' /run/systemd/network/10-netplan-eth0.network" \
  $'Address='"$address"$'\nDNS='"$dns1"$'\nDNS='"$dns2"$'\nGateway='"$gateway"
  "ping -c1 -W2 -q $gateway >/dev/null && echo reachable" "reachable"
  "systemctl is-enabled korvane-app.service" "enabled"
  "systemctl is-active korvane-app.service" "active"
  "test -f /etc/korvane/.setup-complete && echo flag" "flag"
  "stat -c '%a %U' /etc/korvane/.initial-admin-password" "600 root"
  # With the flag back, the first-boot unit refuses to start again.
  "systemctl start --no-block korvane-setup.service; sleep 1; systemctl show -p ConditionResult -p ActiveState korvane-setup.service | sort" \
  $'ActiveState=inactive\nConditionResult=no'
)
for ((i = 0; i < ${#checks[@]}; i += 2)); do
  expect_output "${checks[i]}" "${checks[i + 1]}" "$(lab_sh "${checks[i]}" 2>&1)"
done

# The hash the wizard left for the application must verify the typed password.
hash=$(lab_run cat /etc/korvane/.initial-admin-password)
if /usr/bin/python3 -c 'import bcrypt, sys; sys.exit(not bcrypt.checkpw(sys.argv[1].encode(), sys.argv[2].encode()))' \
  "$password" "$hash"; then
  ok "the password file holds a bcrypt hash of the typed password"
else
  bad "the password file holds a bcrypt hash of the typed password: $hash"
fi

lab_finish
