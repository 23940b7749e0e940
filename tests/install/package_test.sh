#!/usr/bin/env bash
# The Debian package on this machine: built (scripts/package, in build-package/), checked by
# lintian, installed with dpkg, the programs in place with their modes, then purged leaving
# nothing behind. Needs root and dpkg; skipped (77) otherwise, and where a package of ours is
# installed already.
#   package_test.sh SOURCE_DIR WORK_DIR
set -uo pipefail
root=$1
work=$2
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

deb=$(bash "$root/scripts/package" "$work" | tail -n 1)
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
for program in /usr/bin/orvanti-client /usr/bin/RYVAgent /usr/lib/cups/backend/orvantifax; do
  if ldd "$program" | grep -q 'not found'; then fail "$program misses libraries: $(ldd "$program" | grep 'not found')"; fi
done
# The packaged units start the installed program.
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" systemd-analyze verify --user \
  /usr/lib/systemd/user/com.orvanti.pro.Orvanti-Client-for-Mac.socket \
  /usr/lib/systemd/user/com.orvanti.pro.Orvanti-Client-for-Mac.service || fail "the packaged units do not verify"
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
for exe in /proc/[0-9]*/exe; do
  case "$(readlink "$exe" 2>/dev/null)" in
    /usr/bin/orvanti-client | /usr/bin/RYVAgent)
      pid=${exe#/proc/}; pid=${pid%/exe}
      kill "$pid" 2>/dev/null
      stray="$stray $pid" ;;
  esac
done
[ -z "${stray:-}" ] || fail "installed programs still running after --quit:$stray"

trap - EXIT
dpkg --purge orvanti || fail "dpkg --purge failed"
left=()
while read -r path; do
  [ -d "$path" ] && [ ! -L "$path" ] && continue # folders shared with other packages stay
  [ -e "$path" ] || [ -L "$path" ] && left+=("$path")
done <"$work/files"
for path in /usr/lib/cups/backend/orvantifax /usr/share/ppd/orvanti /usr/share/doc/orvanti \
            /usr/lib/x86_64-linux-gnu/orvanti /usr/lib/orvanti /etc/xdg/autostart/orvanti-client.desktop; do
  [ -e "$path" ] && left+=("$path")
done
[ "${#left[@]}" -eq 0 ] || fail "left after purge: ${left[*]}"
dpkg-query -W orvanti >/dev/null 2>&1 && fail "dpkg still knows the package"
echo "package test: passed in $((SECONDS - start)) s"
