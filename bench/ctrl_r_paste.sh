#!/usr/bin/env bash
# CPU time korvane spends on a 4000-key paste into Ctrl+R over a full history (500
# entries), on a pseudo-terminal inside the appliance sandbox. Budget: under 0.5 s.
#   bench/ctrl_r_paste.sh [BIN_DIR]      BIN_DIR defaults to build/bin
set -euo pipefail

# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

mkdir -p /var/log/korvane
for i in $(seq 1 500); do echo "show log system $i with a longer tail of words"; done >/var/log/korvane/.shell_history

python3 - "$korvane" <<'PY'
import os, pty, select, sys, time

def drain(fd, until=None, limit=30.0):
    """Reads what the shell writes; stops when `until` was seen or it stays quiet."""
    seen, end = b"", time.monotonic() + limit
    while time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], 0.5)
        if not ready:
            if until is None:
                return seen
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            return seen
        if not chunk:
            return seen
        seen += chunk
        if until is not None and until in seen:
            return seen
    return seen

pid, fd = pty.fork()
if pid == 0:
    os.environ["TERM"] = "xterm"
    os.execv(sys.argv[1], [sys.argv[1]])
drain(fd, b"Korvane# ")
os.write(fd, b"\x12")
drain(fd)
start = time.monotonic()
paste = b"a" * 4000
for i in range(0, len(paste), 256):
    os.write(fd, paste[i:i + 256])
    drain(fd)
os.write(fd, b"\x07")
drain(fd)
os.write(fd, b"exit\r")
drain(fd, None, 5.0)
_, status, usage = os.wait4(pid, 0)
cpu = usage.ru_utime + usage.ru_stime
print(f"ctrl+r paste  4000 keys  cpu {cpu:.3f} s  wall {time.monotonic() - start:.2f} s  "
      f"(budget 0.5 s)  {'ok' if cpu < 0.5 else 'OVER'}")
PY
