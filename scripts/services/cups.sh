# Sourced by scripts/test-session (as root): a private cupsd for the fax backend's
# integration test, and the test account whose print jobs become faxes. The machine's own
# CUPS is left alone: own ServerRoot, spool, socket and port below $ORVANTI_TEST_WORK; the
# backend comes from the build tree through cupsd's own ServerBin folder.
#
# Exports ORVANTI_TEST_CUPS_SERVER (socket path for root's clients), ORVANTI_TEST_CUPS_PORT
# (loopback port for the test account's clients), ORVANTI_TEST_CUPS_LOG (cupsd's error
# log), ORVANTI_TEST_CUPS_QUEUE and ORVANTI_TEST_FAX_USER.

cups_setup() {
  local fax_user=orvantifaxtest
  local dir="$ORVANTI_TEST_WORK/cups"
  local backend="$ORVANTI_BUILD_DIR/bin/orvantifax"
  local ppd="$ORVANTI_BUILD_DIR/faxbackend/OrvantiFax.ppd.gz"
  if ! command -v cupsd >/dev/null || [ ! -x "$backend" ] || [ ! -f "$ppd" ]; then
    echo "test: cups.sh: cupsd or the built backend is missing, no private cupsd" >&2
    return 0
  fi

  # The test account; created once, reused by later runs.
  if ! id -u "$fax_user" >/dev/null 2>&1; then
    useradd --create-home --shell /usr/sbin/nologin --comment "Orvanti fax test" "$fax_user" || return 1
  fi
  local uid gid
  uid=$(id -u "$fax_user")
  gid=$(id -g "$fax_user")
  # Its login session's runtime folder: session bus and agent socket live there.
  local runtime="/run/user/$uid"
  mkdir -p "$runtime"
  chown "$uid:$gid" "$runtime"
  chmod 700 "$runtime"
  rm -f "$runtime/bus"
  start_bg fax-user-bus "$ORVANTI_TEST_WORK/fax-user-bus.log" \
    setpriv --reuid="$uid" --regid="$gid" --init-groups \
    env -i HOME="$runtime" XDG_RUNTIME_DIR="$runtime" PATH=/usr/bin:/bin \
    dbus-daemon --session --nofork --nopidfile --address="unix:path=$runtime/bus"
  wait_for 20 test -S "$runtime/bus" || { echo "test: cups.sh: the test account's bus did not come up" >&2; return 1; }

  # Filters run as lp and must reach the spool and ServerBin: let others pass through
  # the work folder (no listing); its own home and runtime folders stay private.
  chmod 711 "$ORVANTI_TEST_WORK"
  mkdir -p "$dir"/{root/ppd,root/ssl,spool/tmp,cache,state,log,bin/backend}
  chmod 755 "$dir" "$dir/bin" "$dir/bin/backend"
  local entry
  for entry in /usr/lib/cups/*; do
    [ "$(basename "$entry")" = backend ] || ln -sfn "$entry" "$dir/bin/$(basename "$entry")"
  done
  # Mode 0700: cupsd runs the backend as root, which it needs for the switch to the job's user.
  install -m 0700 -o root -g root "$backend" "$dir/bin/backend/orvantifax"

  local port
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat >"$dir/cups-files.conf" <<EOF
ServerRoot $dir/root
ServerBin $dir/bin
DataDir /usr/share/cups
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
User lp
Group lp
SystemGroup root
FileDevice No
SetEnv ORVANTI_FAX_CONNECT_TIMEOUT 20
EOF
  cat >"$dir/cupsd.conf" <<EOF
LogLevel debug
MaxLogSize 0
Listen $dir/cups.sock
Listen 127.0.0.1:$port
Browsing No
WebInterface No
DefaultAuthType Basic
JobRetryLimit 0
MaxJobs 0
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow from all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
  start_bg cupsd "$ORVANTI_TEST_WORK/cupsd.log" cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf"
  # lpstat -r succeeds even while nobody listens; its text tells.
  wait_for 20 bash -c 'CUPS_SERVER="$1" LC_ALL=C lpstat -r | grep -qx "scheduler is running"' _ "$dir/cups.sock" || {
    echo "test: cups.sh: cupsd did not come up" >&2
    cat "$ORVANTI_TEST_WORK/cupsd.log" "$dir/log/error_log" >&2
    return 1
  }
  CUPS_SERVER="$dir/cups.sock" lpadmin -p Orvanti_Fax -E -v orvantifax://OrvantiFax -P "$ppd" \
    -o printer-error-policy=abort-job || return 1

  export ORVANTI_TEST_CUPS_SERVER="$dir/cups.sock" ORVANTI_TEST_CUPS_PORT="$port"
  export ORVANTI_TEST_CUPS_LOG="$dir/log/error_log" ORVANTI_TEST_CUPS_QUEUE=Orvanti_Fax
  export ORVANTI_TEST_FAX_USER="$fax_user"
  echo "test: cupsd on $dir/cups.sock and 127.0.0.1:$port, queue Orvanti_Fax, job user $fax_user"
}
cups_setup
