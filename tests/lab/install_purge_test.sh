#!/usr/bin/env bash
# The package on a running appliance: dpkg -i under the lab's real systemd enables the
# first-boot unit without starting it, the programs run, and dpkg --purge leaves the
# file system as it was before the installation.
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

lab_require_package
lab_boot --setup-done --deps-of "$deb"

# Every file and directory with type, mode and owner, outside the virtual file systems
# and dpkg's own records of what it did.
snapshot() {
  lab_sh 'find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
      -o -path /var/lib/dpkg -o -path /var/log/journal -o -path /var/log/dpkg.log \) -prune \
      -o -printf "%y %m %u:%g %p\n" | sort'
}

before=$(snapshot)
lab_sh 'cat >/tmp/package.deb' <"$deb"
if out=$(lab_run dpkg -i /tmp/package.deb 2>&1); then ok "dpkg -i installs the package"; else bad "dpkg -i installs the package"; printf '%s\n' "$out" >&2; fi

# Pairs: what to run in the lab, what it must print.
installed_cases=(
  "dpkg-query -W -f='\${Status}' korvane-console" "install ok installed"
  "stat -c '%A %U' /usr/bin/korvane /usr/sbin/korvane-setup" $'-rwxr-xr-x root\n-rwxr-xr-x root'
  "ls /usr/share/man/man1/korvane.1.gz /usr/share/man/man8/korvane-setup.8.gz" $'/usr/share/man/man1/korvane.1.gz\n/usr/share/man/man8/korvane-setup.8.gz'
  # postinst enables the unit for the next boot and tells systemd, but starts nothing.
  "systemctl show -p LoadState -p UnitFileState -p ActiveState korvane-setup.service | sort" $'ActiveState=inactive\nLoadState=loaded\nUnitFileState=enabled'
  "readlink /etc/systemd/system/multi-user.target.wants/korvane-setup.service" "/lib/systemd/system/korvane-setup.service"
  # A shell session leaves root's history behind, which the purge must take along.
  "printf 'show system\\nexit\\n' | korvane >/dev/null; echo \$?; cat /var/log/korvane/.shell_history" $'0\nshow system\nexit'
)
for ((i = 0; i < ${#installed_cases[@]}; i += 2)); do
  expect_output "installed: ${installed_cases[i]}" "${installed_cases[i + 1]}" "$(lab_sh "${installed_cases[i]}" 2>&1)"
done

# The snapshot sees an installation at all: the programs and the history are new in it.
installed=$(diff <(printf '%s\n' "$before") <(snapshot) | sed -n 's/^> [^ ]* [^ ]* [^ ]* //p')
expect_output "the snapshot sees what the installation added" $'/usr/bin/korvane\n/usr/sbin/korvane-setup\n/var/log/korvane/.shell_history' \
  "$(grep -x -e /usr/bin/korvane -e /usr/sbin/korvane-setup -e /var/log/korvane/.shell_history <<<"$installed" | sort)"

if out=$(lab_run dpkg --purge korvane-console 2>&1); then ok "dpkg --purge removes the package"; else bad "dpkg --purge removes the package"; printf '%s\n' "$out" >&2; fi
expect_output "purged: systemd has forgotten the unit" "LoadState=not-found" \
  "$(lab_run systemctl show -p LoadState korvane-setup.service)"
lab_run rm -f /tmp/package.deb
expect_output "purged: nothing of the package is left on the file system" "" "$(diff <(printf '%s\n' "$before") <(snapshot))"

lab_finish
