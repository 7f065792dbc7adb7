#!/bin/sh
# Runs a command in a private session bus (dbus-run-session) with an unlocked
# gnome-keyring-daemon whose keyrings live in a fresh, temporary home, so that
# tests of the credential store never touch the user's own keyring. Without
# dbus-run-session, gnome-keyring-daemon or secret-tool the command runs
# without a session bus (tests of the credential store then skip). The command
# sees LUMIKO_TEST_KEYRING=1 when the keyring is there.
#   with_keyring.sh <command> [<argument>…]
set -eu
for tool in dbus-run-session gnome-keyring-daemon secret-tool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    unset DBUS_SESSION_BUS_ADDRESS
    exec "$@"
  fi
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/home" "$home/run"
chmod 700 "$home/run"
export HOME="$home/home" XDG_DATA_HOME="$home/home/.local/share" XDG_CONFIG_HOME="$home/home/.config" \
  XDG_CACHE_HOME="$home/home/.cache" XDG_RUNTIME_DIR="$home/run"
dbus-run-session -- sh -c '
  eval "$(printf test | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"
  LUMIKO_TEST_KEYRING=1 "$@"' with_keyring "$@"
