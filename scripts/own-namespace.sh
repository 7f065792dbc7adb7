#!/bin/sh
# Runs a test in namespaces of its own, so tests run side by side without meeting: a network namespace with only
# loopback up (the Art-Net port, UDP 6454, and the X servers' abstract sockets are its own) and a private /tmp (the
# X servers' lock files and sockets, the test's folders). Needs root (or the right to make namespaces); the build
# checks that once and uses this only where it works.
#   own-namespace.sh <command> [arguments...]
exec unshare --net --mount --propagation private -- sh -c \
  'ip link set lo up && mount -t tmpfs -o mode=1777,size=4g lumiko-test-tmp /tmp && exec "$@"' own-namespace "$@"
