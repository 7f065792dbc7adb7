#!/bin/sh
# Runs a test in namespaces of its own, so tests run side by side without meeting: a network namespace with only
# loopback up (the Art-Net port, UDP 6454, and the X servers' abstract sockets are its own), a /tmp of its own
# (the X servers' lock files and sockets, the test's temporary folders) and a process list of its own (a stand-in
# SoundSwitch.exe of another test, or of a unit test, never shows in it). The folders already in /tmp (a checkout
# or build there, for example) and links to folders stay reachable in it. Needs root (or the right to make
# namespaces); the build checks that once and uses this only where it works.
#
# The shell is the first process of the namespace: the test runs as its child, the shell reaps whatever the test
# leaves behind while it waits, and once the test ends every process still in the namespace ends with it.
#   own-namespace.sh <command> [arguments...]
exec unshare --net --mount --propagation private --pid --fork --kill-child --mount-proc -- sh -c '
  run() {
    "$@" &
    wait $!
    exit $?
  }
  ip link set lo up || exit 1
  hold=$(mktemp -d /dev/shm/lumiko-own-namespace-XXXXXX 2>/dev/null) || run "$@"
  mount --bind /tmp "$hold" || { rmdir "$hold"; run "$@"; }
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
  run "$@"' own-namespace "$@"
