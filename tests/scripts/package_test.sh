#!/usr/bin/env bash
# Builds the Debian package in a build tree of its own, from a copy of the sources with
# the build tree's type and compiler (`--target package`), and checks it: its
# name, file list and modes, the binaries' hardening, Depends against the programs the
# sources run, the first-boot unit, the manual pages, lintian, an install, upgrade and purge
# into a throwaway root (dpkg --root) inside the sandbox, and that two builds of the same
# sources in other directories give the same bytes. Booting the package on a real systemd
# is the lab's job.
# Needs root, like the sandbox. Exits non-zero when any check fails.
set -uo pipefail

root=${KORVANE_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)}
bin=${KORVANE_BIN_DIR:-$root/build/bin}
build=$(cd "$bin/.." && pwd -P)
work=$build/package_test.work
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# shellcheck source=../lib/check.sh
source "$root/tests/lib/check.sh"
# The value of a C++ string constant `name` in a source file.
cxx_string() { sed -nE "s/.*[^A-Za-z]$2[{ =]+\"([^\"]*)\".*/\1/p" "$1" | head -n1; }

if [ "$EUID" -ne 0 ]; then
  echo "package_test: must run as root (the sandbox creates namespaces and mounts)" >&2
  exit 1
fi

# ---- 1. Build -------------------------------------------------------------------------

# The package is built from a copy of the sources in a build tree of this test's own, with
# the build tree's type and compiler: the build tree itself is the lab's (tests/lab/prepare.sh),
# and CPack would write its staging directory and install_manifest.txt there.
# Each build gets its own copy of the sources and its own build tree, with names of
# different length, so every path the compiler sees differs (section 8 builds once more);
# no compiler cache, which would hand the second build the first one's objects.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
# tree_copy DIR: the source tree as it is now, without build trees, with fresh file times.
tree_copy() {
  mkdir -p "$1"
  tar -C "$root" --exclude=./.git --exclude='./build' --exclude='./build-*' --exclude=./.cache \
    --exclude="./${build#"$root"/}" -cf - . | tar -C "$1" -xmf -
}
# repro_build DIR: configures, builds and packages; prints the .deb's path.
repro_build() {
  local dir=$1
  tree_copy "$dir/source-tree" || return 1
  CCACHE_DISABLE=1 cmake -S "$dir/source-tree" -B "$dir/b" -G Ninja \
    -DCMAKE_BUILD_TYPE="${build_type:-RelWithDebInfo}" -DCMAKE_CXX_COMPILER="$compiler" \
    -DBUILD_TESTING=OFF -DKORVANE_BENCH=OFF -DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER= \
    >"$dir/build.log" 2>&1 &&
    CCACHE_DISABLE=1 cmake --build "$dir/b" --target package >>"$dir/build.log" 2>&1 ||
    { cat "$dir/build.log" >&2; return 1; }
  ls "$dir"/b/korvane-console_*.deb
}
# deb_differences A B: what differs, by diffoscope where it is installed.
deb_differences() {
  if command -v diffoscope >/dev/null; then
    diffoscope --text - "$1" "$2" 2>&1 | head -n 300
    return
  fi
  echo "(diffoscope is not installed: the differing members)"
  local m
  for m in $(ar t "$1"); do cmp -s <(ar p "$1" "$m") <(ar p "$2" "$m") || echo "ar member $m"; done
  diff <(dpkg-deb -c "$1") <(dpkg-deb -c "$2")
  mkdir -p "$work/diff-a" "$work/diff-b"
  dpkg-deb -R "$1" "$work/diff-a" && dpkg-deb -R "$2" "$work/diff-b" && diff -rq "$work/diff-a" "$work/diff-b"
}
started=$SECONDS
if ! deb=$(repro_build "$work/repro-1"); then
  bad "cmake --build --target package in $work/repro-1"
  exit 1
fi
pkgbuild=$work/repro-1/b
ok "package built in $((SECONDS - started)) s"
if [ "$(basename "$deb")" != "korvane-console_${version}_${arch}.deb" ]; then
  bad "package file: expected korvane-console_${version}_${arch}.deb; the build made: $deb"
  exit 1
fi
ok "package file $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
expect_eq "Package" korvane-console "$(field Package)"
expect_eq "Version is the project's" "$version" "$(field Version)"
expect_eq "Architecture" "$arch" "$(field Architecture)"

# ---- 2. Files and modes ---------------------------------------------------------------

expected_files="drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/korvane
drwxr-xr-x root/root ./usr/sbin/
-rwxr-xr-x root/root ./usr/sbin/korvane-setup
drwxr-xr-x root/root ./usr/lib/
drwxr-xr-x root/root ./usr/lib/korvane/
-rwxr-xr-x root/root ./usr/lib/korvane/korvane-network-revert
drwxr-xr-x root/root ./usr/lib/systemd/
drwxr-xr-x root/root ./usr/lib/systemd/system/
-rw-r--r-- root/root ./usr/lib/systemd/system/korvane-network-revert.service
-rw-r--r-- root/root ./usr/lib/systemd/system/korvane-setup.service
drwxr-xr-x root/root ./usr/lib/systemd/system-generators/
-rwxr-xr-x root/root ./usr/lib/systemd/system-generators/korvane-setup-generator
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/korvane-console/
-rw-r--r-- root/root ./usr/share/doc/korvane-console/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/korvane-console/copyright
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/korvane.1.gz
drwxr-xr-x root/root ./usr/share/man/man8/
-rw-r--r-- root/root ./usr/share/man/man8/korvane-setup.8.gz"
expect_same_lines "file list with modes and owners" "$expected_files" \
  "$(dpkg-deb -c "$deb" | awk '{print $1, $2, $6}')"

expect_same_lines "maintainer scripts, executable" "-rwxr-xr-x ./postinst
-rwxr-xr-x ./postrm
-rwxr-xr-x ./prerm" \
  "$(dpkg-deb --ctrl-tarfile "$deb" | tar -tvf - | awk '$NF ~ /(postinst|prerm|postrm|preinst)$/ {print $1, $NF}')"

# Every time in the archive is the newest changelog entry's (or SOURCE_DATE_EPOCH's).
epoch=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l "$root/packaging/changelog" -STimestamp)}
stamp=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
expect_eq "file times are the changelog's ($stamp)" "$stamp" \
  "$(dpkg-deb --fsys-tarfile "$deb" | TZ=UTC tar --full-time -tvf - | awk '{print $4, $5}' | sort -u)"
expect_eq "control member times are the changelog's" "$stamp" \
  "$(dpkg-deb --ctrl-tarfile "$deb" | TZ=UTC tar --full-time -tvf - | awk '{print $4, $5}' | sort -u)"

pkgroot=$work/root
dpkg-deb -x "$deb" "$pkgroot"
for program in usr/bin/korvane usr/sbin/korvane-setup; do
  if grep -q 'not stripped' <<<"$(file -b "$pkgroot/$program")"; then bad "$program is not stripped"; else ok "$program stripped"; fi
done
# Debian's hardening: hardening-check on the programs as packaged. bookworm's glibc start
# files (Scrt1.o, crti.o) carry no IBT/SHSTK property, so the linker can mark no program
# as CET-ready there, however it was compiled; then the objects of our own code must carry
# the property instead, which proves -fcf-protection.
cet_args=()
if ! grep -q 'x86 feature: IBT, SHSTK' <<<"$(readelf -n "$("$compiler" -print-file-name=Scrt1.o)" 2>/dev/null)"; then
  cet_args=(--nocfprotection)
  echo "note the C library's start files carry no CET property; hardening-check --nocfprotection"
  for object in "$pkgbuild"/libkorvane_*.a "$pkgbuild"/CMakeFiles/korvane.dir/src/shell/main.cpp.o \
    "$pkgbuild"/CMakeFiles/korvane-setup.dir/src/setup-wizard/main.cpp.o; do
    members=$(if [[ "$object" == *.a ]]; then ar t "$object" | wc -l; else echo 1; fi)
    marked=$(readelf -n "$object" 2>/dev/null | grep -c 'x86 feature: IBT, SHSTK')
    expect_eq "${object#"$pkgbuild"/}: objects with IBT and SHSTK (-fcf-protection)" "$members" "$marked"
  done
fi
for program in usr/bin/korvane usr/sbin/korvane-setup usr/lib/korvane/korvane-network-revert; do
  status=0
  report=$(hardening-check "${cet_args[@]}" "$pkgroot/$program" 2>&1) || status=$?
  printf '%s\n' "$report" | sed '1d; s/^/     /'
  expect_eq "hardening-check $program" 0 "$status"
done

changelog_head=$(zcat "$pkgroot/usr/share/doc/korvane-console/changelog.gz" | head -n1)
expect_eq "changelog's newest entry" "korvane-console ($version)" "$(cut -d' ' -f1-2 <<<"$changelog_head")"

# ---- 3. Depends and Recommends: the programs the two programs run -----------------------

depends=$(field Depends)
recommends=$(field Recommends)
# relation_has FIELD_TEXT PACKAGE: the package is one of the field's alternatives.
relation_has() { grep -qx -- "$2" <<<"$(tr ',|' '\n\n' <<<"$1" | sed -E 's/^ *//; s/ .*//')"; }

# program, Debian package, where it must be listed (essential: never listed), and the
# package that holds the program itself when the listed one only pulls it in. udevadm is
# netplan apply's, which netplan.io does not depend on.
programs="bash bash essential
tar tar essential
grep grep essential
df coreutils essential
uname coreutils essential
diff diffutils essential
dmesg util-linux essential
dpkg-query dpkg essential
systemctl systemd Depends
systemd-run systemd Depends
hostnamectl systemd Depends
timedatectl systemd Depends
journalctl systemd Depends
shutdown systemd-sysv Depends
netplan netplan.io Depends
udevadm udev Depends
ip iproute2 Depends
ss iproute2 Depends
ping iputils-ping Depends
top procps Depends
free procps Depends
ps procps Depends
curl curl Depends
python3 python3 Depends python3-minimal
apt-get apt Depends
apt apt Depends
nft nftables Depends
unbound-control unbound Depends
keepalived keepalived Depends
traceroute traceroute Depends
dig bind9-dnsutils Depends
nslookup bind9-dnsutils Depends
tcpdump tcpdump Depends
less less Depends
mtr mtr-tiny Recommends
iostat sysstat Recommends
sudo sudo Recommends
docker docker.io Recommends"

# ships PACKAGE PROGRAM: the package's files hold the program, also behind alternatives.
ships() {
  local list path real
  list=$(dpkg-query -L "$1") || return 1
  grep -Eq "/s?bin/$2\$" <<<"$list" && return 0
  path=$(command -v "$2") || return 1
  real=$(readlink -f "$path")
  grep -qFx -- "$real" <<<"$list" || grep -qFx -- "${real#/usr}" <<<"$list"
}

while read -r program package where holder; do
  case "$where" in
    essential)
      expect_eq "$program: $package is essential" yes "$(dpkg-query -W -f='${Essential}' "$package" 2>/dev/null)"
      continue
      ;;
    Depends) text=$depends ;;
    Recommends) text=$recommends ;;
  esac
  if relation_has "$text" "$package"; then ok "$program: $package in $where"; else bad "$program: $package missing from $where [$text]"; fi
  # Where the package is installed here, it must really bring the program.
  if [ -n "${holder:-}" ]; then
    if relation_has "$(dpkg-query -W -f='${Pre-Depends}, ${Depends}' "$package" 2>/dev/null)" "$holder"; then
      ok "$package depends on $holder"
    else
      bad "$package does not depend on $holder"
    fi
  else
    holder=$package
  fi
  if grep -q 'install ok installed' <<<"$(dpkg-query -W -f='${Status}' "$holder" 2>/dev/null)"; then
    if ships "$holder" "$program"; then ok "$holder ships $program"; else bad "$holder does not ship $program"; fi
  else
    echo "note $holder is not installed here; that it ships $program is not checked"
  fi
done <<<"$programs"

# Every program the sources start directly by name is in the table above.
started=$(grep -rhoE '(Run[A-Za-z]*|runWithSudoFallback)\("[A-Za-z0-9._-]+"' "$root/src" |
  sed -E 's/.*\("//; s/"$//' | sort -u)
# found_some DESCRIPTION TEXT: a scan of the sources that finds nothing checks nothing.
found_some() { if [ -n "$2" ]; then ok "$1 found in the sources"; else bad "$1: none found in the sources"; fi; }
found_some "programs started by name" "$started"
for program in $started; do
  if grep -q "^$program " <<<"$programs"; then ok "started program $program has a package"; else bad "started program $program has no package in this test's table"; fi
done

# The libraries the sources open with dlopen, by the package that ships them here.
sonames=$(grep -rhoE 'dlopen\("[^"]+"' "$root/src" | sed -E 's/.*\("//; s/"$//' | sort -u)
found_some "dlopen calls" "$sonames"
for soname in $sonames; do
  package=$(dpkg -S "*/$soname" 2>/dev/null | head -n1 | cut -d: -f1)
  if [ -z "$package" ]; then
    bad "no installed package ships $soname"
  elif relation_has "$depends" "$package"; then
    ok "dlopen $soname: $package in Depends"
  else
    bad "dlopen $soname: $package missing from Depends [$depends]"
  fi
done

# dpkg-shlibdeps ran: the linked libraries are there.
for package in libc6 libreadline8 libcrypt1; do
  if relation_has "$depends" "$package"; then ok "shlibdeps: $package"; else bad "shlibdeps: $package missing from Depends [$depends]"; fi
done

# ---- 4. The first-boot unit -----------------------------------------------------------

unit=$pkgroot/usr/lib/systemd/system/korvane-setup.service
flag=$(cxx_string "$root/src/core/paths.h" kSetupFlag)
expect_eq "setup flag path read from paths.h" /etc/korvane/.setup-complete "$flag"
for line in "ConditionPathExists=!$flag" \
  "ExecStart=/usr/sbin/korvane-setup" \
  "Type=oneshot" \
  "StandardInput=tty" \
  "StandardOutput=tty" \
  "TTYPath=/dev/tty1" \
  "TTYReset=yes" \
  "TTYVHangup=yes" \
  "WantedBy=multi-user.target"; do
  if grep -qFx -- "$line" "$unit"; then ok "unit: $line"; else bad "unit lacks the line $line"; fi
done
# systemd's own parser: no unknown keys or bad values (the binary from the package).
mkdir -p "$work/unit"
sed "s#^ExecStart=/usr/sbin/#ExecStart=$pkgroot/usr/sbin/#" "$unit" >"$work/unit/korvane-setup.service"
verify=$(systemd-analyze verify --man=no "$work/unit/korvane-setup.service" 2>&1)
expect_eq "systemd-analyze verify is silent" "" "$verify"
# The boot revert of an unconfirmed network change: before the network, from the saved state.
revert_unit=$pkgroot/usr/lib/systemd/system/korvane-network-revert.service
revert_program=$(cxx_string "$root/src/core/paths.h" kNetworkRevertProgram)
for line in "ExecStart=$revert_program boot" "ConditionPathExists=/var/lib/korvane/network-change/pending" \
  "DefaultDependencies=no" "Type=oneshot" "WantedBy=sysinit.target"; do
  if grep -qFx -- "$line" "$revert_unit"; then ok "revert unit: $line"; else bad "revert unit lacks the line $line"; fi
done
if [ -x "$pkgroot$revert_program" ]; then ok "revert program at $revert_program"; else bad "no revert program at $revert_program"; fi
sed "s#^ExecStart=/usr/lib/korvane/#ExecStart=$pkgroot/usr/lib/korvane/#" "$revert_unit" >"$work/unit/korvane-network-revert.service"
verify=$(systemd-analyze verify --man=no "$work/unit/korvane-network-revert.service" 2>&1)
expect_eq "systemd-analyze verify of the revert unit is silent" "" "$verify"
# The generator that picks the wizard's console is the one tests/scripts/console_generator.sh checks.
if cmp -s "$pkgroot/usr/lib/systemd/system-generators/korvane-setup-generator" "$root/packaging/korvane-setup-generator"; then
  ok "the generator is packaging/korvane-setup-generator"
else
  bad "the packaged generator differs from packaging/korvane-setup-generator"
fi

# ---- 5. Manual pages --------------------------------------------------------------------

for page in usr/share/man/man1/korvane.1.gz usr/share/man/man8/korvane-setup.8.gz; do
  file=$pkgroot/$page
  # gzip header: flags (no name), time stamp zero, extra flags 2 (-9).
  read -r -a header < <(od -An -tu1 -N9 "$file")
  expect_eq "$page: gzip -9n header" "0 0 0 0 0 2" "${header[3]} ${header[4]} ${header[5]} ${header[6]} ${header[7]} ${header[8]}"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$file" 2>&1 >/dev/null)
  expect_eq "$page: man --warnings is silent" "" "$warnings"
  warnings=$(zcat "$file" | groff -man -ww -z -K utf8 2>&1)
  expect_eq "$page: groff -ww is silent" "" "$warnings"
done

render() { LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$pkgroot/$1" 2>/dev/null | col -bx; }
section() { awk -v s="$2" '/^[^ ]/ {on = ($0 == s)} on' <<<"$1"; }
shell_page=$(render usr/share/man/man1/korvane.1.gz)
setup_page=$(render usr/share/man/man8/korvane-setup.8.gz)

# Every verb word and every target of the shell's usage lines heads an entry of korvane(1).
entries=$(section "$shell_page" BEFEHLSSPRACHE | grep -E '^ {7}[^ ]' | sed -E 's/^ +//' | sed 's/, /\n/g')
# entry_starts WORD: some entry is WORD alone or WORD followed by a blank.
entry_starts() { awk -v w="$1" 'index($0, w) == 1 && (length($0) == length(w) || substr($0, length(w) + 1, 1) == " ") {found = 1} END {exit !found}' <<<"$entries"; }
# The first words and the usage lines come from the command tree itself.
verbs=$("$build/tests/korvane_command_words" words)
usages=$("$build/tests/korvane_command_words" usages)
found_some "verb words" "$verbs"
while read -r word; do
  if entry_starts "$word"; then
    ok "korvane(1) has the verb $word"
  else
    bad "korvane(1) has no entry for the verb $word"
  fi
done <<<"$verbs"
expect_eq "usage lines of the command tree" 4 "$(wc -l <<<"$usages")"
while read -r usage; do
  verb=${usage%% *}
  for target in $(sed -E 's/.*<([^>]+)>.*/\1/; s/\|/ /g' <<<"$usage"); do
    if entry_starts "$verb $target"; then ok "korvane(1) has $verb $target"; else bad "korvane(1) has no entry for $verb $target"; fi
  done
done <<<"$usages"

# The environment the programs read is documented where they read it.
shell_env=$(grep -rhoE 'getenv\("[A-Z_]+"\)' "$root/src/shell" | sed -E 's/.*\("//; s/".*//' | sort -u)
found_some "variables the shell reads" "$shell_env"
for name in $shell_env; do
  if grep -qw -- "$name" <<<"$(section "$shell_page" UMGEBUNG)"; then ok "korvane(1) UMGEBUNG: $name"; else bad "korvane(1) UMGEBUNG lacks $name"; fi
done
setup_env=$(grep -rhoE '(getenv|value)\("[A-Z_]+"\)' "$root/src/tui" "$root/src/setup-wizard" | sed -E 's/.*\("//; s/".*//' | sort -u)
found_some "variables the wizard reads" "$setup_env"
for name in $setup_env; do
  if grep -qw -- "$name" <<<"$(section "$setup_page" UMGEBUNG)"; then ok "korvane-setup(8) UMGEBUNG: $name"; else bad "korvane-setup(8) UMGEBUNG lacks $name"; fi
done
for path in "$(cxx_string "$root/src/core/paths.h" kRootHistory)" \
  "\$HOME$(cxx_string "$root/src/core/paths.h" kUserHistoryName)" "$flag"; do
  if grep -qF -- "$path" <<<"$(section "$shell_page" DATEIEN)"; then ok "korvane(1) DATEIEN: $path"; else bad "korvane(1) DATEIEN lacks $path"; fi
done

# ---- 6. lintian -----------------------------------------------------------------------

# With the informational tags, where lintian reports missing fortify functions and bindnow.
lintian_out=$(lintian --display-info --fail-on error "$deb" 2>&1)
lintian_status=$?
printf '%s\n' "$lintian_out" | grep -E '^[EWI]: ' | sed 's/^/lintian /'
expect_eq "lintian: no E: lines" "" "$(grep -E '^E: ' <<<"$lintian_out")"
expect_eq "lintian: no hardening tag" "" "$(grep -E '^[EWI]: .*hardening-' <<<"$lintian_out")"
expect_eq "lintian --fail-on error status" 0 "$lintian_status"

# ---- 7. Install, upgrade, purge into a throwaway root inside the sandbox -----------------

# dpkg runs the maintainer scripts without chroot and with DPKG_ROOT set, as for any
# installation into another root. The listing leaves out dpkg's own database.
cat >"$work/dpkg_root.sh" <<'EOF'
set -eu
deb=$1 out=$2
r=$(mktemp -d /tmp/korvane-dpkg-root.XXXXXX)
dpkg_in_root() {
  dpkg --root="$r" --force-script-chrootless --force-depends --log=/dev/null "$@" >>"$out/dpkg.log" 2>&1 ||
    { cat "$out/dpkg.log" >&2; exit 1; }
}
tree() { (cd "$r" && find . -path ./var/lib/dpkg -prune -o -print | sed 's#^\./##' | grep -v '^\.$' | sort) >"$out/$1"; }
# What a Debian root holds before the package comes.
mkdir -p "$r/var/lib/dpkg/info" "$r/var/lib/dpkg/updates" "$r/var/lib/dpkg/triggers" \
  "$r/etc/systemd/system" "$r/var/lib/systemd" "$r/var/log" "$r/var/backups"
touch "$r/var/lib/dpkg/status"
tree before

dpkg_in_root -i "$deb"
readlink "$r/etc/systemd/system/multi-user.target.wants/korvane-setup.service" >"$out/link-installed" || true

# The administrator turns the wizard off; an upgrade must keep it off.
rm "$r/etc/systemd/system/multi-user.target.wants/korvane-setup.service"
dpkg_in_root -i "$deb"
ls "$r/etc/systemd/system/multi-user.target.wants" >"$out/wants-after-upgrade" 2>/dev/null || true

# What the programs leave on the appliance.
mkdir -p "$r/etc/korvane" "$r/var/log/korvane" "$r/var/backups/korvane"
touch "$r/etc/korvane/.setup-complete" "$r/etc/korvane/ha.conf" "$r/etc/korvane/.initial-admin-password" \
  "$r/var/log/korvane/.shell_history" "$r/var/backups/korvane/backup-20260101-000000.tar.gz"
dpkg_in_root --purge korvane-console
tree after-purge
EOF
# The results come back through the sandbox's state directory, which writes through to
# this machine wherever the build tree lies (the sandbox's /tmp is a throwaway copy).
out=$work/sandbox-out
if scripts_out=$("$root/scripts/sandbox" --state "$out" -- bash "$work/dpkg_root.sh" "$deb" "$out" 2>&1); then
  expect_eq "install: the unit is enabled for multi-user.target" /usr/lib/systemd/system/korvane-setup.service \
    "$(cat "$out/link-installed" 2>/dev/null)"
  expect_eq "upgrade keeps the administrator's disable" "" "$(cat "$out/wants-after-upgrade" 2>/dev/null)"
  expect_same_lines "purge leaves the root as it was, plus the appliance's own state" \
    "$(cat "$out/before")
etc/korvane
etc/korvane/.setup-complete
etc/korvane/.initial-admin-password
etc/korvane/ha.conf
var/backups/korvane
var/backups/korvane/backup-20260101-000000.tar.gz" \
    "$(cat "$out/after-purge" 2>/dev/null)"
else
  bad "install and purge in the sandbox: $scripts_out"
fi

# ---- 8. Reproducible: a second build in another directory --------------------------------

# The second copy's files are younger and its paths longer than the first's.
started=$SECONDS
if deb_b=$(repro_build "$work/repro-second-build"); then
  deb_a=$deb
  ok "the second package build in $((SECONDS - started)) s"
  sha_a=$(sha256sum <"$deb_a" | cut -d' ' -f1)
  sha_b=$(sha256sum <"$deb_b" | cut -d' ' -f1)
  echo "note sha256 $sha_a first build"
  echo "note sha256 $sha_b second build"
  if cmp "$deb_a" "$deb_b"; then
    ok "the two package builds are byte for byte the same"
  else
    bad "the two package builds differ:
$(deb_differences "$deb_a" "$deb_b")"
  fi
else
  bad "the second package build for the reproducibility check"
fi

exit "$failed"
