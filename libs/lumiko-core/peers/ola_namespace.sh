# Shared set-up of the scripts that run OLA's olad as an Art-Net peer: a work
# folder, the namespace pair, an olad config folder with only the Art-Net
# plugin on, olad started as nobody in the peer namespace, port patching and
# the clean-up on exit.
# shellcheck shell=bash

# shellcheck source=netns_lib.sh
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/netns_lib.sh"

work=""
olad_pid=""
ola_stop_vars=()

# ola_cleanup: stops the processes named by ola_setup (in that order), then
# olad, drops the namespaces and removes the work folder.
ola_cleanup() {
    local name pid
    for name in "${ola_stop_vars[@]}"; do
        pid=${!name:-}
        [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    [ -n "$olad_pid" ] && kill "$olad_pid" 2>/dev/null && wait "$olad_pid" 2>/dev/null
    drop_pair
    [ -n "$work" ] && rm -rf "$work"
    return 0
}

# ola_setup <suffix> <third octet> [variable names...]: makes $work (readable
# by nobody), arms the clean-up and creates the namespace pair. The named
# variables hold process ids the script starts; the clean-up stops those still
# set, before olad.
ola_setup() {
    local suffix=$1 octet=$2
    shift 2
    ola_stop_vars=("$@")
    work=$(mktemp -d)
    chmod 755 "$work"
    trap ola_cleanup EXIT
    make_pair "$suffix" "$octet" || { echo "could not create the namespaces"; exit 1; }
}

# ola_config [line...]: writes $work/ola, with every plugin off but Art-Net,
# which binds to $PEER_IP on net 0, subnet 0 and takes the given extra lines.
ola_config() {
    local config="$work/ola" plugin line
    mkdir -p "$config"
    for plugin in dummy dmx4linux e131 espnet ftdidmx gpio karate kinet milinst nanoleaf opendmx \
                  openpixelcontrol osc pathport renard sandnet shownet spi stageprofi uartdmx usbdmx usbserial; do
        echo "enabled = false" > "$config/ola-$plugin.conf"
    done
    {
        echo "enabled = true"
        echo "ip = $PEER_IP"
        echo "net = 0"
        echo "subnet = 0"
        for line in "$@"; do
            echo "$line"
        done
    } > "$config/ola-artnet.conf"
    # olad refuses root; the config folder belongs to nobody.
    chown -R nobody "$config"
}

# as_ola <command...>: runs a command as nobody in the peer namespace.
as_ola() { ip netns exec "$PEER_NS" runuser -u nobody -- "$@"; }

# ola_start: starts olad in the peer namespace as its users run it on a
# machine like this one (no DNS-SD registration: inside the namespace there
# is no service to register with, and olad would retry it without end),
# logging to $work/olad.log; olad_pid is the process started (runuser,
# olad's parent).
ola_start() {
    ip netns exec "$PEER_NS" runuser -u nobody -- olad -c "$work/ola" --no-http --no-register-with-dns-sd -l 2 \
        > "$work/olad.log" 2>&1 &
    olad_pid=$!
}

# ola_patch_ports <count> [-i]: once olad lists its Art-Net device, patches
# ports 0..count-1 of that device to universes 1..count (input ports with
# -i); exits with olad's log if a patch fails. The device's number is read
# from olad's list: another plugin's device may come first.
ola_patch_ports() {
    local count=$1 port device=""
    shift
    for _ in $(seq $(( 150 * timeout_scale ))); do
        device=$(as_ola ola_dev_info 2>/dev/null | sed -n 's/^Device \([0-9]*\): ArtNet.*/\1/p' | head -1)
        [ -n "$device" ] && break
        sleep 0.2
    done
    [ -n "$device" ] || { cat "$work/olad.log"; echo "olad lists no Art-Net device"; exit 1; }
    for ((port = 0; port < count; port++)); do
        if ! as_ola ola_patch -d "$device" -p "$port" "$@" -u $((port + 1)) 2>&1 | tee "$work/patch.log" ||
            grep -q "doesn't exist" "$work/patch.log"; then
            cat "$work/olad.log"; echo "ola_patch failed"; exit 1
        fi
    done
}
