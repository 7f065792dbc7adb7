# What the shell tests that start the program share (sourced).

# Factor on the bounds below, the same the build puts on the end-to-end tests' time-outs: a small or busy machine
# runs these tests several times slower.
timeout_scale=${LUMIKO_E2E_TIMEOUT_SCALE:-1}

# start_x_server <screen, as WxHxD> <variable>: starts Xvfb on a display no other server holds, puts its process id
# in the variable and returns once the server takes connections (it writes its display's number to -displayfd only
# then), with DISPLAY set to it. Fails if the server ends first. The server never resets (Xvfb resets once its last
# client has gone and drops a client that connected meanwhile: a program started as another ended could not open the
# display) and repeats no key (a key whose release a busy machine held back past the repeat delay was typed twice).
start_x_server() {
  local ready display=""
  ready=$(mktemp -u) && mkfifo -m 600 "$ready" || return 1
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset -r 3>"$ready" >/dev/null 2>&1 &
  printf -v "$2" %s "$!"
  read -r display <"$ready"
  rm -f "$ready"
  [ -n "$display" ] || return 1
  export DISPLAY=:$display
}

# wait_until <seconds> <command…>: runs the command every tenth of a second until it succeeds; fails once it has
# tried for the seconds given (times the factor above). A bound for hangs, never a measure of the work.
wait_until() {
  local tries=$(( $1 * 10 * timeout_scale )) i
  shift
  for ((i = 0; i < tries; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# keep_screen: under X, keeps a picture of the whole screen as the failure left it, where the end-to-end tests keep
# what a failure left ($LUMIKO_TEST_LOGS/e2e/shell/<script>/, beside e2e/lib.mjs' folders), and says where. Each
# script's fail calls it first, while the program's windows are still on the screen.
keep_screen() {
  [ -n "${DISPLAY:-}" ] && [ -n "${LUMIKO_TEST_LOGS:-}" ] && command -v import >/dev/null || return 0
  local folder
  folder=$LUMIKO_TEST_LOGS/e2e/shell/$(basename "$0" .sh)
  mkdir -p "$folder" && import -window root "$folder/screen-at-failure.png" && echo "what the failure left: $folder"
}
