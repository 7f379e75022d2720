#!/usr/bin/env bash
# korvane against the real systemd, journal, timedated, hostnamed, unbound and nftables
# of one booted lab with the package installed. Each command runs in its own session
# with piped input; its output (the banner cut off) is compared byte for byte.
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

lab_require_package
lab_boot --deb "$deb" --setup-done

# ---- Expected output, built the way the shell formats it --------------------------------

E=$'\e'
bold() { printf '%s' "${E}[1m$1${E}[0m"; }
dim() { printf '%s' "${E}[2m$1${E}[0m"; }
cyan() { printf '%s' "${E}[36m$1${E}[0m"; }
green() { printf '%s' "${E}[32m$1${E}[0m"; }
red() { printf '%s' "${E}[31m$1${E}[0m"; }
yellow() { printf '%s' "${E}[33m$1${E}[0m"; }
# Field widths count code points, escape sequences included.
pad() {
  local s=$1
  while [ "${#s}" -lt "$2" ]; do s+=' '; done
  printf '%s' "$s"
}
header() { printf '\n%s\n%s\n' "$(bold "$1")" "$(dim "$(printf '─%.0s' {1..54})")"; }
row() { printf '  %s %s\n' "$(pad "$(cyan "$1:")" 24)" "$2"; }
# badge STATE: the colour the shell gives a unit state.
badge() {
  case "$1" in
    inactive) red "● $1" ;;
    active) green "● $1" ;;
    *) dim "● $1" ;;
  esac
}
# Blank lines at either end do not count.
trim_blank() {
  local s=$1
  while [[ $s == $'\n'* ]]; do s=${s#$'\n'}; done
  while [[ $s == *$'\n' ]]; do s=${s%$'\n'}; done
  printf '%s' "$s"
}

banner=$(korvane_session $'exit\n')
# korvane_out INPUT: what the session prints after its banner.
korvane_out() {
  local out
  out=$(korvane_session "$1"$'exit\n')
  if [[ $out != "$banner"* ]]; then
    bad "session output starts with the banner ($1)"
    printf '%s\n' "$out" | visible >&2
  fi
  trim_blank "${out#"$banner"}"
}

# ---- show service: the native units' real states --------------------------------------

native_rows() {
  printf '  %s\n' "$(bold 'Native systemd-Services:')"
  printf '  %s %s\n' "$(pad "$(dim SERVICE)" 20)" "$(dim STATUS)"
  printf '  %s\n' "$(dim "$(printf '─%.0s' {1..35})")"
  local unit state
  for unit in unbound keepalived chronyd nftables; do
    state=$1
    shift
    printf '  %s %s\n' "$(pad "$unit" 20)" "$(badge "$state")"
  done
}

# A keepalived configuration for the lab's eth0, kept aside until a case needs it.
lab_sh 'cat >/root/keepalived.conf' <<'EOF'
vrrp_instance lab {
    state BACKUP
    interface eth0
    virtual_router_id 51
    priority 100
    virtual_ipaddress {
        10.99.0.100/24
    }
}
EOF
# Each case: what to do in the lab first, then the states of unbound, keepalived,
# chronyd (never installed) and nftables.
service_cases=(
  'true|active inactive inactive active'
  'systemctl stop unbound; cp /root/keepalived.conf /etc/keepalived/; systemctl start keepalived; cp /etc/nftables.conf /root/; echo garbage >>/etc/nftables.conf; systemctl restart nftables|inactive active inactive failed'
  'systemctl stop keepalived; cp /root/nftables.conf /etc/; systemctl start unbound nftables|active inactive inactive active'
)
for case in "${service_cases[@]}"; do
  setup=${case%%|*}
  read -r -a states <<<"${case#*|}"
  lab_sh "$setup" >/dev/null 2>&1
  real=$(lab_run systemctl is-active unbound keepalived chronyd nftables | paste -sd' ')
  expect_output "lab units are ${states[*]}" "${states[*]}" "$real"
  out=$(korvane_out $'show service\n')
  expect_block "show service lists the units as ${states[*]}" "$(native_rows "${states[@]}")" "$out"
done

# ---- show firewall: the rule set the nftables unit loaded ------------------------------

firewall_view() {
  header 'Firewall (nftables)'
  if [ "$1" = status ]; then
    row Status "$(badge "$2")"
    echo
  fi
  if [ -n "$3" ]; then
    while IFS= read -r line; do printf '  %s\n' "$line"; done <<<"$3"
  else
    printf '  %s\n' "$(dim '(keine Regeln konfiguriert)')"
  fi
}

ruleset=$(lab_run nft list ruleset)
expect_block "the nftables unit loaded the lab's rule" \
  $'\t\ttcp dport 4711 counter packets 0 bytes 0 drop comment "korvane lab rule"' "$ruleset"
for mode in status rules; do
  expect_output "show firewall $mode prints the loaded rule set" \
    "$(trim_blank "$(firewall_view "$mode" active "$ruleset")")" "$(korvane_out "show firewall $mode"$'\n')"
done
lab_sh 'systemctl stop nftables'
expect_output "show firewall after the unit stopped: inactive, no rules" \
  "$(trim_blank "$(firewall_view status inactive '')")" "$(korvane_out $'show firewall\n')"
lab_sh 'systemctl start nftables'

# ---- show log system: the real journal ------------------------------------------------

for lines in 20 3; do
  marker="korvane-lab-marker-$RANDOM$RANDOM"
  lab_run logger -t korvane-lab "$marker"
  out=$(korvane_out "show log system $lines"$'\n')
  title="$(trim_blank "$(header "System Log (letzte $lines Zeilen)")")"
  expect_output "show log system $lines: title" "$title" "$(head -n2 <<<"$out")"
  entries=$(tail -n +3 <<<"$out")
  expect_output "show log system $lines: $lines entries" "$lines" "$(grep -c '' <<<"$entries")"
  journal=$(lab_run journalctl --no-pager -o short-precise)
  if [[ $'\n'"$journal"$'\n' == *$'\n'"$entries"$'\n'* ]] && grep -q "korvane-lab\[[0-9]*\]: $marker\$" <<<"$entries" &&
    grep -Eq '^[A-Z][a-z]{2} [ 0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6} lab ' <<<"$entries"; then
    ok "show log system $lines: the newest entries of the journal, with microseconds, up to the new one"
  else
    bad "show log system $lines: the newest entries of the journal, with microseconds, up to the new one"
    printf '%s\n' "$entries" >&2
  fi
done

# ---- set timezone: timedated, /etc/localtime ------------------------------------------

# Each case: input, expected output, then the zone timedatectl and /etc/localtime report.
timezone_cases=(
  "set timezone Europe/Berlin|  $(green '✓ Zeitzone gesetzt: Europe/Berlin')|Europe/Berlin"
  "set timezone Mars/Olympus|  $(red "timedatectl: Failed to set time zone: Invalid or not installed time zone 'Mars/Olympus'")|Europe/Berlin"
  "set timezone America/New_York|  $(green '✓ Zeitzone gesetzt: America/New_York')|America/New_York"
)
for case in "${timezone_cases[@]}"; do
  IFS='|' read -r input want zone <<<"$case"
  expect_output "$input: output" "$want" "$(korvane_out "$input"$'\n')"
  expect_output "$input: timedatectl" "$zone" "$(lab_run timedatectl show --property=Timezone --value)"
  expect_output "$input: /etc/localtime" "/usr/share/zoneinfo/$zone" "$(lab_run readlink -f /etc/localtime)"
done
lab_run timedatectl set-timezone Asia/Tokyo
expect_output "set timezone without a zone shows the real one" \
  "  Aktuelle Zeitzone: $(cyan Asia/Tokyo)

  $(dim 'Beispiel: set timezone Europe/Berlin')
  $(dim 'Liste:    timedatectl list-timezones')" "$(korvane_out $'set timezone\n')"

# ---- set hostname: hostnamed, the kernel, /etc/hostname and /etc/hosts -----------------

# Each case: input, the host name afterwards, expected output.
hostname_cases=(
  "set hostname edge-7\nj|edge-7|  Aktuell:  $(cyan lab)
  Neu:      $(cyan edge-7)

$(yellow 'Hostname jetzt ändern?') [j/N]:   $(green '✓ Hostname geändert. Wirksam ab dem nächsten Login.')"
  "set hostname edge-8\nn|edge-7|  Aktuell:  $(cyan edge-7)
  Neu:      $(cyan edge-8)

$(yellow 'Hostname jetzt ändern?') [j/N]:   Abgebrochen."
  "set hostname edge_9|edge-7|  $(red 'Ungültiger Hostname: nur Buchstaben, Ziffern und Bindestriche erlaubt')"
)
for case in "${hostname_cases[@]}"; do
  input=$(printf '%b' "${case%%|*}")
  name=${case#*|}
  want=${name#*|}
  name=${name%%|*}
  label=${input%%$'\n'*}
  expect_output "$label: output" "$want" "$(korvane_out "$input"$'\n')"
  expect_output "$label: hostnamectl, kernel, /etc/hostname, /etc/hosts" "$name $name $name 127.0.1.1	$name" \
    "$(lab_sh 'printf "%s %s %s %s" "$(hostnamectl hostname)" "$(hostname)" "$(cat /etc/hostname)" "$(grep ^127.0.1.1 /etc/hosts)"')"
done

# ---- The journal: what the set hostname cases left in the real one ---------------------

lab_run journalctl --sync
commands_json=$(lab_run journalctl --no-pager SYSLOG_IDENTIFIER=korvane KORVANE_EVENT=command -o json)
# command_entry WORDS: the newest command entry for WORDS as "RESULT PRIORITY USER UID TTY | ERROR".
command_entry() {
  python3 -c '
import json, sys
found = "<no entry>"
for line in sys.stdin:
    e = json.loads(line)
    if e.get("KORVANE_COMMAND") == sys.argv[1]:
        found = " ".join(e.get(k, "<none>") for k in
                         ("KORVANE_RESULT", "PRIORITY", "KORVANE_USER", "KORVANE_UID", "KORVANE_TTY"))
        found += " | " + e.get("KORVANE_ERROR", "<none>")
print(found)' "$1" <<<"$commands_json"
}
expect_output "journal: set hostname edge-7 ended ok" "ok 6 root 0 - | <none>" "$(command_entry 'set hostname edge-7')"
expect_output "journal: set hostname edge-8 was declined" "declined 4 root 0 - | <none>" \
  "$(command_entry 'set hostname edge-8')"
expect_output "journal: set hostname edge_9 failed with its error" \
  "failed 3 root 0 - | Ungültiger Hostname: nur Buchstaben, Ziffern und Bindestriche erlaubt" \
  "$(command_entry 'set hostname edge_9')"
starts=$(lab_run journalctl --no-pager SYSLOG_IDENTIFIER=korvane KORVANE_EVENT=session-start -o cat | grep -c '')
ends=$(lab_run journalctl --no-pager SYSLOG_IDENTIFIER=korvane KORVANE_EVENT=session-end -o cat | grep -c '')
if [ "$starts" -gt 0 ] && [ "$starts" = "$ends" ]; then
  ok "journal: every session has its start and its end ($starts)"
else
  bad "journal: every session has its start and its end ($starts starts, $ends ends)"
fi
out=$(korvane_out $'show log system 200\n')
if grep -q "korvane\[[0-9]*\]: Befehl ausgeführt: set hostname edge-7 (Benutzer root, Terminal -)\$" <<<"$out"; then
  ok "show log system shows the command's line"
else
  bad "show log system shows the command's line"
  printf '%s\n' "$out" | visible >&2
fi

# ---- The host-name rule against the real hostnamed -------------------------------------

# korvane and the wizard share one rule. What it accepts, hostnamed keeps as the static
# name; a hyphen at either end hostnamed would not keep either (it refuses it, or keeps
# only a cleaned pretty name), so the German message comes first. The rule holds a name
# to one DNS label (63 bytes).
static_names() { lab_sh 'printf "%s %s" "$(hostnamectl hostname --static)" "$(cat /etc/hostname)"'; }
long_name=$(printf 'a%.0s' {1..62})z
for name in 7 a--b "$long_name"; do
  korvane_out "set hostname $name"$'\nj\n' >/dev/null
  expect_output "the rule takes $name: so does hostnamed" "$name $name" "$(static_names)"
done
refusals=(
  "-fw|Hostname darf nicht mit einem Bindestrich beginnen oder enden"
  "fw-|Hostname darf nicht mit einem Bindestrich beginnen oder enden"
  "${long_name}a|Hostname darf maximal 63 Zeichen lang sein"
)
for refusal in "${refusals[@]}"; do
  name=${refusal%%|*}
  expect_output "the rule refuses $name in German" "  $(red "${refusal#*|}")" "$(korvane_out "set hostname $name"$'\n')"
done
expect_output "nothing refused reached hostnamed" "$long_name $long_name" "$(static_names)"
# The kernel holds 64 bytes, one more than a DNS label: past that hostnamed gives up too.
for name in -fw fw- "${long_name}aa"; do
  lab_run hostnamectl set-hostname -- "$name" >/dev/null 2>&1
  static_now=$(lab_run hostnamectl hostname --static)
  expect_output "hostnamed does not keep $name as the static name either" "not kept" \
    "$([ "$static_now" = "$name" ] && echo kept || echo "not kept")"
done
# Back to a name /etc/hosts knows, for sudo in the checks below.
korvane_out $'set hostname edge-7\nj\n' >/dev/null
expect_output "back to edge-7" "edge-7 edge-7" "$(static_names)"

# ---- show dns and execute flush dns: the running unbound ------------------------------

dns_view() {
  header 'DNS (Unbound)'
  row Status "$(badge "$1")"
  if [ -n "$2" ]; then
    row 'Queries (total)' "$(sed -n 's/^total\.num\.queries=//p' <<<"$2")"
    row 'Cache Hits' "$(sed -n 's/^total\.num\.cachehits=//p' <<<"$2")"
    row 'Cache Einträge' "$(sed -n 's/^msg\.cache\.count=//p' <<<"$2")"
  fi
  row 'Nameserver (/etc/resolv.conf)' 127.0.0.1
}

lab_sh 'for i in 1 2 3; do getent ahostsv4 gateway.lab.korvane; done' >/dev/null
stats=$(lab_run unbound-control stats_noreset)
if grep -Eq '^total\.num\.queries=[1-9]' <<<"$stats"; then ok "unbound counted the lab's queries"; else bad "unbound counted the lab's queries"; fi
expect_output "show dns shows unbound's counters" "$(trim_blank "$(dns_view active "$stats")")" "$(korvane_out $'show dns\n')"

expect_output "execute flush dns reloads unbound" \
  "  $(cyan 'DNS Cache leeren...') $(green ✓)
  $(green 'DNS Cache geleert.')" "$(korvane_out $'execute flush dns\n')"
stats=$(lab_run unbound-control stats_noreset)
expect_output "after the flush unbound's counters and cache are empty" \
  "total.num.queries=0 msg.cache.count=0" "$(grep -E '^(total\.num\.queries|msg\.cache\.count)=' <<<"$stats" | paste -sd' ')"
expect_output "show dns after the flush" "$(trim_blank "$(dns_view active "$stats")")" "$(korvane_out $'show dns\n')"

lab_sh 'systemctl stop unbound'
expect_output "show dns with unbound stopped" "$(trim_blank "$(dns_view inactive '')")" "$(korvane_out $'show dns\n')"
out=$(korvane_out $'execute flush dns\n')
expect_block "execute flush dns with unbound stopped fails" "  $(cyan 'DNS Cache leeren...') $(red ✗)" "$out"
# unbound-control's own complaint, through the sudo fallback the shell takes on failure.
if grep -q "^  $E\[31munbound-control: .*/run/unbound.ctl" <<<"$out"; then
  ok "the failure names unbound-control and its socket"
else
  bad "the failure names unbound-control and its socket"
  printf '%s\n' "$out" | visible >&2
fi

lab_finish
