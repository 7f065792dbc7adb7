#!/bin/bash
# Recording real Art-Net: OLA's olad sends DMX from a namespace of its own to
# the node, which records it; tshark captures the same ArtDmx packets on the
# node's interface. The recording read back holds OLA's universes and bytes
# with plausible times, and the capture, turned into a .capture.jsonl, imports
# into a recording whose frames match the captured packets.
#   ola_record_test.sh <path to lumiko_artnet_probe>
set -u
probe=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=ola_namespace.sh
. "$here/ola_namespace.sh"
require_root_and olad ola_patch ola_set_dmx runuser tshark python3
[ -x "$probe" ] || { echo "no probe at $probe"; exit 1; }

suffix=r$(pair_id)
probe_pid=""
tshark_pid=""
ola_setup "$suffix" $(( $$ % 200 + 21 )) probe_pid tshark_pid
ola_config "output_ports = 4" "always_broadcast = true"

capture="$work/artnet.pcapng"
start_capture "$NODE_NS" "lkn-a$suffix" "$capture" tshark_pid

recording="$work/ola.lumikorec"
probe_seconds=$(( 40 * timeout_scale ))
ip netns exec "$NODE_NS" "$probe" --timeout "$probe_seconds" --linger 1 --record "$recording" \
    --expect 1=255,128,0 --expect 2=1,2,3,4,5,6 --expect 3=0,0,0,0,0,0,0,9 \
    > "$work/status.json" 2> "$work/probe.log" &
probe_pid=$!

ola_start
ola_patch_ports 3
# The first value of universe 1 has left olad before the next one is set.
as_ola ola_set_dmx -u 1 -d 10,20,30
wait_captured "$capture" 'artnet.output && udp contains 0a:14:1e' ||
    { echo "FAIL: olad's first value of universe 1 was not captured"; exit 1; }
as_ola ola_set_dmx -u 1 -d 255,128,0
as_ola ola_set_dmx -u 2 -d 1,2,3,4,5,6
as_ola ola_set_dmx -u 3 -d 0,0,0,0,0,0,0,9

wait "$probe_pid"
rc=$?
probe_pid=""
cat "$work/probe.log"
[ "$rc" = 0 ] || { tail -20 "$work/olad.log"; echo "FAIL: probe ended with $rc"; exit 1; }
wait_captured "$capture" 'artnet.output && udp contains 00:00:00:00:00:00:00:09' ||
    { echo "FAIL: olad's last value of universe 3 was not captured"; exit 1; }
kill "$tshark_pid"; wait "$tshark_pid" 2>/dev/null; tshark_pid=""

# The recording holds what OLA sent.
python3 - "$recording" "$probe_seconds" <<'PY' || { echo "FAIL: the recording does not hold what OLA sent"; exit 1; }
import json, struct, sys
raw = open(sys.argv[1], "rb").read()
assert raw[:8] == b"LUMIKO\0\0"
n = struct.unpack_from("<I", raw, 10)[0]
at, frames = 14 + n, []
while at + 8 <= len(raw):
    t, pa, length = struct.unpack_from("<IHH", raw, at)
    frames.append((t, pa, bytes(raw[at + 8:at + 8 + length])))
    at += 8 + length
assert at == len(raw), "trailing bytes"
last = {}
for t, pa, data in frames:
    last[pa] = data
want = {1: bytes([255, 128, 0]), 2: bytes([1, 2, 3, 4, 5, 6]), 3: bytes([0] * 7 + [9])}
for pa, data in want.items():
    got = last.get(pa)
    assert got is not None and got[:len(data)] == data and not any(got[len(data):]), (pa, got)
assert any(d[:3] == bytes([10, 20, 30]) for t, pa, d in frames if pa == 1), "the first value of universe 1 is missing"
times = [t for t, _, _ in frames]
# no later than the probe's time-out and its second of lingering
assert times == sorted(times) and times[-1] < (int(sys.argv[2]) + 1) * 1000, times
summary = json.load(open(sys.argv[1] + ".json"))
assert summary["durationMs"] == times[-1] and summary["frames"] == len(frames), summary
assert set(want) <= set(summary["portAddresses"]), summary
print(f"recorded {len(frames)} frames on {summary['portAddresses']} over {times[-1]} ms")
PY

# The capture as JSON lines, imported, gives the captured ArtDmx frames.
jsonl="$work/ola.capture.jsonl"
tshark -r "$capture" -T fields -E separator='|' -e frame.time_relative -e udp.payload 2>/dev/null \
  | python3 -c '
import base64, json, sys
for line in sys.stdin:
    rel, payload = line.rstrip("\n").split("|")
    p = bytes.fromhex(payload.replace(":", ""))
    if p[:8] != b"Art-Net\0":
        continue
    opcode = p[8] | p[9] << 8
    t = int(float(rel) * 1000)
    if opcode == 0x5000:
        length = p[16] << 8 | p[17]
        print(json.dumps({"t": t, "op": "ArtDmx", "pa": p[14] | p[15] << 8, "data": base64.b64encode(p[18:18 + length]).decode()}))
    else:
        print(json.dumps([t, "ArtPoll" if opcode == 0x2000 else "ArtPollReply" if opcode == 0x2100 else "Other", None, None]))
' > "$jsonl"
mkdir -p "$work/imported"
"$probe" --import "$jsonl" "$work/imported" > "$work/import.json" || { echo "FAIL: import"; exit 1; }
python3 - "$jsonl" "$work/import.json" <<'PY' || { echo "FAIL: the import does not match the capture"; exit 1; }
import base64, json, struct, sys
expected, last = [], {}
for line in open(sys.argv[1]):
    v = json.loads(line)
    if isinstance(v, list):
        continue
    data = base64.b64decode(v["data"])[:512]
    if last.get(v["pa"]) == data:
        continue
    last[v["pa"]] = data
    expected.append([v["t"], v["pa"], data])
assert expected, "no ArtDmx captured"
base = min(t for t, _, _ in expected)
expected = [(t - base, pa, d) for t, pa, d in expected]
summary = json.load(open(sys.argv[2]))
assert summary["meta"]["name"] == "ola" and summary["meta"]["source"] == "phase0-capture", summary
raw = open(summary["path"], "rb").read()
n = struct.unpack_from("<I", raw, 10)[0]
at, frames = 14 + n, []
while at + 8 <= len(raw):
    t, pa, length = struct.unpack_from("<IHH", raw, at)
    frames.append((t, pa, bytes(raw[at + 8:at + 8 + length])))
    at += 8 + length
assert frames == expected, (frames[:5], expected[:5])
print(f"imported {len(frames)} captured frames")
PY
echo "PASS: olad's DMX recorded, and tshark's capture imported, frame for frame"
