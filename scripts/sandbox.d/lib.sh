# shellcheck shell=bash
# Shared part of the stand-ins in scripts/sandbox.d/bin, sourced by each of them.
#
# The stand-ins replace programs that need systemd, a container engine or a package
# mirror inside the appliance sandbox. They refuse to run anywhere else. Each call is
# logged, then answered from small files in the state directory $KORVANE_SANDBOX_STATE
# (a private /run/korvane-sandbox, or the host directory given with --state):
#
#   calls.log                 one line per call: the program's name, then each argument
#                             quoted with printf ' %q' ("hostnamectl set-hostname web-01")
#   fail/<program>            every call of <program> fails: the file's content (if any)
#                             goes to stderr, exit status 1 (fail/apt-get fails apt too)
#   fail/<program>.<command>  the same for one subcommand only, e.g. fail/systemctl.restart,
#                             fail/docker.compose, fail/apt-get.upgrade, fail/netplan.apply
#   units/<unit>              systemctl: the unit's state ("active", "inactive", "failed",
#                             ...); missing means inactive. <unit> is named without
#                             ".service" (units/docker.service is read too). start, restart
#                             and reload-or-restart write "active", stop writes "inactive".
#                             keepalived and unbound are real daemons instead: is-active
#                             reports whether the process runs ("failed" if it died)
#   enabled/<unit>            systemctl is-enabled answer ("enabled", "disabled",
#                             "masked", ...); missing means disabled. Written by enable,
#                             disable, mask and unmask
#   services/<daemon>.log     what the real keepalived or unbound printed (unbound's
#                             start-up errors only; it logs to syslog afterwards), and of
#                             the demo's api and journald (demo_appliance.py, started by
#                             seed-demo-appliance)
#   docker/ps                 printed by `docker ps ...` whatever the format (one line per
#                             container, already formatted); emptied by `docker compose down`
#   docker/version            printed by `docker version ...`; missing means the engine is
#                             unreachable: an error on stderr, exit 1
#   docker/logs/<container>   `docker logs [--tail N] <container>` prints it (last N lines);
#                             missing: "Error: No such container: <container>", exit 1
#   docker/<program>          `docker exec [options] <container> <program> ...` prints it,
#                             e.g. docker/pg_dump; missing: an error on stderr, exit 1
#   docker/stdin/<program>    written by `docker exec -i ...`: what <program> got on stdin
#   docker/volumes            one volume name per line: `docker volume ls [-q]` lists them,
#                             `docker volume rm NAME...` and `docker compose down -v`
#                             (volumes named <project>_*) remove them
#   journal/<name>            printed by `journalctl -u <name>` (also read as <name>.service
#                             or without it) and by `journalctl CONTAINER_NAME=<name>`, which
#                             narrows a -u; with -n N only the last N lines; missing:
#                             "-- No entries --"
#   timezone                  timedatectl's time zone (missing: Europe/Berlin); written by
#                             `timedatectl set-timezone` when /usr/share/zoneinfo has the zone
#   ntp                       timedatectl's NTP switch, "yes" or "no" (missing: yes)
#   netplan/settle            `netplan apply` then takes the sandbox interface's IPv4
#                             addresses away and gives them back with their routes the
#                             file's number of seconds later, from a process of its own
#                             (apply returns first); "never": they stay away.
#                             netplan/settle.log: what that process did
#   timers/<unit>.timer       written by `systemd-run --unit=<unit> --on-active=N CMD...`:
#                             "on-active=N" and "command= CMD..." (each word quoted with
#                             printf ' %q'); `systemctl stop <unit>.timer` removes it and
#                             is-active reports it. A test fires it by running the command
#   apt/<command>             printed by `apt-get <command>` or `apt <command>` (update,
#                             upgrade, list, ...), which otherwise print nothing and succeed
#
# Not state files: hostnamectl sets the sandbox's real (UTS) host name and /etc/hostname;
# netplan runs the real `netplan generate`; shutdown, reboot and poweroff only log.

sb_prog=${0##*/}

sb_die() {
  printf '%s\n' "$*" >&2
  exit 1
}

# Logs the call and honours fail/<program>. Call first, with all arguments.
sb_begin() {
  if [ ! -r /run/korvane-sandbox.env ]; then
    sb_die "$sb_prog: this is the appliance sandbox's stand-in; it only runs inside scripts/sandbox"
  fi
  if [ -z "${KORVANE_SANDBOX_STATE:-}" ]; then
    # A caller cleared the environment: the sandbox left it here.
    # shellcheck source=/dev/null
    . /run/korvane-sandbox.env
  fi
  sb_state=$KORVANE_SANDBOX_STATE
  local line=$sb_prog args
  if [ $# -gt 0 ]; then
    printf -v args ' %q' "$@"
    line+=$args
  fi
  printf '%s\n' "$line" >>"$sb_state/calls.log"
  sb_fail_if ""
}

# Fails the way fail/<program> or, with a subcommand, fail/<program>.<subcommand> asks.
sb_fail_if() {
  local file=$sb_state/fail/$sb_prog${1:+.$1}
  if [ -n "$1" ] && [[ $1 == */* ]]; then return 0; fi
  if [ -f "$file" ]; then
    cat -- "$file" >&2
    exit 1
  fi
}

# Prints a state file; status 1 when it does not exist.
sb_print() {
  [ -f "$1" ] || return 1
  cat -- "$1"
}

# Prints the last N lines of a state file (all of them for N "all" or empty).
sb_print_tail() {
  [ -f "$2" ] || return 1
  case $1 in
    "" | all) cat -- "$2" ;;
    *) tail -n "$1" -- "$2" ;;
  esac
}

# Name safe to use as one path component of the state directory.
sb_is_name() {
  [[ $1 =~ ^[A-Za-z0-9_@:][A-Za-z0-9_@:.+-]*$ ]]
}
