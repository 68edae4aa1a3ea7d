#!/bin/sh
# Runs a test binary in a private D-Bus session bus, so that desktop-notification tests talk to their own fake
# server and never to the user's desktop. Usage: run-in-session-bus.sh TEST_BINARY GTEST_FILTER
# Without dbus-run-session the binary runs as it is, and those tests skip.
set -u
binary=$1
filter=$2
unset DBUS_SESSION_BUS_ADDRESS QL_PRIVATE_SESSION_BUS DISPLAY WAYLAND_DISPLAY
if ! command -v dbus-run-session >/dev/null 2>&1; then
  echo "run-in-session-bus: dbus-run-session is missing"
  exec "$binary" --gtest_filter="$filter"
fi
QL_PRIVATE_SESSION_BUS=1 exec dbus-run-session -- "$binary" --gtest_filter="$filter"
