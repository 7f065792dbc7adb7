#!/bin/bash
# OLA's olad, as an Art-Net controller in a namespace of its own, sends DMX on
# three universes to the node running in a second namespace; the node must
# hear olad's poll, answer it, and deliver every universe with its bytes to a
# DMX subscriber and to the status record.
#   ola_test.sh <path to lumiko_artnet_probe>
set -u
probe=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=ola_namespace.sh
. "$here/ola_namespace.sh"
require_root_and olad ola_patch ola_set_dmx runuser jq
[ -x "$probe" ] || { echo "no probe at $probe"; exit 1; }

probe_pid=""
ola_setup "$(pair_id)" $(( $$ % 200 + 20 )) probe_pid
ola_config "output_ports = 4"

# The node first, so olad's first poll already finds it.
ip netns exec "$NODE_NS" "$probe" --timeout $(( 40 * timeout_scale )) \
    --expect 1=255,128,0 --expect 2=1,2,3,4,5,6 --expect 3=0,0,0,0,0,0,0,9 \
    > "$work/status.json" 2> "$work/probe.log" &
probe_pid=$!

ola_start
ola_patch_ports 3
as_ola ola_set_dmx -u 1 -d 255,128,0
as_ola ola_set_dmx -u 2 -d 1,2,3,4,5,6
as_ola ola_set_dmx -u 3 -d 0,0,0,0,0,0,0,9

wait "$probe_pid"
rc=$?
probe_pid=""
cat "$work/probe.log"
if [ "$rc" != 0 ]; then
    echo "probe failed ($rc); status:"; cat "$work/status.json"; tail -20 "$work/olad.log"
    exit 1
fi
status=$(cat "$work/status.json")
fail() { echo "FAIL: $*"; echo "$status" | jq .; exit 1; }
echo "$status" | jq -e '.nodeError == null and .node.running' >/dev/null || fail "node not running"
echo "$status" | jq -e --arg ip "$PEER_IP" '.node.controllers | any(.ip == $ip and .polling)' >/dev/null \
    || fail "olad not listed as a polling controller"
echo "$status" | jq -e '.node.polls >= 1 and .node.repliesSent >= 1' >/dev/null || fail "poll not answered"
echo "$status" | jq -e '[.node.universes[].portAddress] | contains([1,2,3])' >/dev/null || fail "universes missing"
echo "$status" | jq -e --arg ip "$PEER_IP" \
    '[.node.universes[] | select(.portAddress <= 3) | .senders[] | startswith($ip + ":")] | all' >/dev/null \
    || fail "a universe came from somewhere else"
echo "$status" | jq -e '.node.universes[] | select(.portAddress == 3) | .nonZeroChannels == 1' >/dev/null \
    || fail "universe 3 statistics"
echo "PASS: olad's DMX reached the node on universes 1, 2 and 3"
