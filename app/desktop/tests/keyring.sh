#!/bin/sh
# Runs the credential-store tests of <test binary> against a real Secret
# Service (gnome-keyring-daemon in a private session bus, with_keyring.sh),
# then once more without any session bus.
# Skips (77) when dbus-run-session, gnome-keyring-daemon, secret-tool or gdbus is missing.
set -eu
tests=$1
here=$(dirname "$0")
for tool in dbus-run-session gnome-keyring-daemon secret-tool gdbus; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is missing"; exit 77; }
done
LUMIKO_KEYRING_TEST=session "$here/with_keyring.sh" "$tests" --gtest_filter="SecretServiceCredentials.*"

empty=$(mktemp -d)
trap 'rm -rf "$empty"' EXIT
chmod 700 "$empty"
env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$empty" LUMIKO_KEYRING_TEST=nobus \
  "$tests" --gtest_filter="SecretServiceCredentials.*"
