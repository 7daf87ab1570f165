#!/bin/sh
# Runs a command in a D-Bus session of its own with an unlocked gnome-keyring
# (Secret Service) and a private HOME and runtime folder, all removed after.
# The daemon is started here, not by the bus: inside scripts/test-env.sh the
# bus has the environment's configuration, which starts none of the
# machine's services.
set -u
scratch="$(mktemp -d /tmp/lodra-keyring.XXXXXX)"
chmod 700 "$scratch"
mkdir -m 700 "$scratch/home" "$scratch/run"
HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" XDG_DATA_HOME="$scratch/home/.local/share" \
XDG_CONFIG_HOME="$scratch/home/.config" \
  dbus-run-session ${LODRA_TEST_BUS_CONFIG:+--config-file="$LODRA_TEST_BUS_CONFIG"} -- sh -c 'printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; "$@"' sh "$@"
status=$?
rm -rf "$scratch"
exit $status
