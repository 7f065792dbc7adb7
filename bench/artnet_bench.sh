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
# shellcheck source=../libs/lumiko-core/peers/netns_lib.sh
. "$here/../libs/lumiko-core/peers/netns_lib.sh"

if [ "$(id -u)" != 0 ] || ! command -v olad >/dev/null || ! command -v ola_patch >/dev/null; then
    echo "olad or root missing: lumiko alone"
    exec "$bench" "$@"
fi

suffix=b$$
octet=$(( $$ % 200 + 20 ))
work=$(mktemp -d)
olad_pid=""
cleanup() {
    [ -n "$olad_pid" ] && kill "$olad_pid" 2>/dev/null && wait "$olad_pid" 2>/dev/null
    drop_pair
    rm -rf "$work"
}
trap cleanup EXIT
make_pair "$suffix" "$octet" || { echo "could not create the namespaces"; exit 1; }

config="$work/ola"
mkdir -p "$config"
for plugin in dummy dmx4linux e131 espnet ftdidmx gpio karate kinet milinst nanoleaf opendmx \
              openpixelcontrol osc pathport renard sandnet shownet spi stageprofi uartdmx usbdmx usbserial; do
    echo "enabled = false" > "$config/ola-$plugin.conf"
done
cat > "$config/ola-artnet.conf" <<CONF
enabled = true
ip = $PEER_IP
net = 0
subnet = 0
input_ports = 4
output_ports = 0
CONF
chown -R nobody "$config"
chmod 755 "$work"

ip netns exec "$PEER_NS" runuser -u nobody -- olad -c "$config" --no-http -l 2 > "$work/olad.log" 2>&1 &
runner=$!
olad_pid=$runner
as_ola() { ip netns exec "$PEER_NS" runuser -u nobody -- "$@"; }
for _ in $(seq 50); do
    as_ola ola_patch -d 1 -p 0 -i -u 1 >/dev/null 2>&1 && break
    sleep 0.2
done
for port in 1 2 3; do
    as_ola ola_patch -d 1 -p $port -i -u $((port + 1)) || { cat "$work/olad.log"; echo "ola_patch failed"; exit 1; }
done
# runuser stays as olad's parent: measure olad itself.
pid=$(cat "/proc/$runner/task/$runner/children" 2>/dev/null | awk '{print $1}')
[ -n "$pid" ] || pid=$runner
echo "olad pid $pid in $PEER_NS ($PEER_IP), input ports 0..3 patched to universes 1..4"
as_ola ola_dev_info 2>/dev/null | grep -i -A5 artnet | head -8

ip netns exec "$NODE_NS" "$bench" --olad-pid "$pid" --olad-ip "$PEER_IP" "$@"
