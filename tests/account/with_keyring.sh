#!/bin/sh
# Runs a command in a D-Bus session of its own with an unlocked gnome-keyring
# (Secret Service) and a private HOME and runtime folder, all removed after.
set -u
scratch="$(mktemp -d /tmp/lodra-keyring.XXXXXX)"
chmod 700 "$scratch"
mkdir -m 700 "$scratch/home" "$scratch/run"
HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" XDG_DATA_HOME="$scratch/home/.local/share" \
XDG_CONFIG_HOME="$scratch/home/.config" \
  dbus-run-session -- sh -c 'printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; "$@"' sh "$@"
status=$?
rm -rf "$scratch"
exit $status
