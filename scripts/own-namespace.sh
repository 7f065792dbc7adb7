#!/bin/sh
# Runs a test in namespaces of its own, so tests run side by side without meeting: a network namespace with only
# loopback up (the Art-Net port, UDP 6454, and the X servers' abstract sockets are its own) and a /tmp of its own
# (the X servers' lock files and sockets, the test's temporary folders). The folders already in /tmp (a checkout
# or build there, for example) and links to folders stay reachable in it. Needs root (or the right to make
# namespaces); the build checks that once and uses this only where it works.
#   own-namespace.sh <command> [arguments...]
exec unshare --net --mount --propagation private -- sh -c '
  ip link set lo up || exit 1
  hold=$(mktemp -d /dev/shm/lumiko-own-namespace-XXXXXX 2>/dev/null) || exec "$@"
  mount --bind /tmp "$hold" || { rmdir "$hold"; exec "$@"; }
  mount -t tmpfs -o mode=1777,size=4g lumiko-test-tmp /tmp
  for entry in "$hold"/* "$hold"/.[!.]*; do
    [ -d "$entry" ] || continue
    name=${entry##*/}
    case $name in .X11-unix | .ICE-unix | .XIM-unix | .font-unix | .Test-unix) continue ;; esac
    if [ -L "$entry" ]; then
      ln -s "$(readlink "$entry")" "/tmp/$name"
    else
      mkdir "/tmp/$name" && mount --bind "$entry" "/tmp/$name"
    fi
  done
  umount "$hold" && rmdir "$hold"
  exec "$@"' own-namespace "$@"
