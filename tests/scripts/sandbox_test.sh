#!/usr/bin/env bash
# Checks scripts/sandbox from the outside: isolation of files, network, host name and
# processes, the stand-ins' state directory, exit statuses and the terminal.
# Needs root, like the sandbox. Exits non-zero when any check fails.
set -uo pipefail

root=${KORVANE_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)}
sandbox=$root/scripts/sandbox
bin=$root/scripts/sandbox.d/bin
work=$(mktemp -d /tmp/korvane-sandbox-test.XXXXXX)
tmux_socket=$work/tmux.socket
trap 'tmux -S "$tmux_socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT

# shellcheck source=../lib/check.sh
source "$root/tests/lib/check.sh"
# run [SANDBOX OPTIONS] -- CMD...: sets out (stdout and stderr) and status.
run() {
  out=$("$sandbox" "$@" 2>&1)
  status=$?
}

if [ "$EUID" -ne 0 ]; then
  echo "sandbox_test: must run as root (the sandbox creates namespaces and mounts)" >&2
  exit 1
fi

# ---- Files: overlays over the host, fresh /run, /proc and /sys -------------------------
check_files() {
  local probe=korvane-probe-$$-$RANDOM dir
  run -- sh -c "for d in /etc /tmp /var/tmp /var/lib /root /opt /home /run /dev/shm; do
                  touch \$d/$probe && test -e \$d/$probe || echo \"cannot write \$d\"
                done
                echo pid1=\$(tr '\\0' '\\n' </proc/1/cmdline | head -n2 | paste -sd ' ')
                echo self=\$\$
                echo tmp=\$(stat -c %a /tmp) root=\$(stat -c %a /root)"
  expect_eq "sandbox with file writes exits 0" 0 "$status"
  expect_no_match "every overlaid directory is writable inside" "cannot write" "$out"
  for dir in /etc /tmp /var/tmp /var/lib /root /opt /home /run /dev/shm; do
    if [ -e "$dir/$probe" ]; then
      bad "a file written inside reached the host: $dir/$probe"
      rm -f -- "${dir:?}/$probe"
    else
      ok "nothing written to $dir inside reaches the host"
    fi
  done
  expect_match "PID 1 is the sandbox's init, not CMD" "^pid1=/bin/bash .*/sandbox\.d/init$" "$out"
  expect_no_match "CMD does not run as PID 1" "^self=1$" "$out"
  expect_match "/tmp keeps mode 1777 and /root 700 through the overlays" "^tmp=1777 root=700$" "$out"

  run -- sh -c 'touch /etc/probe; ip route show default; ping -c1 -W1 1.1.1.1'
  expect_eq "touch /etc/probe, route and ping: exit 0" 0 "$status"
  expect_match "... shows the default route" "^default via 10\.99\.0\.1 dev eth0" "$out"
  expect_match "... and a successful ping" "1 packets transmitted, 1 received" "$out"
  if [ -e /etc/probe ]; then bad "/etc/probe appeared on the host"; else ok "no /etc/probe on the host"; fi

  # A project tree under /tmp (a CI clone) stays readable and runnable; a relative write
  # from a working directory under /tmp stays inside.
  local clone=$work/clone
  mkdir -p "$clone/scripts" "$clone/build/bin"
  cp -a "$root/scripts/sandbox" "$root/scripts/sandbox.d" "$clone/scripts/"
  printf '#!/bin/sh\necho "built binary runs as $(hostname)"\n' >"$clone/build/bin/hello"
  chmod +x "$clone/build/bin/hello"
  out=$(cd "$clone/build" && "$clone/scripts/sandbox" -- sh -c './bin/hello; hostnamectl set-hostname from-clone && hostname; echo x >relative-write' 2>&1)
  status=$?
  expect_eq "sandbox of a tree under /tmp exits 0" 0 "$status"
  expect_match "a binary of a tree under /tmp runs inside" "^built binary runs as korvane-sandbox$" "$out"
  expect_match "stand-ins of a tree under /tmp work" "^from-clone$" "$out"
  if [ -e "$clone/build/relative-write" ]; then
    bad "a relative write in a working directory under /tmp reached the host"
  else
    ok "a relative write in a working directory under /tmp stays inside"
  fi
}

# ---- Network ---------------------------------------------------------------------------
check_network() {
  local links_before links_after
  links_before=$(ip -o link show | awk -F': ' '{print $2}' | sort)

  run -- sh -c 'ip route show default
                ls /sys/class/net | sort | tr "\n" " "; echo
                ip -o -4 addr show dev eth0
                for a in "$KORVANE_SANDBOX_GATEWAY" $KORVANE_SANDBOX_INTERNET_HOSTS; do
                  if ping -c1 -W1 "$a" >/dev/null; then echo "reach $a"; else echo "miss $a"; fi
                done
                ip -n gateway route get 192.0.2.1 2>&1 | head -n1
                echo "env $KORVANE_SANDBOX_ADDRESS $KORVANE_SANDBOX_GATEWAY $KORVANE_SANDBOX_INTERNET $KORVANE_SANDBOX_NETWORK"'
  expect_eq "network sandbox exits 0" 0 "$status"
  expect_match "default route via the gateway on eth0" "^default via 10\.99\.0\.1 dev eth0" "$out"
  expect_match "/sys/class/net lists exactly lo and eth0" "^eth0 lo $" "$out"
  expect_match "eth0 holds 10.99.0.2/24" "inet 10\.99\.0\.2/24 " "$out"
  expect_match "the gateway answers ping" "^reach 10\.99\.0\.1$" "$out"
  expect_match "1.1.1.1 answers ping" "^reach 1\.1\.1\.1$" "$out"
  expect_match "8.8.8.8 answers ping" "^reach 8\.8\.8\.8$" "$out"
  expect_match "9.9.9.9 answers ping" "^reach 9\.9\.9\.9$" "$out"
  expect_match "the gateway routes nothing beyond the sandbox's internet" "Network is unreachable" "$out"
  expect_match "addresses are exported to CMD" "^env 10\.99\.0\.2/24 10\.99\.0\.1 1\.1\.1\.1 full$" "$out"

  run --no-gateway -- sh -c 'ip route show default; ip -o -4 addr show dev eth0
                             ping -c1 -W1 10.99.0.1 >/dev/null && echo "reach gateway" || echo "miss gateway"
                             ping -c1 -W1 1.1.1.1 >/dev/null && echo "reach internet" || echo "miss internet"
                             echo "mode $KORVANE_SANDBOX_NETWORK"'
  expect_match "--no-gateway keeps the default route" "^default via 10\.99\.0\.1 dev eth0" "$out"
  expect_match "--no-gateway keeps eth0's address" "inet 10\.99\.0\.2/24 " "$out"
  expect_match "--no-gateway: the gateway does not answer" "^miss gateway$" "$out"
  expect_match "--no-gateway: 1.1.1.1 does not answer" "^miss internet$" "$out"
  expect_match "--no-gateway is exported" "^mode no-gateway$" "$out"

  run --no-internet -- bash -c 'ping -c1 -W1 10.99.0.1 >/dev/null && echo "reach gateway" || echo "miss gateway"
                                ping -c1 -W1 1.1.1.1 >/dev/null && echo "reach internet" || echo "miss internet"
                                echo "nameserver 1.1.1.1" >/etc/resolv.conf
                                start=${EPOCHREALTIME/./}
                                getent hosts example.com || echo "lookup failed"
                                curl -s -m 20 http://1.1.1.1/ || echo "connect failed"
                                echo "took $(( (${EPOCHREALTIME/./} - start) / 1000 )) ms"'
  expect_match "--no-internet: the gateway answers" "^reach gateway$" "$out"
  expect_match "--no-internet: 1.1.1.1 does not answer" "^miss internet$" "$out"
  expect_match "--no-internet: a DNS lookup fails" "^lookup failed$" "$out"
  expect_match "--no-internet: a TCP connection fails" "^connect failed$" "$out"
  local took
  took=$(sed -n 's/^took \([0-9]*\) ms$/\1/p' <<<"$out")
  if [ -n "$took" ] && [ "$took" -lt 3000 ]; then
    ok "... both at once, refused by the gateway rather than timing out (${took} ms)"
  else
    bad "a lookup and a connection beyond the gateway took ${took:-?} ms; they should be refused at once"
  fi

  # Several at once, as under ctest -j: same addresses, no clash, each its own host name.
  local i pids=()
  for i in 1 2 3; do
    "$sandbox" -- sh -c "hostnamectl set-hostname node-$i && ping -c1 -W2 1.1.1.1 >/dev/null && sleep 0.3 && hostname" \
      >"$work/parallel-$i" 2>&1 &
    pids+=($!)
  done
  for i in 1 2 3; do
    wait "${pids[i - 1]}"
    expect_eq "parallel sandbox $i exits 0" 0 "$?"
    expect_eq "parallel sandbox $i keeps its own host name" "node-$i" "$(tail -n1 "$work/parallel-$i")"
  done

  links_after=$(ip -o link show | awk -F': ' '{print $2}' | sort)
  expect_eq "the host's network links are unchanged" "$links_before" "$links_after"
}

# ---- Host name -------------------------------------------------------------------------
check_hostname() {
  local host_name
  host_name=$(hostname)
  run -- sh -c 'hostname; hostnamectl set-hostname web-01 && hostname && cat /etc/hostname'
  expect_eq "host name at start, after hostnamectl set-hostname, in /etc/hostname" \
    "korvane-sandbox web-01 web-01" "$(paste -sd ' ' <<<"$out")"
  run -- sh -c 'hostnamectl set-hostname "not valid!"; echo "status $?"; hostname'
  expect_match "an invalid host name is refused" "^Failed to set static hostname: Invalid static hostname 'not valid!'$" "$out"
  expect_match "... with status 1 and the name unchanged" "^status 1$" "$out"
  expect_match "... the name unchanged" "^korvane-sandbox$" "$out"
  run --hostname ha-node-2 -- hostname
  expect_eq "--hostname sets the initial host name" "ha-node-2" "$out"
  expect_eq "the host's own host name is untouched" "$host_name" "$(hostname)"
}

# ---- Stand-ins and their state directory ----------------------------------------------
check_stand_ins() {
  local state=$work/state
  mkdir -p "$state/units" "$state/fail" "$state/docker/logs" "$state/journal"
  echo active >"$state/units/docker"
  printf 'korvane-api|Up 2 hours|healthy\nkorvane-ui|Exited (1)|\n' >"$state/docker/ps"
  printf 'line %s\n' 1 2 3 4 5 >"$state/docker/logs/korvane-api"
  printf 'korvane_db\nkorvane_redis\nunrelated\n' >"$state/docker/volumes"
  printf 'haproxy 1\nhaproxy 2\nhaproxy 3\n' >"$state/journal/korvane-haproxy"
  printf 'dockerd line\n' >"$state/journal/docker"
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend" >"$state/fail/apt-get"

  run --state "$state" -- bash -c '
    echo "state $KORVANE_SANDBOX_STATE"
    hostnamectl set-hostname web-01
    systemctl is-active docker; echo "docker $?"
    systemctl is-active korvane-app.service; echo "app $?"
    systemctl start korvane-app; systemctl is-active korvane-app; echo "app-started $?"
    docker exec korvane-postgres psql -c "select 1"; echo "exec $?"
    docker ps -a --format "{{.Names}}|{{.Status}}|{{.Health}}"
    docker logs --tail 2 korvane-api
    docker logs --tail 2 korvane-gone; echo "logs-gone $?"
    docker version --format "{{.Server.Version}}"; echo "version $?"
    docker volume rm $(docker volume ls -q | grep korvane) >/dev/null; docker volume ls -q | tr "\n" " "; echo
    journalctl -u docker CONTAINER_NAME=korvane-haproxy -n 2 --no-pager
    journalctl -u docker --no-pager | sed "s/^/unit: /"
    journalctl -u nothing-here
    timedatectl show --property=Timezone --value
    timedatectl set-timezone Mars/Olympus_Mons; echo "tz-bad $?"
    timedatectl set-timezone Asia/Tokyo && timedatectl show --property=Timezone --value
    apt-get -y upgrade; echo "apt $?"
    shutdown -r now; echo "shutdown $?"'
  expect_eq "stand-in sandbox exits 0" 0 "$status"
  expect_match "KORVANE_SANDBOX_STATE is the --state directory" "^state $state$" "$out"
  expect_match "systemctl is-active answers from units/" "^active$" "$out"
  expect_match "... exit 0 for active" "^docker 0$" "$out"
  expect_match "a unit without a state file is inactive, exit 3" "^app 3$" "$out"
  expect_match "systemctl start makes a unit active" "^app-started 0$" "$out"
  expect_eq "systemctl start writes units/<unit>" active "$(cat "$state/units/korvane-app" 2>/dev/null)"
  expect_match "docker exec without its output file fails" "^exec 1$" "$out"
  expect_match "docker ps prints docker/ps" "^korvane-ui\|Exited \(1\)\|$" "$out"
  expect_match "docker logs --tail 2 prints the last two lines" "^line 4$" "$out"
  expect_no_match "... and not the earlier ones" "^line 3$" "$out"
  expect_match "docker logs of a missing container fails like docker" "^Error: No such container: korvane-gone$" "$out"
  expect_match "... with status 1" "^logs-gone 1$" "$out"
  expect_match "docker version without docker/version fails" "^version 1$" "$out"
  expect_match "docker volume rm removes the named volumes" "^unrelated $" "$out"
  expect_match "journalctl -n 2 prints the last lines of journal/<container>" "^haproxy 2$" "$out"
  expect_no_match "... only those" "^haproxy 1$" "$out"
  expect_no_match "... and a field match narrows the unit: none of journal/docker" "^dockerd line$" "$out"
  expect_match "journalctl -u docker alone prints journal/docker" "^unit: dockerd line$" "$out"
  expect_match "journalctl without a journal file prints no entries" "^-- No entries --$" "$out"
  expect_match "the time zone defaults to Europe/Berlin" "^Europe/Berlin$" "$out"
  expect_match "an unknown time zone is refused" "Invalid or not installed time zone 'Mars/Olympus_Mons'" "$out"
  expect_match "... with status 1" "^tz-bad 1$" "$out"
  expect_match "an installed time zone is stored" "^Asia/Tokyo$" "$out"
  expect_eq "... in the timezone state file" Asia/Tokyo "$(cat "$state/timezone" 2>/dev/null)"
  expect_match "fail/apt-get makes apt-get fail with its content" "^E: Could not get lock /var/lib/dpkg/lock-frontend$" "$out"
  expect_match "... and status 1" "^apt 1$" "$out"
  expect_match "shutdown only logs" "^shutdown 0$" "$out"

  local expected
  expected=$(
    cat <<'EOF'
hostnamectl set-hostname web-01
systemctl is-active docker
systemctl is-active korvane-app.service
systemctl start korvane-app
systemctl is-active korvane-app
docker exec korvane-postgres psql -c select\ 1
docker ps -a --format \{\{.Names\}\}\|\{\{.Status\}\}\|\{\{.Health\}\}
docker logs --tail 2 korvane-api
docker logs --tail 2 korvane-gone
docker version --format \{\{.Server.Version\}\}
docker volume ls -q
docker volume rm korvane_db korvane_redis
docker volume ls -q
journalctl -u docker CONTAINER_NAME=korvane-haproxy -n 2 --no-pager
journalctl -u docker --no-pager
journalctl -u nothing-here
timedatectl show --property=Timezone --value
timedatectl set-timezone Mars/Olympus_Mons
timedatectl set-timezone Asia/Tokyo
timedatectl show --property=Timezone --value
apt-get -y upgrade
shutdown -r now
EOF
  )
  expect_eq "calls.log holds one shell-quoted line per call, in order" "$expected" "$(cat "$state/calls.log" 2>/dev/null)"

  # A sub-command failure file hits only that sub-command.
  : >"$state/calls.log"
  rm -f "$state/fail/apt-get"
  echo "Job for docker.service failed." >"$state/fail/systemctl.restart"
  run --state "$state" -- sh -c 'systemctl restart docker; echo "restart $?"; systemctl is-active docker; echo "is-active $?"'
  expect_match "fail/systemctl.restart fails restart with its content" "^Job for docker.service failed\.$" "$out"
  expect_match "... status 1" "^restart 1$" "$out"
  expect_match "... and leaves is-active alone" "^is-active 0$" "$out"

  # Outside a sandbox the stand-ins refuse to act.
  out=$("$bin/systemctl" is-active docker 2>&1)
  status=$?
  expect_eq "a stand-in run outside the sandbox fails" 1 "$status"
  expect_match "... and says why" "only runs inside scripts/sandbox" "$out"
}

# ---- Exit status, signals and standard streams -----------------------------------------
check_exit_status() {
  run -- true
  expect_eq "exit status 0 passes through" 0 "$status"
  run -- sh -c 'exit 7'
  expect_eq "exit status 7 passes through" 7 "$status"
  run -- sh -c 'kill -INT $$'
  expect_eq "death by SIGINT gives 130" 130 "$status"
  run -- sh -c 'kill -TERM $$'
  expect_eq "death by SIGTERM gives 143" 143 "$status"
  run -- no-such-program-here
  expect_eq "a missing command gives 127" 127 "$status"
  run --bogus -- true
  expect_eq "an unknown option gives 125" 125 "$status"
  expect_match "... with a message" "unknown option '--bogus'" "$out"
  expect_eq "stdin and stdout pass through" "hello sandbox" "$(echo "hello sandbox" | "$sandbox" -- cat)"
  expect_eq "stderr passes through apart from stdout" "to stderr" "$("$sandbox" -- sh -c 'echo to stdout; echo to stderr >&2' 2>&1 >/dev/null)"

  # SIGTERM to the wrapper reaches CMD, which may clean up and choose its status.
  local start=$SECONDS pid i state=$work/term-state
  "$sandbox" --state "$state" -- sh -c 'trap "exit 42" TERM; touch "$KORVANE_SANDBOX_STATE/ready"; sleep 30 & wait' &
  pid=$!
  for ((i = 0; i < 100; i++)); do
    [ -e "$state/ready" ] && break
    sleep 0.1
  done
  kill -TERM "$pid"
  wait "$pid"
  status=$?
  expect_eq "SIGTERM to the wrapper reaches CMD's handler" 42 "$status"
  if [ $((SECONDS - start)) -lt 10 ]; then ok "... at once"; else bad "SIGTERM took $((SECONDS - start)) s to end the sandbox"; fi

  out=$(setpriv --reuid=65534 --regid=65534 --clear-groups bash -s -- -- true <"$sandbox" 2>&1)
  status=$?
  expect_eq "a non-root caller gets 125" 125 "$status"
  expect_match "... and a clear message" "must run as root" "$out"
}

# ---- Teardown --------------------------------------------------------------------------
check_teardown() {
  local marker=korvane-leftover-$$-$RANDOM netns_before
  netns_before=$(ls /run/netns 2>/dev/null)
  # A daemon-like process that outlives CMD inside the sandbox.
  run -- sh -c "setsid bash -c 'exec -a $marker sleep 300' </dev/null >/dev/null 2>&1 &
               sleep 0.3; pgrep -f '^$marker' >/dev/null && echo started"
  expect_match "a background process started inside" "^started$" "$out"
  if pgrep -f "^$marker" >/dev/null; then
    bad "a process of the sandbox outlived it"
    pkill -f "^$marker"
  else
    ok "every process of the sandbox ends with CMD"
  fi
  expect_eq "no network namespace is left under the host's /run/netns" "$netns_before" "$(ls /run/netns 2>/dev/null)"
}

# ---- netplan stand-in ------------------------------------------------------------------
check_netplan() {
  local state=$work/netplan-state
  mkdir -p "$state"
  run --state "$state" -- sh -c '
    umask 077
    printf "network:\n  version: 2\n  ethernets:\n    eth0:\n      addresses: [10.99.0.2/24\n" >/etc/netplan/01-korvane.yaml
    netplan apply; echo "broken $?"
    printf "network:\n  version: 2\n  ethernets:\n    eth0:\n      addresses: [10.99.0.2/24]\n      routes:\n        - to: default\n          via: 10.99.0.1\n" >/etc/netplan/01-korvane.yaml
    netplan apply; echo "valid $?"
    netplan generate; echo "generate $?"
    grep -h "^Gateway=" /run/systemd/network/*eth0*.network
    touch "$KORVANE_SANDBOX_STATE/fail/netplan"
    netplan apply; echo "forced $?"'
  expect_match "netplan apply rejects broken YAML" "^broken [1-9][0-9]*$" "$out"
  expect_match "... naming the file" "/etc/netplan/01-korvane.yaml.*Invalid YAML" "$out"
  expect_match "netplan apply accepts a valid file" "^valid 0$" "$out"
  expect_match "netplan generate accepts it too" "^generate 0$" "$out"
  expect_match "the real generator wrote the sandbox's networkd file" "^Gateway=10\.99\.0\.1$" "$out"
  expect_match "fail/netplan forces a failure" "^forced 1$" "$out"
  if [ -e /etc/netplan/01-korvane.yaml ]; then bad "the netplan file reached the host"; else ok "the netplan file stays inside"; fi
}

# ---- Real keepalived through systemctl -------------------------------------------------
check_keepalived() {
  run -- sh -c '
    mkdir -p /etc/keepalived
    cat >/etc/keepalived/keepalived.conf <<EOF
global_defs {
  router_id korvane_test
}
vrrp_instance VI_1 {
  state BACKUP
  interface eth0
  virtual_router_id 51
  priority 100
  advert_int 1
  virtual_ipaddress {
    10.99.0.100/24
  }
}
EOF
    systemctl is-active keepalived; echo "before $?"
    systemctl start keepalived; echo "start $?"
    systemctl is-active keepalived; echo "running $?"
    several=$(systemctl is-active unbound keepalived nothing); echo "several running $? $(echo $several)"
    pid=$(cat /run/keepalived.pid)
    [ "$(cat /proc/$pid/comm)" = keepalived ] && echo "pid file names a live keepalived"
    systemctl stop keepalived; echo "stop $?"
    systemctl is-active keepalived; echo "after $?"
    several=$(systemctl is-active unbound keepalived nothing); echo "several after $? $(echo $several)"
    pgrep -x keepalived || echo "no keepalived process"
    echo "vrrp_instance {{{" >/etc/keepalived/keepalived.conf
    systemctl start keepalived; echo "broken start $?"
    systemctl is-active keepalived'
  expect_eq "keepalived sandbox exits with is-active's 3 for a failed unit" 3 "$status"
  expect_match "keepalived is inactive before the start" "^before 3$" "$out"
  expect_match "systemctl start keepalived succeeds" "^start 0$" "$out"
  expect_match "is-active then says active" "^running 0$" "$out"
  expect_match "... and a real keepalived runs" "^pid file names a live keepalived$" "$out"
  expect_match "systemctl stop keepalived succeeds" "^stop 0$" "$out"
  expect_match "is-active then says inactive" "^after 3$" "$out"
  expect_match "is-active of several units: a line each, 0 when one is active" \
    "^several running 0 inactive active inactive$" "$out"
  expect_match "... and 3 when none is" "^several after 3 inactive inactive inactive$" "$out"
  expect_match "... and no keepalived runs" "^no keepalived process$" "$out"
  expect_match "a broken configuration fails the start like systemd" "^Job for keepalived.service failed" "$out"
  expect_match "... status 1" "^broken start 1$" "$out"
  expect_match "... and the unit is failed" "^failed$" "$out"
}

# ---- Terminal: interactive input and Ctrl+C --------------------------------------------
# wait_for_pane PATTERN: waits up to 10 s for the tmux pane to show PATTERN.
wait_for_pane() {
  local i
  for ((i = 0; i < 100; i++)); do
    tmux -S "$tmux_socket" capture-pane -p -t test | grep -Eq -- "$1" && return 0
    sleep 0.1
  done
  return 1
}
check_terminal() {
  if ! command -v tmux >/dev/null; then
    bad "tmux is missing (scripts/install-deps installs it)"
    return
  fi
  cat >"$work/prompt.py" <<'EOF'
import sys
print("READY", flush=True)
while True:
    try:
        line = input("prompt> ")
    except KeyboardInterrupt:
        print("CAUGHT-INTERRUPT", flush=True)
        continue
    except EOFError:
        break
    print("GOT:" + line, flush=True)
    if line == "quit":
        sys.exit(5)
EOF
  TERM=xterm tmux -S "$tmux_socket" new-session -d -s test -x 120 -y 40 "bash --norc --noprofile"
  tmux -S "$tmux_socket" send-keys -t test "$sandbox -- sh -c 'echo SLEEPING; exec sleep 60'; echo STATUS=\$?" Enter
  if wait_for_pane '^SLEEPING'; then
    tmux -S "$tmux_socket" send-keys -t test C-c
    if wait_for_pane 'STATUS=130'; then ok "Ctrl+C ends a plain CMD with 130"; else bad "Ctrl+C did not end CMD with 130: $(tmux -S "$tmux_socket" capture-pane -p -t test)"; fi
  else
    bad "the sandbox did not start in the terminal"
  fi
  tmux -S "$tmux_socket" send-keys -t test "clear; $sandbox -- python3 $work/prompt.py; echo STATUS=\$?" Enter
  if wait_for_pane 'prompt>'; then
    tmux -S "$tmux_socket" send-keys -t test C-c
    if wait_for_pane 'CAUGHT-INTERRUPT'; then ok "Ctrl+C reaches an interactive CMD"; else bad "Ctrl+C did not reach the interactive CMD"; fi
    tmux -S "$tmux_socket" send-keys -t test "hello" Enter
    if wait_for_pane 'GOT:hello'; then ok "terminal input reaches CMD after Ctrl+C"; else bad "terminal input did not reach CMD after Ctrl+C"; fi
    tmux -S "$tmux_socket" send-keys -t test "quit" Enter
    if wait_for_pane 'STATUS=5'; then
      ok "the wrapper outlived Ctrl+C and returns CMD's status"
    else
      bad "no status 5 after quit: $(tmux -S "$tmux_socket" capture-pane -p -t test)"
    fi
  else
    bad "the interactive CMD showed no prompt: $(tmux -S "$tmux_socket" capture-pane -p -t test)"
  fi
}

check_files
check_network
check_hostname
check_stand_ins
check_exit_status
check_teardown
check_netplan
check_keepalived
check_terminal

if [ "$failed" -ne 0 ]; then
  echo "sandbox_test: some checks FAILED" >&2
  exit 1
fi
echo "sandbox_test: all checks passed"
