#!/bin/bash
# tshark captures the node's ArtPollReply to a poll (inside a namespace of the
# test's own, on its loopback) and decodes it with its Art-Net dissector: no
# malformed or warned field, and the fields the node advertises.
#   tshark_test.sh <path to lumiko_artnet_probe>
set -u
probe=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=netns_lib.sh
. "$here/netns_lib.sh"
require_root_and tshark
[ -x "$probe" ] || { echo "no probe at $probe"; exit 1; }

ns="lkn-t$$"
work=$(mktemp -d)
chmod 755 "$work"
tshark_pid=""
cleanup() {
    [ -n "$tshark_pid" ] && kill "$tshark_pid" 2>/dev/null && wait "$tshark_pid" 2>/dev/null
    ip netns del "$ns" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
ip netns add "$ns" || { echo "could not create the namespace"; exit 1; }
ip -n "$ns" link set lo up

capture="$work/artnet.pcapng"
start_capture "$ns" lo "$capture" tshark_pid

ip netns exec "$ns" "$probe" --poll-self --timeout 1 > "$work/status.json" 2> "$work/probe.log" \
    || { cat "$work/probe.log"; echo "probe failed"; exit 1; }
# stopped once it holds the node's answer (a capture without one fails below, with what it holds)
wait_captured "$capture" artnet.poll_reply
kill "$tshark_pid"; wait "$tshark_pid" 2>/dev/null; tshark_pid=""
decode() { tshark -r "$capture" "$@" 2>/dev/null; }
problems=$(decode -Y '_ws.malformed || _ws.expert.severity >= 0x600000' | wc -l)
replies=$(decode -Y 'artnet.poll_reply' | wc -l)
echo "poll replies captured: $replies, malformed or warned packets: $problems"
[ "$replies" -ge 1 ] || { decode -V | head -80; echo "FAIL: no ArtPollReply captured"; exit 1; }
[ "$problems" = 0 ] || { decode -V -Y '_ws.malformed || _ws.expert' | head -80; echo "FAIL: dissector complaints"; exit 1; }

fields=(ip_address port_nr netswitch subswitch oem status short_name long_name node_report num_ports
        port_types_1 port_types_4 good_output_1 swout_1 swout_2 swout_3 swout_4 style bind_ip_address bind_index status2)
args=()
for f in "${fields[@]}"; do args+=(-e "artnet.poll_reply.$f"); done
first=$(decode -Y 'artnet.poll_reply' -T fields -E separator='|' "${args[@]}" | head -1)
echo "first reply: $first"
expected='127.0.0.1|6454|0x00|0x00|0x00ff|0xd0|lumiko|lumiko 3D visualizer|#0001 [0001] Power On Tests successful|4|0x80|0x80|0x00|0x00|0x01|0x02|0x03|0x00|127.0.0.1|0x01|0x08'
if [ "$first" != "$expected" ]; then
    echo "FAIL: fields differ"
    echo "expected: $expected"
    exit 1
fi
size=$(decode -Y 'artnet.poll_reply' -T fields -e udp.length | head -1)
[ "$size" = 247 ] || { echo "FAIL: UDP length $size, expected 247 (239 bytes of payload)"; exit 1; }
echo "PASS: tshark decodes the node's ArtPollReply"
