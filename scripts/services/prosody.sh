# Sourced by scripts/test-session: a private Prosody on loopback for the protocol's
# integration tests, with three accounts (a user, the phone system's endpoint and a
# stranger). Exports ORVANTI_TEST_PROSODY_* for the tests.
prosody_dir="$ORVANTI_TEST_WORK/prosody"
mkdir -p "$prosody_dir/data" "$prosody_dir/certs"
prosody_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$prosody_dir/prosody.cfg.lua" <<CFG
-- Test server for the protocol tests. It listens on loopback only, so plain (non-TLS)
-- client connections and PLAIN authentication are allowed; nothing here is for production.
run_as_root = true
daemonize = false
pidfile = "$prosody_dir/prosody.pid"
data_path = "$prosody_dir/data"
certificates = "$prosody_dir/certs"
interfaces = { "127.0.0.1" }
c2s_ports = { $prosody_port }
s2s_ports = { }
http_ports = { }
https_ports = { }
c2s_require_encryption = false
allow_unencrypted_plain_auth = true
authentication = "internal_hashed"
modules_enabled = { "roster"; "saslauth"; "disco"; "ping"; "posix" }
modules_disabled = { "s2s"; "offline" }
log = { info = "$prosody_dir/prosody.log"; error = "$prosody_dir/prosody.err" }
VirtualHost "localhost"
CFG

export ORVANTI_TEST_PROSODY_HOST=localhost
export ORVANTI_TEST_PROSODY_PORT=$prosody_port
export ORVANTI_TEST_PROSODY_USER=alice ORVANTI_TEST_PROSODY_PASSWORD=alice-test-pw
export ORVANTI_TEST_PROSODY_PEER=talimore.xmpp.ryv ORVANTI_TEST_PROSODY_PEER_PASSWORD=peer-test-pw
export ORVANTI_TEST_PROSODY_STRANGER=mallory ORVANTI_TEST_PROSODY_STRANGER_PASSWORD=mallory-test-pw
# Registered without "set --": this file is sourced and must leave the caller's arguments alone.
while read -r prosody_user prosody_password; do
  prosodyctl --config "$prosody_dir/prosody.cfg.lua" register "$prosody_user" localhost "$prosody_password" \
    >>"$prosody_dir/register.log" 2>&1 || { cat "$prosody_dir/register.log" >&2; return 1; }
done <<ACCOUNTS
$ORVANTI_TEST_PROSODY_USER $ORVANTI_TEST_PROSODY_PASSWORD
$ORVANTI_TEST_PROSODY_PEER $ORVANTI_TEST_PROSODY_PEER_PASSWORD
$ORVANTI_TEST_PROSODY_STRANGER $ORVANTI_TEST_PROSODY_STRANGER_PASSWORD
ACCOUNTS
start_bg prosody "$prosody_dir/console.log" prosody --config "$prosody_dir/prosody.cfg.lua" -F
wait_for 20 python3 -c "import socket; socket.create_connection(('127.0.0.1', $prosody_port), 1)" \
  || { echo "test: prosody did not come up" >&2; cat "$prosody_dir/console.log" "$prosody_dir/prosody.err" >&2; return 1; }
