# Shared helpers of the peer tests: skip rules and a pair of network
# namespaces joined by a veth pair, so nothing leaves the test's own network.
# shellcheck shell=bash

skip() { echo "SKIP: $*"; exit 77; }

# Factor on the waits below and the probe's time-outs (the build's end-to-end factor): a busy machine runs these
# tests several times slower, and a bound only ends a hang.
timeout_scale=${LUMIKO_E2E_TIMEOUT_SCALE:-1}

require_root_and() {
    [ "$(id -u)" = 0 ] || skip "needs root (network namespaces)"
    for tool in ip "$@"; do
        command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
    done
}

# A part of a pair's names that no other test's pair has: the names live in the
# machine's one /run/netns, and $$ repeats across tests that run in PID
# namespaces of their own (two test runs side by side). Eight hex digits keep
# the veth names within the kernel's 15 characters.
pair_id() { od -An -N4 -tx4 /dev/urandom | tr -d ' \n'; }

# make_pair <suffix> <third octet>: namespaces lkn-n<suffix> (10.231.<o>.1) and
# lkn-p<suffix> (10.231.<o>.2), both with loopback up.
make_pair() {
    NODE_NS="lkn-n$1"
    PEER_NS="lkn-p$1"
    NODE_IP="10.231.$2.1"
    PEER_IP="10.231.$2.2"
    ip netns add "$NODE_NS" || return 1
    ip netns add "$PEER_NS" || return 1
    ip link add "lkn-a$1" type veth peer name "lkn-b$1" || return 1
    ip link set "lkn-a$1" netns "$NODE_NS"
    ip link set "lkn-b$1" netns "$PEER_NS"
    ip -n "$NODE_NS" addr add "$NODE_IP/24" brd + dev "lkn-a$1"
    ip -n "$PEER_NS" addr add "$PEER_IP/24" brd + dev "lkn-b$1"
    for ns in "$NODE_NS" "$PEER_NS"; do
        ip -n "$ns" link set lo up
    done
    ip -n "$NODE_NS" link set "lkn-a$1" up
    ip -n "$PEER_NS" link set "lkn-b$1" up
}

drop_pair() {
    # Whatever still runs in the pair ends first (an olad that OLA's tools
    # start when they find none would otherwise live on).
    local ns pids
    for ns in "${NODE_NS:-}" "${PEER_NS:-}"; do
        [ -n "$ns" ] || continue
        pids=$(ip netns pids "$ns" 2>/dev/null)
        [ -n "$pids" ] && kill -9 $pids 2>/dev/null
    done
    [ -n "${NODE_NS:-}" ] && ip netns del "$NODE_NS" 2>/dev/null
    [ -n "${PEER_NS:-}" ] && ip netns del "$PEER_NS" 2>/dev/null
    return 0
}

# start_capture <namespace> <interface> <file> <pid variable>: tshark captures
# the Art-Net port on that interface into the file, its process id in the
# variable; returns once the capture has begun (the file has its header), or
# exits with tshark's messages after ten seconds (times the factor).
start_capture() {
    ip netns exec "$1" tshark -Q -i "$2" -f "udp port 6454" -w "$3" 2> "$3.log" &
    printf -v "$4" %s "$!"
    for _ in $(seq $(( 100 * timeout_scale ))); do
        [ -s "$3" ] && return 0
        sleep 0.1
    done
    cat "$3.log"; echo "tshark did not start capturing"; exit 1
}

# wait_captured <file> <display filter>: reads the capture, written as packets
# come, until a packet matches; fails after ten seconds (times the factor)
# without one.
wait_captured() {
    for _ in $(seq $(( 100 * timeout_scale ))); do
        [ -n "$(tshark -r "$1" -Y "$2" 2>/dev/null | head -1)" ] && return 0
        sleep 0.1
    done
    return 1
}
