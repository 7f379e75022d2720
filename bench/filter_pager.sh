#!/usr/bin/env bash
# `| include` over a 100,000-line view against the same view through the pager alone, on
# an 80x24 pseudo-terminal inside the appliance sandbox. Each run types the command and G
# (less reads to the end of its input), waits until the last line shows, and leaves with
# q; the time is from Enter to the last line. Rounds alternate the variants; medians.
# Budget: `| include` with a text every line holds (all 100,000 lines reach the pager) at
# most 1.2x the pager alone.
#   bench/filter_pager.sh [BIN_DIR] [ROUNDS]      BIN_DIR defaults to build/bin, ROUNDS to 7
set -euo pipefail

# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
rounds=${2:-7}
command -v less >/dev/null || { echo "filter_pager.sh: less is not installed" >&2; exit 2; }

# Journal lines of a usual length, coloured by our own view's header only.
awk 'BEGIN { for (i = 1; i <= 100000; i++) printf "Dec 17 10:%02d:%02d korvane-sandbox kernel: [%d.%06d] eth0: Zeile %d\n", (i / 60) % 60, i % 60, i, i, i }' \
  >"$KORVANE_SANDBOX_STATE/journal/system"

python3 - "$korvane" "$rounds" <<'PY'
import os, pty, select, statistics, sys, time

korvane, rounds = sys.argv[1], int(sys.argv[2])

# What the terminal showed after the last needle found: one read may carry the next one too.
pending = b""

def read_until(fd, needle, limit=120.0):
    """Reads what the terminal shows until `needle` arrives; the time it arrived."""
    global pending
    seen, end = pending, time.monotonic() + limit
    while needle not in seen and time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], 1.0)
        if not ready:
            continue
        chunk = os.read(fd, 1 << 16)
        if not chunk:
            break
        seen += chunk
    if needle in seen:
        pending = seen[seen.index(needle) + len(needle):]
        return time.monotonic()
    sys.exit(f"filter_pager.sh: no {needle!r} within {limit} s; the terminal showed: {seen[-400:]!r}")

pid, fd = pty.fork()
if pid == 0:
    os.environ["TERM"] = "xterm"
    os.execv(korvane, [korvane])
os.set_blocking(fd, True)
read_until(fd, b"Korvane\x1b[0m# ")

# (name, line, last line shown, whether it fills more than a screen)
variants = [
    ("pager alone", b"show log system 100000", b"Zeile 100000", True),
    ("| include (every line)", b"show log system 100000 | include kernel", b"Zeile 100000", True),
    ("| include (11 lines)", b"show log system 100000 | include 'zeile 4242'", b"Zeile 42429", False),
]
times = {name: [] for name, *_ in variants}
for _ in range(rounds):
    for name, line, last, pages in variants:
        start = time.monotonic()
        # G: less reads to the end of its input; output that fits leaves less at once.
        os.write(fd, line + (b"\rG" if pages else b"\r"))
        times[name].append(read_until(fd, last) - start)
        if pages:
            os.write(fd, b"q")
        read_until(fd, b"Korvane\x1b[0m# ")
os.write(fd, b"exit\r")
os.waitpid(pid, 0)

alone = statistics.median(times["pager alone"])
for name, *_ in variants:
    median = statistics.median(times[name])
    verdict = ""
    if name == "| include (every line)":
        verdict = "  (budget 1.2x)  " + ("ok" if median <= 1.2 * alone else "OVER")
    print(f"{name:26s} median {median * 1000:7.1f} ms  min {min(times[name]) * 1000:7.1f} ms  "
          f"{median / alone:4.2f}x{verdict}")
PY
