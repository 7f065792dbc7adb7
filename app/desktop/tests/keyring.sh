#!/bin/sh
# Runs the credential-store tests of <test binary> against a real Secret
# Service: gnome-keyring-daemon in a private session bus (dbus-run-session)
# with a fresh home, then once more without any session bus.
# Skips (77) when dbus-run-session, gnome-keyring-daemon or secret-tool is missing.
set -eu
tests=$1
for tool in dbus-run-session gnome-keyring-daemon secret-tool gdbus; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is missing"; exit 77; }
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/home" "$home/run" "$home/empty-run"
chmod 700 "$home/run" "$home/empty-run"
export HOME="$home/home" XDG_DATA_HOME="$home/home/.local/share" XDG_CONFIG_HOME="$home/home/.config"

XDG_RUNTIME_DIR="$home/run" LUMIKO_KEYRING_TEST=session dbus-run-session -- sh -c '
  eval "$(printf test | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"
  exec "$0" --gtest_filter="SecretServiceCredentials.*"' "$tests"

env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$home/empty-run" LUMIKO_KEYRING_TEST=nobus \
  "$tests" --gtest_filter="SecretServiceCredentials.*"
