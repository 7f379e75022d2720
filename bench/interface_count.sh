#!/usr/bin/env bash
# The shell against the interface count: `show network interfaces` and `show system`
# beside `ip -br addr`, and an `exit`-only session beside `bash --norc -c exit`, at each
# count of veth interfaces whose far ends sit in another namespace, as a container
# host's do. Runs inside the appliance sandbox (root).
#   bench/interface_count.sh [BIN_DIR] [COUNT...]   COUNT defaults to 10 1000 4000 8000
# Budgets: show network within 1.3x ip at every count; show system at the largest count
# within 1.5x its time at the smallest; the exit-only session within 1.3x likewise.
# Figures are medians, which a shared machine's bursts move least.
set -euo pipefail

# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(10 1000 4000 8000)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'show network interfaces\nexit\n' >"$work/network.txt"
printf 'show system\nexit\n' >"$work/system.txt"
printf 'exit\n' >"$work/exit.txt"
export KORVANE_BIN=$korvane KORVANE_WORK=$work

ip netns add far
have=0
# Adds veth pairs up to $1 of them, both ends up (so each has its IPv6 link-local address).
grow_to() {
  local want=$1 i
  [ "$want" -gt "$have" ] || return 0
  for ((i = have; i < want; i++)); do
    echo "link add veth$i type veth peer name p$i netns far"
    echo "link set veth$i up"
  done | ip -batch -
  for ((i = have; i < want; i++)); do echo "link set p$i up"; done | ip -n far -batch -
  have=$want
}

# Fewer runs where one run takes long; every figure is paired with its baseline in one run.
runs_for() { if [ "$1" -ge 4000 ]; then echo 10; elif [ "$1" -ge 1000 ]; then echo 20; else echo 40; fi; }

for count in "${counts[@]}"; do
  grow_to "$count"
  links=$(ip -o link | wc -l)
  echo "== $count veth interfaces ($links links in the sandbox)"
  runs=$(runs_for "$count")
  hyperfine --warmup 3 --min-runs "$runs" --style none --export-json "$work/show-$count.json" \
    -n "ip -br addr" "ip -br addr >/dev/null" \
    -n "show network interfaces" "\"\$KORVANE_BIN\" <\"\$KORVANE_WORK/network.txt\" >/dev/null" >/dev/null
  hyperfine --warmup 5 --min-runs 40 --style none --export-json "$work/system-$count.json" \
    -n "show system" "\"\$KORVANE_BIN\" <\"\$KORVANE_WORK/system.txt\" >/dev/null" >/dev/null
  hyperfine --warmup 20 --min-runs 200 --style none --export-json "$work/start-$count.json" \
    -n "exit" "\"\$KORVANE_BIN\" <\"\$KORVANE_WORK/exit.txt\" >/dev/null" \
    -n "bash" "bash --norc --noprofile -c exit" >/dev/null
done

python3 - "$work" "${counts[@]}" <<'PY'
import json, sys

work, counts = sys.argv[1], sys.argv[2:]
def medians(*names):
    return {r["command"]: r["median"] * 1000 for name in names for r in json.load(open(f"{work}/{name}"))["results"]}

rows = [(c, medians(f"show-{c}.json", f"system-{c}.json"), medians(f"start-{c}.json")) for c in counts]
print()
print(f"{'veth':>6} {'ip -br addr':>12} {'show network':>13} {'ratio':>6} {'show system':>12} "
      f"{'exit':>8} {'bash':>8} {'ratio':>6}   (median ms)")
for c, show, start in rows:
    ip, net, sysv = show["ip -br addr"], show["show network interfaces"], show["show system"]
    ex, sh = start["exit"], start["bash"]
    print(f"{c:>6} {ip:12.2f} {net:13.2f} {net / ip:6.2f} {sysv:12.2f} {ex:8.2f} {sh:8.2f} {ex / sh:6.2f}")
first, last = rows[0], rows[-1]
worst = max(r[1]["show network interfaces"] / r[1]["ip -br addr"] for r in rows)
system = last[1]["show system"] / first[1]["show system"]
start = last[2]["exit"] / first[2]["exit"]
print()
print(f"show network  worst {worst:.2f} x ip -br addr (budget 1.30)  {'ok' if worst <= 1.3 else 'OVER BUDGET'}")
print(f"show system   {system:.2f} x its time at {first[0]} (budget 1.50)  {'ok' if system <= 1.5 else 'OVER BUDGET'}")
print(f"exit only     {start:.2f} x its time at {first[0]} (budget 1.30)  {'ok' if start <= 1.3 else 'OVER BUDGET'}")
PY
