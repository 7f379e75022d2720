#!/usr/bin/env bash
# korvane's start and "exit" with root's history at 100, 100,000 and 1,000,000 lines: the
# mean time of each size and its peak resident memory. Every run starts from a fresh copy
# of the file, since a start cuts it to 500 entries. Runs inside the appliance sandbox.
#   bench/history_startup.sh [BIN_DIR]      BIN_DIR defaults to build/bin
# Budget: 1,000,000 lines at most twice the time of 100 lines, and under 8 MiB peak.
set -euo pipefail

# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

history=/var/log/korvane/.shell_history
mkdir -p /var/log/korvane
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'exit\n' >"$work/exit.txt"
export KORVANE_BIN=$korvane KORVANE_EXIT=$work/exit.txt KORVANE_HISTORY=$history

sizes=(100 100000 1000000)
args=()
for n in "${sizes[@]}"; do
  seq 1 "$n" | sed 's/^/show log system /' >"$work/history-$n"
  args+=(-n "$n lines" --prepare "cp \"$work/history-$n\" \"\$KORVANE_HISTORY\""
    "\"\$KORVANE_BIN\" <\"\$KORVANE_EXIT\" >/dev/null")
done
hyperfine --warmup 5 --min-runs 60 --style basic --export-json "$work/times.json" "${args[@]}"

python3 - "$work" "$korvane" "$history" "${sizes[@]}" <<'PY'
import json, shutil, subprocess, sys

work, korvane, history, sizes = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
times = {r["command"]: r for r in json.load(open(f"{work}/times.json"))["results"]}

def peak_kib(n):
    shutil.copyfile(f"{work}/history-{n}", history)
    with open(f"{work}/exit.txt", "rb") as inp:
        out = subprocess.run(["/usr/bin/time", "-f", "%M", korvane], stdin=inp,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    return int(out.stderr.decode().strip().splitlines()[-1])

base = times[f"{sizes[0]} lines"]["mean"]
print()
for n in sizes:
    t = times[f"{n} lines"]
    kib = peak_kib(n)
    print(f"{int(n):>9} lines  mean {t['mean']*1000:7.2f} ms  ± {t['stddev']*1000:5.2f}  "
          f"{t['mean'] / base:5.2f}x  peak RSS {kib} KiB")
largest = times[f"{sizes[-1]} lines"]["mean"] / base
kib = peak_kib(sizes[-1])
print(f"ratio    {largest:.2f} x the smallest (budget 2.00)  {'ok' if largest <= 2.0 else 'OVER BUDGET'}")
print(f"memory   {kib / 1024:.1f} MiB (budget 8 MiB)  {'ok' if kib < 8 * 1024 else 'OVER BUDGET'}")
PY
