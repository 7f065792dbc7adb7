#!/usr/bin/env bash
# Starts the real program under Xvfb with a fresh home, waits until the main
# window's page has loaded and talks to the back end, checks that the window
# shows something and its top bar names the show, that a second start hands
# over (bringing the main window back with the focus) and ends, and that the
# program ends cleanly on SIGTERM, finishing the recording that runs then. With
# a second argument, the screenshot of the main window's stage is kept in that
# folder.
set -u
program=${1:?usage: smoke.sh <lumiko binary> [screenshot folder]}
shots=${2:-}
command -v Xvfb >/dev/null || { echo "Xvfb missing: skipped"; exit 77; }

here=$(cd "$(dirname "$0")" && pwd)
e2e=$(cd "$here/../../e2e" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
work=$(mktemp -d)
pids=()
app=""
# The program runs under the end-to-end tests' session runner (e2e/session.mjs): ending it waits until no process
# of its session is left, and only then is the home removed.
cleanup() {
  [ -n "$app" ] && kill -TERM "$app" 2>/dev/null && wait "$app"
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS

fail() { echo "FAIL: $*"; keep_screen; echo "--- program output"; cat "$work/out.log" 2>/dev/null; exit 1; }

xpid=""
start_x_server 1600x1000x24 xpid || fail "no X server"
pids+=("$xpid")

LUMIKO_LOOPBACK_HOST=0 LUMIKO_LOOPBACK_HOST_FILE=$work/host.json node "$e2e/session.mjs" "$program" >"$work/out.log" 2>&1 &
app=$!

wait_until 30 test -s "$work/host.json" || fail "no loopback host file"
origin=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["origin"])' "$work/host.json")
token=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["token"])' "$work/host.json")

# The main window's page subscribes to the status at start: its session shows it loaded.
sessions=""
subscribed() {
  kill -0 "$app" 2>/dev/null || fail "the program ended early"
  sessions=$(curl -s -H "Cookie: lumiko-token=$token" "$origin/__test/sessions")
  echo "$sessions" | python3 -c '
import json, sys
s = json.load(sys.stdin)
sys.exit(0 if any(x["source"] == "webview:main" and "lumiko://status" in x["listening"] for x in s) else 1)' 2>/dev/null
}
wait_until 60 subscribed || fail "the main window's page never reached the back end: $sessions"
echo "ok: the main window's page loaded and subscribed"

# What the page draws, read from the page: the top bar names the active show.
page_text() {
  curl -s -H "Cookie: lumiko-token=$token" -H "Content-Type: application/json" \
    --data "{\"window\":\"main\",\"selector\":\"$1\"}" "$origin/__test/page-text"
}
show_name=""
names_the_show() {
  show_name=$(page_text ".topbar .shows-button .shows-title")
  [ "$show_name" = '"My venue"' ]
}
wait_until 10 names_the_show || fail "the top bar does not name the show: $show_name"
echo "ok: the top bar names the show $show_name"

# The stage carries its tool bar with its buttons.
tools=""
shows_tools() {
  tools=$(page_text '.stage-tools .tool-group button')
  [ -n "$tools" ] && [ "$tools" != "null" ]
}
wait_until 10 shows_tools || fail "the stage shows no tool bar: $tools"
echo "ok: the stage shows its tool bar"

# Data folder and web storage exist under the XDG data folder.
[ -d "$XDG_DATA_HOME/app.lumiko/webview" ] || fail "no web data folder under $XDG_DATA_HOME/app.lumiko"

# The window shows something, and its stage draws the room: a screenshot of the screen is not one flat
# colour, and the middle of the window (the stage's back wall and drape, wherever the window stands on
# the 1600 × 1000 screen) holds the many shades of a lit, textured room rather than a flat or failed canvas.
if command -v import >/dev/null && command -v convert >/dev/null; then
  stage_colours=0
  for i in $(seq 1 $(( 20 * timeout_scale ))); do
    sleep 1
    import -display "$DISPLAY" -window root "$work/shot.png" 2>/dev/null || fail "no screenshot"
    stage_colours=$(convert "$work/shot.png" -crop 400x200+440+260 +repage -format "%k" info:)
    [ "${stage_colours:-0}" -gt 40 ] && break
  done
  if [ -n "$shots" ]; then mkdir -p "$shots" && cp "$work/shot.png" "$shots/webkit-main-window.png"; fi
  colours=$(convert "$work/shot.png" -format "%k" info:)
  [ "${colours:-1}" -gt 2 ] || fail "the screen is blank ($colours colours)"
  echo "ok: screenshot has $colours colours"
  [ "${stage_colours:-0}" -gt 40 ] || fail "the stage canvas looks blank ($stage_colours colours in the middle of the window)"
  echo "ok: the stage shows the room ($stage_colours colours in the middle of the window)"
fi

invoke() {
  curl -s -H "Cookie: lumiko-token=$token" -H "Lumiko-Page: smoke" -H "Lumiko-Window: main" \
    -H "Lumiko-Command: $1" -H "Content-Type: application/json" --data "$2" "$origin/__ipc/invoke"
}

# Take the main window off the screen (there is no window manager to minimise it), so the hand-over
# has something to bring back.
main_window=""
if command -v xdotool >/dev/null && command -v xwininfo >/dev/null; then
  main_window=$(xdotool search --onlyvisible --name '^lumiko$' | head -1)
  [ -n "$main_window" ] || fail "no main window on the screen"
  xdotool windowunmap --sync "$main_window" || fail "could not take the main window off the screen"
  xwininfo -id "$main_window" | grep -q "Map State: IsUnMapped" || fail "the main window is still on the screen"
fi

# A second start hands over to the running one and ends at once.
start=$(date +%s)
timeout $(( 20 * timeout_scale )) node "$e2e/session.mjs" "$program" >"$work/second.log" 2>&1
code=$?
[ "$code" -eq 0 ] || fail "second start ended with $code: $(cat "$work/second.log")"
kill -0 "$app" 2>/dev/null || fail "the first instance ended after the second start"
echo "ok: second start handed over in $(( $(date +%s) - start )) s"

# The hand-over shows the main window again, with the focus, and its page shows the stage.
if [ -n "$main_window" ]; then
  shown() { xwininfo -id "$main_window" | grep -q "Map State: IsViewable" && [ "$(xdotool getwindowfocus)" = "$main_window" ]; }
  wait_until 5 shown || fail "the hand-over did not bring back the main window with the focus ($(xwininfo -id "$main_window" | grep 'Map State'), focus on $(xdotool getwindowfocus))"
  echo "ok: the hand-over brought back the main window with the focus"
fi
visible=$(invoke get_stage_visible '{}')
[ "$visible" = "true" ] || fail "the main window does not show the stage after the hand-over: $visible"

# A recording runs while the program gets SIGTERM: the exit finishes it, with
# its summary side file, and it reads back with the frames that were sent.
started=$(invoke start_recording '{"name":"Smoke take","created":"2026-01-01T00:00:00.000Z"}')
echo "$started" | grep -q '"recording":{"name":"Smoke take"' || fail "start_recording: $started"
python3 - <<'PY' || fail "could not send ArtDmx"
import socket, struct, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
for i, data in enumerate([bytes([255, 128, 0]), bytes([1, 2, 3, 4])]):
    packet = b"Art-Net\0" + struct.pack("<H", 0x5000) + struct.pack(">H", 14) + bytes([i + 1, 0, 5, 0])
    packet += struct.pack(">H", len(data)) + data
    s.sendto(packet, ("127.0.0.1", 6454))
    time.sleep(0.05)
PY
two_frames() { invoke get_status '{}' | grep -q '"frames":2'; }
wait_until 10 two_frames || fail "the program did not take the two frames: $(invoke get_status '{}')"

# SIGTERM ends the program with code 0, and no process of its session is left (the session runner names any it
# had to kill and ends with 70).
kill -TERM "$app"
wait "$app"
code=$?
app=""
[ "$code" -eq 0 ] || fail "exit code $code after SIGTERM"
echo "ok: ended cleanly"

take=$(find "$HOME" "$XDG_CONFIG_HOME" -name 'Smoke take.lumikorec' 2>/dev/null | head -1)
[ -n "$take" ] || fail "no recording file after the exit"
[ -s "$take.json" ] || fail "no summary side file after the exit"
python3 - "$take" <<'PY' || fail "the recording does not read back as sent"
import json, struct, sys
raw = open(sys.argv[1], "rb").read()
assert raw[:8] == b"LUMIKO\0\0", "magic"
meta_len = struct.unpack_from("<I", raw, 10)[0]
meta = json.loads(raw[14:14 + meta_len])
assert meta["name"] == "Smoke take" and meta["source"] == "live", meta
at, frames = 14 + meta_len, []
while at + 8 <= len(raw):
    t, port, n = struct.unpack_from("<IHH", raw, at)
    frames.append((t, port, list(raw[at + 8:at + 8 + n])))
    at += 8 + n
assert [f[2] for f in frames[:2]] == [[255, 128, 0], [1, 2, 3, 4]], frames
assert all(f[1] == 5 for f in frames), frames
summary = json.load(open(sys.argv[1] + ".json"))
assert summary["frames"] == len(frames) and summary["portAddresses"] == [5], summary
assert summary["durationMs"] == frames[-1][0], summary
PY
echo "ok: the recording running at SIGTERM was finished and reads back"
