#!/bin/bash
# Runs bench_artnet_ingest beside OLA's olad: olad (Art-Net plugin only, four
# input ports patched to universes 1..4) runs as nobody in a network namespace
# of its own; the benchmark runs in a second namespace joined to it by a veth
# pair and sends every packet of the comparison rows to both. Without root or
# without olad it runs the benchmark alone.
#   bench/artnet_bench.sh <path to bench_artnet_ingest> [benchmark arguments]
set -u
bench=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../libs/lumiko-core/peers/ola_namespace.sh
. "$here/../libs/lumiko-core/peers/ola_namespace.sh"

if [ "$(id -u)" != 0 ] || ! command -v olad >/dev/null || ! command -v ola_patch >/dev/null; then
    echo "olad or root missing: lumiko alone"
    exec "$bench" "$@"
fi

ola_setup "b$(pair_id)" $(( $$ % 200 + 20 ))
ola_config "input_ports = 4" "output_ports = 0"
ola_start
runner=$olad_pid
ola_patch_ports 4 -i
# runuser stays as olad's parent: measure olad itself.
pid=$(cat "/proc/$runner/task/$runner/children" 2>/dev/null | awk '{print $1}')
[ -n "$pid" ] || pid=$runner
echo "olad pid $pid in $PEER_NS ($PEER_IP), input ports 0..3 patched to universes 1..4"
as_ola ola_dev_info 2>/dev/null | grep -i -A5 artnet | head -8

ip netns exec "$NODE_NS" "$bench" --olad-pid "$pid" --olad-ip "$PEER_IP" "$@"
