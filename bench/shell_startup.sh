#!/usr/bin/env bash
# korvane's start, banner, one line ("exit") and end against a bare bash start, in one
# hyperfine run, and the peak memory of both. Runs inside the appliance sandbox (root).
#   bench/shell_startup.sh [BIN_DIR]      BIN_DIR defaults to build/bin
# Budget: at most twice bash's mean time, and under 8 MB peak resident memory.
set -euo pipefail

# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# A full history, as on an appliance in use: the start reads 500 entries.
mkdir -p /var/log/korvane
for i in $(seq 1 499); do echo "show log system $i"; done >/var/log/korvane/.shell_history
echo exit >>/var/log/korvane/.shell_history

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KORVANE_BIN=$korvane
printf 'exit\n' >"$work/exit.txt"
export KORVANE_EXIT=$work/exit.txt
# "korvane <file>" is the same session without the pipe's extra process in the harness.
hyperfine --warmup 20 --min-runs 300 --style basic --export-json "$work/times.json" \
  -n korvane "printf 'exit\\n' | \"\$KORVANE_BIN\" >/dev/null" \
  -n "korvane <file" "\"\$KORVANE_BIN\" <\"\$KORVANE_EXIT\" >/dev/null" \
  -n bash "bash --norc --noprofile -c exit"

python3 - "$work/times.json" "$korvane" "$work/exit.txt" <<'PY'
import json, subprocess, sys

times = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
k, f, b = times["korvane"], times["korvane <file"], times["bash"]

def peak_kib(argv, stdin="/dev/null"):
    # GNU time forks from a process of about a megabyte, so the peak it reports is the
    # program's own (a child spawned from this interpreter would inherit its peak).
    with open(stdin, "rb") as inp:
        out = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, stdin=inp,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    return int(out.stderr.decode().strip().splitlines()[-1])

bash_kib = peak_kib(["bash", "--norc", "--noprofile", "-c", "exit"])
korvane_kib = peak_kib([sys.argv[2]], sys.argv[3])
ratio = k["mean"] / b["mean"]
print()
print(f"korvane  mean {k['mean']*1000:7.2f} ms  ± {k['stddev']*1000:5.2f}  median {k['median']*1000:7.2f} ms  peak RSS {korvane_kib} KiB")
print(f"k <file   mean {f['mean']*1000:7.2f} ms  ± {f['stddev']*1000:5.2f}  median {f['median']*1000:7.2f} ms  ratio {f['mean'] / b['mean']:.2f}")
print(f"bash     mean {b['mean']*1000:7.2f} ms  ± {b['stddev']*1000:5.2f}  median {b['median']*1000:7.2f} ms  peak RSS {bash_kib} KiB")
print(f"ratio    {ratio:.2f} x bash (budget 2.00)  {'ok' if ratio <= 2.0 else 'OVER BUDGET'}")
print(f"memory   {korvane_kib / 1024:.1f} MiB (budget 8 MiB)  {'ok' if korvane_kib < 8 * 1024 else 'OVER BUDGET'}")
PY
