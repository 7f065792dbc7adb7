#!/bin/bash
# OLA's olad, in a network namespace of its own, sends DMX to the real program
# running under Xvfb in a second namespace, its main window (WebKitGTK)
# showing a show with a Generic moving head and one fixture of each other
# category. Screenshots of the screen before and after DMX changes show the
# beam taking the colour of the DMX (red, then blue) and moving when pan
# changes. The pictures are kept in the screenshot folder.
#   stage_ola.sh <lumiko binary> <screenshot folder>
set -u
program=${1:?usage: stage_ola.sh <lumiko binary> <screenshot folder>}
shots=${2:?usage: stage_ola.sh <lumiko binary> <screenshot folder>}
here=$(cd "$(dirname "$0")" && pwd)
e2e=$(cd "$here/../../e2e" && pwd)
# shellcheck source=../../../libs/lumiko-core/peers/ola_namespace.sh
. "$here/../../../libs/lumiko-core/peers/ola_namespace.sh"
# shellcheck source=lib.sh
. "$here/lib.sh"
require_root_and olad ola_patch ola_set_dmx runuser Xvfb import convert identify node
[ -x "$program" ] || { echo "no program at $program"; exit 1; }

app_pid=""
xvfb_pid=""
ola_setup "$(pair_id)" $(( $$ % 200 + 20 )) app_pid xvfb_pid
ola_config "output_ports = 2"
mkdir -p "$shots"

fail() {
    echo "FAIL: $*"
    keep_screen
    echo "--- program output"; tail -40 "$work/out.log" 2>/dev/null
    echo "--- olad"; tail -20 "$work/olad.log" 2>/dev/null
    exit 1
}

start_x_server 1600x1000x24 xvfb_pid || fail "no Xvfb"
display=$DISPLAY

# The show, saved through the program itself (on this display, outside the namespaces) in a fresh home.
home=$work/home
DISPLAY=$display node "$e2e/seed-fixture-show.mjs" "$program" "$home" || fail "could not put the show in place"

# The program in the node namespace, on the X server's file socket, with the loopback test host (inside the
# namespace), under which its window draws within the tests' limits (LUMIKO_E2E_FRAME_RATE, LUMIKO_E2E_PIXEL_RATIO).
mkdir -p "$home/run" && chmod 700 "$home/run"
ip netns exec "$NODE_NS" env -u DBUS_SESSION_BUS_ADDRESS DISPLAY="$display" \
    HOME="$home/home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/run" LUMIKO_LOOPBACK_HOST=0 LUMIKO_LOOPBACK_HOST_FILE="$work/host.json" \
    node "$e2e/session.mjs" "$program" > "$work/out.log" 2>&1 &
app_pid=$!

shot() { import -display "$display" -window root "$1" 2>/dev/null || fail "no screenshot"; }

# Wait until the main window draws its stage (a lit, textured room in the middle of the screen).
colours=0
for _ in $(seq 1 $(( 60 * timeout_scale ))); do
    sleep 1
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended early"
    shot "$work/start.png"
    colours=$(convert "$work/start.png" -crop 400x200+600+400 +repage -format "%k" info:)
    [ "${colours:-0}" -gt 40 ] && break
done
[ "${colours:-0}" -gt 40 ] || fail "the main window never drew its stage ($colours colours)"

ola_start
ola_patch_ports 1

# The stage's middle in a picture, as a checksum.
middle() { convert "$1" -crop 400x200+600+400 +repage -format "%#" info:; }

# set_and_shot <name> --until <red|blue|moved|changed|still> <dmx-frame args...>: sends the universe from olad and
# takes pictures (at most 40 s, times the tests' factor) until the beam shows that, however slowly the machine draws;
# "changed": until the stage differs from the last picture taken (the lit stage, where some effects keep moving);
# "still": until it differs from that and holds still (the stage rests once nothing on it changes), the dark picture
# the beams are measured against.
last_shot=$work/start.png
set_and_shot() {
    local name=$1 until data
    [ "$2" = --until ] || fail "set_and_shot $name: no --until"
    until=$3
    shift 3
    data=$(node "$e2e/dmx-frame.mjs" "$@") || fail "no DMX frame"
    as_ola ola_set_dmx -u 1 -d "$data" || fail "ola_set_dmx failed"
    if [ "$until" = changed ] || [ "$until" = still ]; then
        local last before="" now=""
        last=$(middle "$last_shot")
        for _ in $(seq $(( 40 * timeout_scale ))); do
            sleep 1
            shot "$shots/ola-webkit-$name.png"
            now=$(middle "$shots/ola-webkit-$name.png")
            if [ "$now" != "$last" ] && { [ "$until" = changed ] || [ "$now" = "$before" ]; }; then
                last_shot=$shots/ola-webkit-$name.png
                return
            fi
            before=$now
        done
        fail "the stage never $( [ "$until" = still ] && echo "held still" || echo changed ) after $name"
    fi
    local extra=()
    [ "$until" = moved ] && extra=("$shots/ola-webkit-blue.png")
    for _ in $(seq $(( 20 * timeout_scale ))); do
        sleep 2
        shot "$shots/ola-webkit-$name.png"
        node "$e2e/check-beam-shots.mjs" --one "$until" "$shots/ola-webkit-dark.png" "$shots/ola-webkit-$name.png" \
            "${extra[@]}" && break
    done
}

set_and_shot lit --until changed lit
set_and_shot dark --until still dark
set_and_shot red --until red dark red 80
set_and_shot blue --until blue dark blue 80
set_and_shot blue-panned --until moved dark blue 176

node "$e2e/check-beam-shots.mjs" "$shots/ola-webkit-dark.png" "$shots/ola-webkit-red.png" \
    "$shots/ola-webkit-blue.png" "$shots/ola-webkit-blue-panned.png" || fail "the beam did not follow olad's DMX"
grep -q "receive:" "$work/out.log" && echo "note: the node reported receive errors"
# The session runner ends the program and waits until no process of its session is left.
kill -TERM "$app_pid"
wait "$app_pid"
code=$?
app_pid=""
[ "$code" -eq 0 ] || fail "exit code $code after SIGTERM"
echo "PASS: olad's DMX coloured and moved the moving head's beam in the main window"
