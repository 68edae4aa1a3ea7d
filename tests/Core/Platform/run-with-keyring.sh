#!/bin/sh
# Runs a test binary in a private D-Bus session with a throwaway gnome-keyring, unlocked with a throwaway password,
# under a temporary HOME, so that Secret Service tests never touch the user's own keyring.
# Usage: run-with-keyring.sh TEST_BINARY GTEST_FILTER
# Without dbus-run-session or gnome-keyring-daemon the binary runs as it is, and its Secret Service tests skip.
set -u
binary=$1
filter=$2

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ql-keyring-XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
for d in home data config cache state runtime; do mkdir -m 700 "$scratch/$d"; done
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
  XDG_CACHE_HOME="$scratch/cache" XDG_STATE_HOME="$scratch/state" XDG_RUNTIME_DIR="$scratch/runtime"
unset DBUS_SESSION_BUS_ADDRESS QL_PRIVATE_KEYRING DISPLAY WAYLAND_DISPLAY

if ! command -v dbus-run-session >/dev/null 2>&1 || ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
  echo "run-with-keyring: dbus-run-session or gnome-keyring-daemon is missing"
  "$binary" --gtest_filter="$filter"
  exit $?
fi

# An empty password, or a HOME that already has keyrings, would make the daemon prompt for a new login keyring.
dbus-run-session -- sh -c '
  if printf %s throwaway-test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null; then
    export QL_PRIVATE_KEYRING=1
  else
    echo "run-with-keyring: gnome-keyring-daemon did not start"
  fi
  exec "$0" --gtest_filter="$1"
' "$binary" "$filter"

