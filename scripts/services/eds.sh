# Sourced by scripts/test-session: Evolution Data Server on the test's private session bus, so
# that the address-book tests read and write a registry of their own. The registry and the
# address-book factory keep their books below $XDG_CONFIG_HOME and $XDG_DATA_HOME, which
# scripts/test points into the private home.
#
# Exports ORVANTI_TEST_EDS=1 once both answer on the bus; without EDS installed it exports
# nothing and the EDS tests skip.

eds_setup() {
  local dir program registry="" factory=""
  # Debian keeps the services directly in /usr/libexec; other systems in a folder of their own.
  for dir in /usr/libexec /usr/libexec/evolution-data-server /usr/lib/evolution-data-server; do
    [ -z "$registry" ] && [ -x "$dir/evolution-source-registry" ] && registry="$dir/evolution-source-registry"
    [ -z "$factory" ] && [ -x "$dir/evolution-addressbook-factory" ] && factory="$dir/evolution-addressbook-factory"
  done
  if [ -z "$registry" ] || [ -z "$factory" ]; then
    echo "test: eds.sh: Evolution Data Server is not installed, no address-book service" >&2
    return 0
  fi
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
  # One after the other: the factory asks for the registry at once, and a registry missing on
  # the bus would be started a second time through D-Bus activation, out of our reach.
  local name log
  for program in "$registry" "$factory"; do
    case $program in
      *registry) name=Sources5 log=eds-registry.log ;;
      *) name=AddressBook10 log=eds-addressbook.log ;;
    esac
    start_bg "$(basename "$program")" "$ORVANTI_TEST_WORK/$log" "$program"
    if ! wait_for 30 dbus-send --session --dest=org.freedesktop.DBus --print-reply /org/freedesktop/DBus \
      org.freedesktop.DBus.GetNameOwner "string:org.gnome.evolution.dataserver.$name"; then
      echo "test: eds.sh: org.gnome.evolution.dataserver.$name did not come up" >&2
      cat "$ORVANTI_TEST_WORK/$log" >&2
      return 1
    fi
  done
  export ORVANTI_TEST_EDS=1
}
eds_setup
