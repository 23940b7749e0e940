#!/usr/bin/env bash
# The Debian package on this machine: made by scripts/package (from BUILD_DIR as it is, when
# given: a tree with the prefix /usr; else from a build of its own in build-package/), checked by
# lintian, installed with dpkg, the programs in place with their modes, then purged leaving
# nothing behind; then installed over the package of the last release before the renaming
# (built once from its commit and kept in FORMER_DIR, outside the clone), which it must upgrade
# cleanly. Needs root and dpkg; skipped (77) otherwise, and where a package of ours is installed
# already.
#   package_test.sh SOURCE_DIR WORK_DIR [FORMER_DIR [BUILD_DIR]]
set -uo pipefail
root=$1
work=$2
former_dir=${3:-$work.former}
build_dir=${4:-}
# The commit of the former names' last release (0.1.0).
former_commit=76108da
fail() { echo "package test: $*" >&2; exit 1; }
if [ "$(id -u)" -ne 0 ] || ! command -v dpkg >/dev/null; then
  echo "package test: needs root and dpkg, skipped"
  exit 77
fi
if dpkg-query -W -f='${Status}' orvanti 2>/dev/null | grep -q 'ok installed'; then
  echo "package test: orvanti is installed on this machine already; left alone, skipped"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
start=$SECONDS

package_args=()
[ -n "$build_dir" ] && package_args=(--build-dir "$build_dir")
deb=$(bash "$root/scripts/package" "${package_args[@]}" "$work" | tail -n 1)
[ -f "$deb" ] || fail "no package built"
echo "package test: built $(basename "$deb") in $((SECONDS - start)) s"

lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian found errors"

purge() { dpkg --purge orvanti >/dev/null 2>&1; }
trap purge EXIT
dpkg -i "$deb" || fail "dpkg -i failed"
dpkg -L orvanti | sort >"$work/files"

[ "$(/usr/bin/orvanti-client --version)" = "orvanti-client $(dpkg-deb -f "$deb" Version)" ] || fail "orvanti-client --version"
check_mode() { # PATH MODE OWNER
  [ "$(stat -c '%a %U' "$1" 2>/dev/null)" = "$2 $3" ] || fail "$1: $(stat -c '%a %U' "$1" 2>&1), wanted $2 $3"
}
check_mode /usr/bin/orvanti-client 755 root
check_mode /usr/bin/RYVAgent 755 root
check_mode /usr/lib/cups/backend/orvantifax 700 root
check_mode /usr/share/ppd/orvanti/OrvantiFax.ppd.gz 644 root
# The modules the client loads on first use (beside its private libraries) too.
modules=(/usr/lib/x86_64-linux-gnu/orvanti/liborvanti-eds.so /usr/lib/x86_64-linux-gnu/orvanti/liborvanti-ldap.so
         /usr/lib/x86_64-linux-gnu/orvanti/liborvanti-media.so)
for program in /usr/bin/orvanti-client /usr/bin/RYVAgent /usr/lib/cups/backend/orvantifax "${modules[@]}"; do
  [ -e "$program" ] || fail "$program is not in the package"
  if ldd "$program" | grep -q 'not found'; then fail "$program misses libraries: $(ldd "$program" | grep 'not found')"; fi
done
# The packaged units start the installed program.
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" systemd-analyze verify --user \
  /usr/lib/systemd/user/com.orvanti.Client.socket \
  /usr/lib/systemd/user/com.orvanti.Client.service || fail "the packaged units do not verify"
grep -qx 'Exec=/usr/bin/orvanti-client' /usr/share/dbus-1/services/com.orvanti.Client.service || fail "D-Bus service file"

# A script's call to com.orvanti.Client starts the installed client (D-Bus activation),
# which answers and ends again on --quit.
act="$work/activation"
mkdir -p "$act/home" "$act/runtime" && chmod 700 "$act/runtime"
env -i PATH=/usr/bin:/bin HOME="$act/home" XDG_RUNTIME_DIR="$act/runtime" QT_QPA_PLATFORM=offscreen LC_ALL=C \
  LOG="$act/log" timeout 60 dbus-run-session -- bash -c '
    call() { dbus-send --session --print-reply --reply-timeout=30000 --dest=com.orvanti.Client \
               /com/orvanti/Client/Application "com.orvanti.Client.Application.$1" "${@:2}" >/dev/null; }
    owned() { dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
                org.freedesktop.DBus.NameHasOwner string:com.orvanti.Client | grep -q "boolean true"; }
    call ShowMenu || exit 1
    # Quit once it is bound to its agent (the client logs so on its standard error).
    for _ in $(seq 200); do grep -q "Bound to the agent" "$LOG" && break; sleep 0.1; done
    call HandleCommandLine array:string:--quit || exit 1
    for _ in $(seq 200); do owned || exit 0; sleep 0.1; done
    exit 1' >"$act/log" 2>&1 || { cat "$act/log" >&2; fail "D-Bus activation of the installed client"; }
installed_running() {
  local exe pid
  for exe in /proc/[0-9]*/exe; do
    case "$(readlink "$exe" 2>/dev/null)" in
      /usr/bin/orvanti-client | /usr/bin/RYVAgent) pid=${exe#/proc/}; echo "${pid%/exe}" ;;
    esac
  done
}
# The agent ends a moment after the client's shutdown notice, which may be after the client.
for _ in $(seq 50); do [ -z "$(installed_running)" ] && break; sleep 0.1; done
stray=$(installed_running | tr '\n' ' ')
if [ -n "$stray" ]; then
  # shellcheck disable=SC2086
  kill $stray 2>/dev/null
  fail "installed programs still running 5 s after --quit: $stray"
fi

trap - EXIT
dpkg --purge orvanti || fail "dpkg --purge failed"
left=()
while read -r path; do
  [ -d "$path" ] && [ ! -L "$path" ] && continue # folders shared with other packages stay
  [ -e "$path" ] || [ -L "$path" ] && left+=("$path")
done <"$work/files"
for path in /usr/lib/cups/backend/orvantifax /usr/share/ppd/orvanti /usr/share/doc/orvanti \
            /usr/lib/x86_64-linux-gnu/orvanti /usr/lib/orvanti /etc/xdg/autostart/com.orvanti.Client.desktop; do
  [ -e "$path" ] && left+=("$path")
done
[ "${#left[@]}" -eq 0 ] || fail "left after purge: ${left[*]}"
dpkg-query -W orvanti >/dev/null 2>&1 && fail "dpkg still knows the package"

# The upgrade from the former release. Only its package's contents matter here (file list,
# conffiles, maintainer scripts, units), not how fast its programs run: it is built once per
# machine from an export of its commit with the cheapest compile, and kept outside the clone.
former_deb=$(ls "$former_dir/$former_commit"/orvanti_*_amd64.deb 2>/dev/null | head -n 1)
if [ -z "$former_deb" ]; then
  step=$SECONDS
  git -c safe.directory="$root" -C "$root" cat-file -e "$former_commit^{commit}" 2>/dev/null \
    || fail "commit $former_commit (the former release) is not in this clone: fetch the history"
  mkdir -p "$former_dir"
  # Made in a folder of its own and moved into place at the end: a run that breaks off, or
  # another one on the same machine, never sees half a package.
  former_tmp=$(mktemp -d "$former_dir/$former_commit.XXXXXX")
  trap 'rm -rf "$former_tmp"' EXIT
  mkdir -p "$former_tmp/src"
  git -c safe.directory="$root" -C "$root" archive "$former_commit" | tar -x -C "$former_tmp/src" \
    || fail "could not export $former_commit"
  # Its scripts/package always compiles with optimisation and debug information, so the tree is
  # configured here instead: the same prefix and options, no optimisation, no debug information
  # (Release keeps NDEBUG and QT_NO_DEBUG as in the real release), its sources compiled in
  # batches (former-unity.cmake). Without tests and benchmarks, everything it builds goes into
  # the package. The compiler cache, where there is one, gets the exported tree as its base
  # folder, so that all paths are relative and a later export (another folder) finds the
  # objects again.
  launcher=()
  if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="$former_tmp" CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  log=$work/former-build.log
  { cmake -S "$former_tmp/src" -B "$former_tmp/build" -G Ninja -DCMAKE_INSTALL_PREFIX=/usr \
      -DBUILD_TESTING=OFF -DORVANTI_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Release \
      "-DCMAKE_PROJECT_INCLUDE=$root/tests/install/former-unity.cmake" \
      "-DCMAKE_C_FLAGS_RELEASE=-O0 -g0 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELEASE=-O0 -g0 -DNDEBUG" "${launcher[@]}" \
      && cmake --build "$former_tmp/build" -j "$(nproc)" \
      && (cd "$former_tmp/build" && umask 022 && cpack -G DEB -B "$former_tmp/out"); } >"$log" 2>&1 \
    || { tail -n 30 "$log" >&2; fail "the former release's package did not build"; }
  mkdir -p "$former_dir/$former_commit"
  mv "$former_tmp"/out/orvanti_*_amd64.deb "$former_dir/$former_commit/" || fail "no package of the former release"
  rm -rf "$former_tmp"
  trap - EXIT
  former_deb=$(ls "$former_dir/$former_commit"/orvanti_*_amd64.deb)
  echo "package test: built the former release's $(basename "$former_deb") in $((SECONDS - step)) s"
fi

trap purge EXIT
dpkg -i "$former_deb" >"$work/former-install.log" 2>&1 || { cat "$work/former-install.log" >&2; fail "dpkg -i of the former release failed"; }
# An administrator turned the autostart entry on for everybody: the change survives the renaming.
sed -i '/^Hidden=true$/d' /etc/xdg/autostart/orvanti-client.desktop
dpkg -i "$deb" >"$work/upgrade.log" 2>&1 || { cat "$work/upgrade.log" >&2; fail "the upgrade failed"; }
grep -i 'warning\|error' "$work/upgrade.log" && fail "the upgrade warned (above)"
echo "package test: upgraded from $(basename "$former_deb")"
[ "$(dpkg-query -W -f='${Version} ${Status}' orvanti)" = "$(dpkg-deb -f "$deb" Version) install ok installed" ] \
  || fail "after the upgrade: $(dpkg-query -W -f='${Version} ${Status}' orvanti)"
for path in /usr/share/applications/com.orvanti.Client.desktop /usr/lib/systemd/user/com.orvanti.Client.socket \
            /usr/lib/systemd/user/com.orvanti.Client.service /usr/share/dbus-1/services/com.orvanti.Client.service \
            /etc/xdg/autostart/com.orvanti.Client.desktop; do
  [ -f "$path" ] || fail "missing after the upgrade: $path"
done
grep -qx 'SystemdService=com.orvanti.Client.service' /usr/share/dbus-1/services/com.orvanti.Client.service \
  || fail "the D-Bus service file names another unit"
grep -q '^Hidden=true' /etc/xdg/autostart/com.orvanti.Client.desktop && fail "the administrator's autostart entry was lost"
old=$(find /usr/lib/systemd/user /usr/share/applications /etc/xdg/autostart \
        -name 'com.orvanti.pro.*' -o -name 'orvanti-client.desktop*' -o -name '*.dpkg-remove' -o -name '*.dpkg-backup' \
        2>/dev/null)
[ -z "$old" ] || fail "former names left after the upgrade: $old"
# dpkg keeps the former name as an obsolete entry where the administrator had changed the file.
dpkg-query -W -f='${Conffiles}' orvanti | grep 'orvanti-client.desktop' | grep -vq ' obsolete$' \
  && fail "dpkg still lists the former conffile as in use"
dpkg -L orvanti | sort >"$work/files"
trap - EXIT
dpkg --purge orvanti >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; fail "dpkg --purge after the upgrade failed"; }
left=()
while read -r path; do
  [ -d "$path" ] && [ ! -L "$path" ] && continue
  [ -e "$path" ] || [ -L "$path" ] && left+=("$path")
done <"$work/files"
for path in /etc/xdg/autostart/com.orvanti.Client.desktop* /etc/xdg/autostart/orvanti-client.desktop*; do
  [ -e "$path" ] && left+=("$path")
done
[ "${#left[@]}" -eq 0 ] || fail "left after purging the upgraded package: ${left[*]}"
echo "package test: passed in $((SECONDS - start)) s"
