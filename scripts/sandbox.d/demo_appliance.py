#!/usr/bin/python3 -I
"""The demo appliance's moving parts that the sandbox has no program for.

  demo_appliance.py api --ready FILE
      The management application's API on 127.0.0.1:8080, run as root by
      scripts/seed-demo-appliance. It answers what the shell asks:
        GET  /api/v1/ha/status             MASTER while this host holds a VIP of
                                           keepalived.conf, else BACKUP
        GET  /api/v1/ssl                   the demo's certificates
        POST /api/v1/users/admin/password  takes a new_password of 8 bytes or more
        POST /api/v1/system/self-update    accepted
      Each request is logged to calls.log ("korvane-api GET /api/v1/ssl", never a
      body); a password change is noted in the API container's journal.
  demo_appliance.py journald --ready FILE
      journald's socket /run/systemd/journal/socket: each entry the programs send in
      journald's native protocol is appended to journal/system and journal/<its
      SYSLOG_IDENTIFIER>, as `journalctl -o short-precise` prints it.
  demo_appliance.py journal-day [--fresh]
      Writes a day of the appliance's journal, ending now, into the state directory:
      journal/system (everything), journal/<unit> and journal/<container> for the
      journalctl stand-in, docker/logs/<container> for `docker logs`. --fresh: an
      appliance before its setup (no keepalived).

Runs only inside scripts/sandbox; the state directory is $KORVANE_SANDBOX_STATE.
"""

import json
import os
import random
import re
import socket
import struct
import subprocess
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

KEEPALIVED_CONF = "/etc/keepalived/keepalived.conf"
MAX_BODY = 64 * 1024
MIN_PASSWORD_BYTES = 8


def state_dir():
    state = os.environ.get("KORVANE_SANDBOX_STATE", "")
    if not os.path.exists("/run/korvane-sandbox.env") or not state:
        sys.exit("demo_appliance.py: runs only inside scripts/sandbox")
    return state


def journal_line(when, ident, pid, message):
    """One line as `journalctl -o short-precise` prints it."""
    stamp = time.strftime("%b %d %H:%M:%S", time.localtime(when))
    micros = int((when % 1) * 1_000_000)
    source = f"{ident}[{pid}]" if pid else ident  # the kernel's lines carry no process
    return f"{stamp}.{micros:06d} {socket.gethostname()} {source}: {message}\n"


def append(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "a", encoding="utf-8") as f:
        f.write(text)


# ---- The API ---------------------------------------------------------------------


def virtual_addresses():
    """The addresses of keepalived.conf's first virtual_ipaddress block."""
    try:
        with open(KEEPALIVED_CONF, encoding="utf-8") as f:
            lines = [line.strip() for line in f]
    except OSError:
        return []
    if "virtual_ipaddress {" not in lines:
        return []
    block = lines[lines.index("virtual_ipaddress {") + 1:]
    return [line.split()[0] for line in block[:block.index("}")] if line] if "}" in block else []


def held_addresses():
    out = subprocess.run(["ip", "-o", "addr", "show"], capture_output=True, text=True, check=False).stdout
    return {field.split("/")[0] for line in out.splitlines() for field in line.split()[3:4]}


def cluster_state():
    vips = virtual_addresses()
    if not vips:
        return {"status": "STANDALONE"}
    held = held_addresses()
    master = any(vip.split("/")[0] in held for vip in vips)
    return {"status": "MASTER" if master else "BACKUP", "vips": vips}


def certificates():
    day = 86400
    # Whole days, so that the view reads the same on each call of a day.
    now = time.time() // day * day

    def expiry(days):
        return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(now + days * day))

    return [
        {"domain": "korvane.demo", "status": "valid", "expires_at": expiry(74)},
        {"domain": "shop.korvane.demo", "status": "valid", "expires_at": expiry(51)},
        {"domain": "legacy.korvane.demo", "status": "expiring", "expires_at": expiry(9)},
    ]


def serve_api(ready):
    state = state_dir()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        server_version = "korvane-api"
        sys_version = ""

        def log_message(self, *unused):
            pass

        def reply(self, status, payload):
            data = json.dumps(payload).encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def body(self):
            length = self.headers.get("Content-Length") or "0"
            if not length.isdigit() or int(length) > MAX_BODY:
                raise ValueError("bad or too large Content-Length")
            return self.rfile.read(int(length))

        def change_password(self, raw):
            try:
                request = json.loads(raw.decode("utf-8"))
            except (UnicodeDecodeError, ValueError):
                return self.reply(400, {"success": False, "error": "invalid JSON"})
            password = request.get("new_password") if isinstance(request, dict) else None
            if not isinstance(password, str) or len(password.encode("utf-8")) < MIN_PASSWORD_BYTES:
                return self.reply(400, {"success": False, "error": "new_password: at least 8 characters"})
            line = journal_line(time.time(), "korvane-api", os.getpid(), "auth: password of user admin changed")
            append(os.path.join(state, "journal", "korvane-api"), line)
            append(os.path.join(state, "journal", "system"), line)
            return self.reply(200, {"success": True, "message": "password changed"})

        def answer(self):
            append(os.path.join(state, "calls.log"), f"korvane-api {self.command} {self.path}\n")
            try:
                raw = self.body()
            except ValueError as err:
                return self.reply(400, {"success": False, "error": str(err)})
            route = f"{self.command} {self.path}"
            if route == "GET /api/v1/ha/status":
                return self.reply(200, {"success": True, "data": cluster_state()})
            if route == "GET /api/v1/ssl":
                return self.reply(200, {"success": True, "data": certificates()})
            if route == "POST /api/v1/users/admin/password":
                return self.change_password(raw)
            if route == "POST /api/v1/system/self-update":
                return self.reply(202, {"success": True, "message": "update scheduled"})
            return self.reply(404, {"success": False, "error": "not found"})

        do_GET = answer
        do_POST = answer

    server = ThreadingHTTPServer(("127.0.0.1", 8080), Handler)
    server.daemon_threads = True
    with open(ready, "w", encoding="utf-8"):
        pass
    server.serve_forever()


# ---- journald's socket --------------------------------------------------------------

JOURNAL_SOCKET = "/run/systemd/journal/socket"
NAME = re.compile(r"[A-Za-z0-9_@:][A-Za-z0-9_@:.+-]*")


def parse_entry(data):
    """The fields of one datagram: NAME=value lines, or NAME, a 64-bit length and the value."""
    fields = {}
    at = 0
    while at < len(data):
        end = data.find(b"\n", at)
        if end < 0:
            break
        name, sep, value = data[at:end].partition(b"=")
        if sep:
            at = end + 1
        else:
            size = int.from_bytes(data[end + 1:end + 9], "little")
            value = data[end + 9:end + 9 + size]
            at = end + 9 + size + 1
        fields[name.decode("ascii", "replace")] = value.decode("utf-8", "replace")
    return fields


def serve_journald(ready):
    state = state_dir()
    os.makedirs(os.path.dirname(JOURNAL_SOCKET), exist_ok=True)
    if os.path.exists(JOURNAL_SOCKET):
        os.unlink(JOURNAL_SOCKET)
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_PASSCRED, 1)
    sock.bind(JOURNAL_SOCKET)
    os.chmod(JOURNAL_SOCKET, 0o666)
    with open(ready, "w", encoding="utf-8"):
        pass
    credentials = struct.calcsize("3i")
    while True:
        data, ancillary, _, _ = sock.recvmsg(1 << 20, socket.CMSG_SPACE(credentials))
        pid = 0
        for level, kind, value in ancillary:
            if level == socket.SOL_SOCKET and kind == socket.SCM_CREDENTIALS and len(value) >= credentials:
                pid = struct.unpack("3i", value[:credentials])[0]
        fields = parse_entry(data)
        ident = fields.get("SYSLOG_IDENTIFIER", "")
        if not NAME.fullmatch(ident):
            ident = "unknown"
        # journalctl indents a message's further lines under its first.
        message = fields.get("MESSAGE", "").replace("\n", "\n" + " " * 8)
        line = journal_line(time.time(), ident, pid, message)
        for key in ("system", ident):
            append(os.path.join(state, "journal", key), line)


# ---- A day of the journal ----------------------------------------------------------

# One plausible line of container `name`'s log at time `when`.
def container_lines(rng, name, when):
    peer = f"203.0.113.{rng.randint(2, 250)}"
    paths = ["/", "/login", "/api/v1/products", "/static/app.js", "/cart", "/search?q=shoes"]
    if name == "korvane-haproxy":
        status = rng.choice([200, 200, 200, 200, 304, 302, 404])
        return f"{peer}:{rng.randint(30000, 65000)} [{time.strftime('%d/%b/%Y:%H:%M:%S', time.localtime(when))}.{rng.randint(100, 999)}] " \
               f"https~ web/web{rng.randint(1, 2)} 0/0/1/{rng.randint(3, 90)}/{rng.randint(4, 95)} {status} {rng.randint(300, 48000)} " \
               f"- - ---- {rng.randint(1, 40)}/{rng.randint(1, 40)}/0/0/0 0/0 \"GET {rng.choice(paths)} HTTP/2.0\""
    if name == "korvane-waf":
        if rng.random() < 0.3:
            rule = rng.choice([("942100", "SQL Injection Attack Detected via libinjection"),
                               ("941100", "XSS Attack Detected via libinjection"),
                               ("930120", "OS File Access Attempt"),
                               ("913100", "Found User-Agent associated with security scanner")])
            return f"[client {peer}] Coraza: Access denied (phase 2). {rule[1]} [id \"{rule[0]}\"] " \
                   f"[uri \"{rng.choice(paths)}\"] [severity \"critical\"]"
        return f"[client {peer}] request passed, anomaly score 0, uri \"{rng.choice(paths)}\""
    if name == "korvane-api":
        return rng.choice([f"GET /api/v1/health 200 {rng.randint(1, 4)}ms",
                           f"GET /api/v1/stats 200 {rng.randint(3, 20)}ms",
                           f"POST /api/v1/auth/login 200 {rng.randint(80, 140)}ms user=admin",
                           f"GET /api/v1/proxies 200 {rng.randint(5, 30)}ms"])
    if name == "korvane-crowdsec":
        return rng.choice(["Signal push: 1 signals pushed to CAPI",
                           f"Ip {peer} performed 'crowdsecurity/http-probing' (11 events over 4s) at {time.strftime('%Y-%m-%d %H:%M:%S', time.gmtime(when))} +0000 UTC",
                           f"(localhost/crowdsec) crowdsecurity/ssh-bf by ip {peer} : 4h ban on Ip {peer}"])
    if name == "korvane-postgres":
        return rng.choice(["LOG:  checkpoint starting: time",
                           f"LOG:  checkpoint complete: wrote {rng.randint(3, 90)} buffers ({rng.random():.1f}%); 0 WAL file(s) added",
                           "LOG:  automatic vacuum of table \"korvane.public.sessions\": index scans: 0"])
    if name == "korvane-redis":
        return f"1:M {time.strftime('%d %b %Y %H:%M:%S', time.localtime(when))}.{rng.randint(100, 999)} * {rng.choice(['100 changes in 300 seconds. Saving...', 'Background saving started by pid 31', 'DB saved on disk'])}"
    if name == "korvane-angie":
        return f"{peer} - - \"GET {rng.choice(paths)} HTTP/1.1\" 200 {rng.randint(300, 9000)}"
    return f"GET {rng.choice(['/', '/dashboard', '/assets/index.js'])} 200"


CONTAINERS = ["korvane-api", "korvane-ui", "korvane-waf", "korvane-haproxy", "korvane-angie",
              "korvane-crowdsec", "korvane-postgres", "korvane-redis"]


def journal_day(fresh):
    state = state_dir()
    rng = random.Random(43)
    now = time.time()
    boot = now - 3 * 3600 - 420  # the containers have been up about three hours
    entries = []  # (time, file keys, ident, pid, message, container or None)

    def add(when, keys, ident, pid, message, name=None):
        entries.append((when, keys, ident, pid, message, name))

    def container(when, name, message):
        add(when, [name], name, 900 + CONTAINERS.index(name), message, name)

    start = now - 86400
    # Every hour: cron; every few hours: chrony; the daily timers in the small hours.
    for hour in range(25):
        when = start + hour * 3600 + 1020
        if when < now:
            add(when, ["cron"], "CRON", 4000 + hour, "(root) CMD (   cd / && run-parts --report /etc/cron.hourly)")
    for when in range(int(start) + 900, int(now), 4 * 3600):
        add(when, ["chronyd", "chrony"], "chronyd", 611, "Selected source 192.0.2.123 (0.debian.pool.ntp.org)")
    for label, offset in (("apt-daily.service", 6.3), ("apt-daily-upgrade.service", 6.6), ("logrotate.service", 0.1),
                          ("man-db.service", 0.2), ("systemd-tmpfiles-clean.service", 11.4)):
        when = start + offset * 3600
        name = label.removesuffix(".service")
        add(when, [name], "systemd", 1, f"Starting {name}...")
        add(when + 2.4, [name], "systemd", 1, f"{label}: Deactivated successfully.")
    # Traffic: the proxy, the WAF and the API all day, the rest now and then.
    for when in sorted(rng.uniform(start, now) for _ in range(140)):
        if boot - 60 < when < boot + 90:
            continue
        name = rng.choice(["korvane-haproxy", "korvane-haproxy", "korvane-waf", "korvane-api", "korvane-crowdsec",
                           "korvane-postgres", "korvane-angie", "korvane-ui"])
        container(when, name, container_lines(rng, name, when))
    # An administrator's sessions on the console.
    for when in (start + 9.2 * 3600, now - 5200):
        add(when, ["sshd", "ssh"], "sshd", 2201, "Accepted publickey for admin from 10.99.0.50 port 51544 ssh2: ED25519")
        caller = "(Benutzer root (sudo von admin), Terminal /dev/pts/0, Adresse 10.99.0.50)"
        add(when + 3, ["korvane"], "korvane", 2230, f"Sitzung gestartet {caller}")
        add(when + 95, ["korvane"], "korvane", 2230, f"Befehl ausgeführt: execute backup config {caller}")
        add(when + 160, ["korvane"], "korvane", 2230, f"Sitzung beendet {caller}")
    # The reboot after the kernel update, three hours ago.
    add(boot - 40, ["systemd"], "systemd", 1, "Stopping docker.service - Docker Application Container Engine...")
    add(boot - 30, ["systemd"], "systemd", 1, "Reached target reboot.target - System Reboot.")
    boot_lines = [
        (0.0, ["kernel"], "kernel", 0, "Linux version 6.1.0-28-amd64 (debian-kernel@lists.debian.org) #1 SMP PREEMPT_DYNAMIC Debian 6.1.119-1"),
        (1.8, ["systemd"], "systemd", 1, "systemd 252.33-1~deb12u1 running in system mode"),
        (3.1, ["systemd-networkd"], "systemd-networkd", 402, "eth0: Gained carrier"),
        (3.4, ["nftables"], "systemd", 1, "Finished nftables.service - nftables."),
        (3.9, ["unbound"], "unbound", 455, "[455:0] info: start of service (unbound 1.17.1)."),
        (4.2, ["chronyd", "chrony"], "chronyd", 611, "chronyd version 4.3 starting (+CMDMON +NTP +REFCLOCK +RTC +PRIVDROP +SCFILTER +SIGND +ASYNCDNS +NTS +SECHASH +IPV6 -DEBUG)"),
        (5.0, ["docker"], "dockerd", 702, "API listen on /run/docker.sock"),
    ]
    if not fresh:
        boot_lines += [
            (4.6, ["keepalived"], "Keepalived", 811, "Starting VRRP child process, pid=812"),
            (4.7, ["keepalived"], "Keepalived_vrrp", 812, "(VI_1) Entering BACKUP STATE (init)"),
            (8.0, ["keepalived"], "Keepalived_vrrp", 812, "(VI_1) Entering MASTER STATE"),
            (12.0, ["korvane-app"], "systemd", 1, "Started korvane-app.service - Korvane application."),
        ]
    for offset, keys, ident, pid, message in boot_lines:
        add(boot + offset, keys, ident, pid, message)
    for i, name in enumerate(CONTAINERS):
        container(boot + 13 + i * 0.4, name, {"korvane-postgres": "LOG:  database system is ready to accept connections",
                                               "korvane-redis": "1:M * Ready to accept connections tcp"}.get(name, "started"))
    # What `show service` shows: redis ended five minutes ago, crowdsec restarts.
    container(now - 300, "korvane-redis", "1:M # Fatal error loading the DB: Permission denied. Exiting.")
    container(now - 125, "korvane-crowdsec", "crowdsec init: loading acquisition file /etc/crowdsec/acquis.yaml")

    entries.sort(key=lambda entry: entry[0])
    for when, keys, ident, pid, message, name in entries:
        line = journal_line(when, ident, pid, message)
        for key in ["system"] + keys:
            append(os.path.join(state, "journal", key), line)
        if name:
            append(os.path.join(state, "docker", "logs", name), message + "\n")


def main():
    args = sys.argv[1:]
    if args[:1] == ["api"] and len(args) == 3 and args[1] == "--ready":
        serve_api(args[2])
    elif args[:1] == ["journald"] and len(args) == 3 and args[1] == "--ready":
        serve_journald(args[2])
    elif args[:1] == ["journal-day"] and args[1:] in ([], ["--fresh"]):
        journal_day(fresh=args[1:] == ["--fresh"])
    else:
        sys.exit("usage: demo_appliance.py api|journald --ready FILE | journal-day [--fresh]")


if __name__ == "__main__":
    main()
