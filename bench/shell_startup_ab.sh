#!/usr/bin/env bash
# Two korvane builds started in turns (A B, B A, ...) on the same full history, so that a
# shared machine's load falls on both alike; prints medians and the median paired
# difference. For a change's cost at start-up where hyperfine's two runs drift apart.
#   bench/shell_startup_ab.sh BIN_A BIN_B [RUNS] [--journal]
# --journal: a listener on the journal's socket takes the entries, as on an appliance.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
a=$(realpath "${1:?usage: shell_startup_ab.sh BIN_A BIN_B [RUNS] [--journal]}")
b=$(realpath "${2:?usage: shell_startup_ab.sh BIN_A BIN_B [RUNS] [--journal]}")
runs=${3:-3000}
journal=${4:-}
if [ -z "${KORVANE_SANDBOX:-}" ]; then
  exec "$root/scripts/sandbox" -- bash "${BASH_SOURCE[0]}" "$a" "$b" "$runs" "$journal"
fi
unset KORVANE_SHELL
mkdir -p /var/log/korvane
for i in $(seq 1 499); do echo "show log system $i"; done >/var/log/korvane/.shell_history
echo exit >>/var/log/korvane/.shell_history

python3 - "$a" "$b" "$runs" "$journal" <<'PY'
import os, socket, statistics, sys, tempfile, time

a, b, runs, journal = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "--journal"
listener = None
if journal:
    os.makedirs("/run/systemd/journal", exist_ok=True)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    listener.bind("/run/systemd/journal/socket")
    listener.setblocking(False)
exit_file = tempfile.NamedTemporaryFile("w", delete=False)
exit_file.write("exit\n")
exit_file.close()

def run(binary):
    stdin = os.open(exit_file.name, os.O_RDONLY)
    stdout = os.open("/dev/null", os.O_WRONLY)
    start = time.perf_counter()
    pid = os.posix_spawn(binary, [binary], dict(os.environ),
                         file_actions=[(os.POSIX_SPAWN_DUP2, stdin, 0), (os.POSIX_SPAWN_DUP2, stdout, 1)])
    os.waitpid(pid, 0)
    took = time.perf_counter() - start
    os.close(stdin)
    os.close(stdout)
    while listener:
        try:
            listener.recv(65536)
        except BlockingIOError:
            break
    return took

for _ in range(50):
    run(a)
    run(b)
times = {a: [], b: []}
for i in range(runs):
    for binary in (a, b) if i % 2 == 0 else (b, a):
        times[binary].append(run(binary))
for name, binary in (("A", a), ("B", b)):
    print(f"{name}  median {statistics.median(times[binary]) * 1e6:7.0f} µs  {binary}")
ratio = statistics.median(times[b]) / statistics.median(times[a])
paired = statistics.median(y - x for x, y in zip(times[a], times[b]))
print(f"B/A  {ratio:.4f}  median paired difference {paired * 1e6:+.1f} µs")
os.unlink(exit_file.name)
PY
