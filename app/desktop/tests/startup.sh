#!/usr/bin/env bash
# Starts the real program the way a careless user's machine would: a Documents
# folder whose name is not UTF-8, no runtime folder, a second start with an
# argument that is not UTF-8, a second start beside a first instance that
# doesn't answer, and a data folder it cannot use. The program either carries
# on or ends with its one "lumiko: " line (exit code 1 for the refused second
# start, the fault exit code 101 otherwise), never with an abort.
set -u
program=${1:?usage: startup.sh <lumiko binary>}
command -v Xvfb >/dev/null || { echo "Xvfb missing: skipped"; exit 77; }

here=$(cd "$(dirname "$0")" && pwd)
e2e=$(cd "$here/../../e2e" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
work=$(mktemp -d)
pids=()
app=""
# Every start goes through the end-to-end tests' session runner (e2e/session.mjs): ending the program waits until
# no process of its session is left, and only then are the homes removed.
cleanup() {
  [ -n "$app" ] && kill -TERM "$app" 2>/dev/null && wait "$app"
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
unset DBUS_SESSION_BUS_ADDRESS

fail() { echo "FAIL: $*"; keep_screen; for f in "$work"/*/out.log; do echo "--- $f"; cat "$f"; done; exit 1; }

xpid=""
start_x_server 1280x800x24 xpid || fail "no X server"
pids+=("$xpid")

# A home of its own for each case.
home_in() {
  export HOME=$1/home XDG_DATA_HOME=$1/data XDG_CONFIG_HOME=$1/config XDG_CACHE_HOME=$1/cache
  export XDG_RUNTIME_DIR=$1/run
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}

# 1. Documents folder named in Latin-1, runtime folder missing.
one=$work/one
home_in "$one"
documents=$HOME/$'Dokumente-caf\xe9'
mkdir -p "$documents"
printf 'XDG_DOCUMENTS_DIR="%s"\n' "$documents" >"$XDG_CONFIG_HOME/user-dirs.dirs"
export XDG_RUNTIME_DIR=$one/no-such-run
LUMIKO_LOOPBACK_HOST=0 LUMIKO_LOOPBACK_HOST_FILE=$one/host.json node "$e2e/session.mjs" "$program" >"$one/out.log" 2>&1 &
app=$!
up() { [ -s "$one/host.json" ] || ! kill -0 "$app" 2>/dev/null; }
wait_until 30 up; [ -s "$one/host.json" ] || fail "the program did not come up"
origin=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["origin"])' "$one/host.json")
token=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["token"])' "$one/host.json")
status=$(curl -s -X POST -H "Cookie: lumiko-token=$token" -H "lumiko-page: startup-test" \
  -H "lumiko-command: get_status" -H "Content-Type: application/json" --data '{}' "$origin/__ipc/invoke")
echo "$status" | python3 -c '
import json, sys
d = json.load(sys.stdin)["recordingsDir"]
# The folder of recordings of the active show, below the Documents folder.
sys.exit(0 if "/Dokumente-caf\ufffd/lumiko/Recordings/" in d else 1)' ||
  fail "recordingsDir is not the Documents folder with U+FFFD: $status"
echo "ok: a Documents folder that is not UTF-8 reaches the page as U+FFFD"
kill -0 "$app" 2>/dev/null || fail "the program ended after start"
echo "ok: started without a runtime folder"
# (it goes on running through the starts below: each is checked to leave it running)

# (bash's $'…' quoting carries the byte through the runner's command line)
timeout $(( 20 * timeout_scale )) node "$e2e/session.mjs" --sh "$(printf '%q ' "$program" $'caf\xe9')" >"$one/second.log" 2>&1
code=$?
[ "$code" -eq 0 ] || fail "a second start with an argument that is not UTF-8 ended with $code: $(cat "$one/second.log")"
kill -0 "$app" 2>/dev/null || fail "the first instance ended after the second start"
echo "ok: a second start with an argument that is not UTF-8 handed over"

# A first instance that doesn't answer (stopped): a second start says so and ends with 1, not as a fault.
first=$(pgrep -P "$app" | head -n 1)
[ -n "$first" ] || fail "no program below the session runner"
kill -STOP "$first"
timeout $(( 60 * timeout_scale )) node "$e2e/session.mjs" "$program" >"$one/third.log" 2>&1
code=$?
kill -CONT "$first"
[ "$code" -eq 1 ] || fail "a start beside a first instance that doesn't answer ended with $code: $(cat "$one/third.log")"
grep -q '^lumiko: not started: lumiko is already running' "$one/third.log" ||
  fail "the second start did not say why: $(cat "$one/third.log")"
kill -0 "$app" 2>/dev/null || fail "the first instance ended after the refused start"
echo "ok: a start beside a first instance that doesn't answer says so and ends with 1"
kill -TERM "$app"
wait "$app"
code=$?
app=""
[ "$code" -eq 0 ] || fail "exit code $code after SIGTERM"

# 2. index.json is a folder: the start-up cannot go on.
two=$work/two
home_in "$two"
mkdir -p "$XDG_DATA_HOME/app.lumiko/shows/index.json/x"
timeout $(( 60 * timeout_scale )) node "$e2e/session.mjs" "$program" >"$two/out.log" 2>&1
code=$?
[ "$code" -eq 101 ] || fail "index.json as a folder: exit code $code, not 101"
grep -q '^lumiko: Failed to setup app: .*index.json: ' "$two/out.log" || fail "no lumiko line names index.json"
echo "ok: a start-up failure ends with its lumiko line and 101"
