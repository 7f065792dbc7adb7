#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: the UI's type check and unit tests; the program
# (RelWithDebInfo) with its shell's unit tests, the bridge in WebKit and in Chromium, the end-to-end and shell
# tests under Xvfb and the real-peer tests (OLA, tshark); the libraries' unit tests once, under AddressSanitizer
# and UBSan (Debug); short bounded fuzzing runs (clang).
#
# Two lanes share the machine: the program's build and its tests in the foreground, the sanitizer and fuzzing
# builds and runs beside them at a lower priority, so they take the time the first lane leaves idle. CTest runs
# tests side by side (-j with the cores there are); the end-to-end tests each count as two processors and run in
# namespaces of their own (see scripts/own-namespace.sh), so more of them spread out by themselves.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
logs=$here/build/test-logs
started=${LUMIKO_TEST_STARTED:-$(date +%s)}
stamp() { echo "[$(( $(date +%s) - started )) s] $*"; }

# The second lane: libraries' unit tests under the sanitizers, then the fuzz targets' bounded runs.
sanitizer_lane() {
  stamp "sanitizers: configure and build"
  cmake -S "$here" -B "$here/build/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMIKO_SANITIZE=ON -DLUMIKO_DESKTOP=OFF \
    -DLUMIKO_SHARED_DATA="$LUMIKO_SHARED_DATA" >/dev/null
  cmake --build "$here/build/asan" -j "$jobs"
  stamp "sanitizers: unit tests"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$here/build/asan" -j "$jobs" --output-on-failure -LE peer --timeout 300
  stamp "sanitizers: done"
}

# One bounded fuzzing run.
fuzz_run() {
  local fuzz=$here/build/fuzz
  case $1 in
    venues_file | utf16_string) "$here/libs/lumiko-soundswitch/fuzz/run.sh" "$fuzz" 40 "$1" ;;
    autoloop_index | autoloop_file | autoloop_model | autoloop_build | autoloop_index_update)
      "$here/libs/lumiko-soundswitch/fuzz/run.sh" "$fuzz" 20 "$1" ;;
    look_placement) "$here/libs/lumiko-soundswitch/fuzz/run.sh" "$fuzz" 30 "$1" ;;
    artnet_packet) "$fuzz/libs/lumiko-core/fuzz_artnet_packet" -max_total_time=30 -rss_limit_mb=2048 "$fuzz/corpus-artnet" ;;
    recording_file)
      "$fuzz/libs/lumiko-core/fuzz_recording_file" -max_total_time=30 -timeout=10 -rss_limit_mb=2048 "$fuzz/corpus-recording" ;;
    bridge_commands)
      "$fuzz/app/desktop/fuzz_bridge_commands" -max_total_time=40 -timeout=20 -rss_limit_mb=2048 -max_len=4096 \
        "$fuzz/corpus-bridge" ;;
    gdtf_archive)
      "$fuzz/libs/lumiko-core/fuzz_gdtf_archive" -max_total_time=30 -timeout=10 -rss_limit_mb=2048 -max_len=262144 \
        "$fuzz/corpus-gdtf" ;;
  esac
}

fuzz_lane() {
  stamp "fuzzing: configure and build"
  CC=clang-19 CXX=clang++-19 cmake -S "$here" -B "$here/build/fuzz" -G Ninja -DLUMIKO_FUZZ=ON -DLUMIKO_DESKTOP=OFF \
    -DLUMIKO_UNIT_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$here/build/fuzz" -j "$jobs" --target fuzz_venues_file fuzz_utf16_string fuzz_artnet_packet \
    fuzz_recording_file fuzz_bridge_commands fuzz_gdtf_archive fuzz_autoloop_index fuzz_autoloop_file \
    fuzz_autoloop_model fuzz_autoloop_build fuzz_autoloop_index_update \
    fuzz_look_placement placement_fuzz_seeds
  local fuzz=$here/build/fuzz
  # Recording files: seeded with the files the recording unit tests write (the sanitizer build's tests).
  LUMIKO_FUZZ_SEEDS="$fuzz/corpus-recording" \
    "$here/build/asan/libs/lumiko-core/lumiko_core_tests" --gtest_filter='RecordingFile.*:Recordings.*' >/dev/null
  # GDTF archives: seeded with the smaller real GDTF files when they are there.
  mkdir -p "$fuzz/corpus-artnet" "$fuzz/corpus-bridge" "$fuzz/corpus-gdtf"
  if [ -d "$LUMIKO_SHARED_DATA/gdtf-samples" ]; then
    find "$LUMIKO_SHARED_DATA/gdtf-samples" -name '*.gdtf' -size -256k -exec cp {} "$fuzz/corpus-gdtf/" \;
  fi
  # The bounded runs, side by side: 40 + 40 + 20 + 20 + 20 + 20 + 20 + 30 + 30 + 30 + 40 + 30 seconds of fuzzing in
  # all, as many at a time as there are cores (at most four, for their memory).
  local at_once=$(( jobs < 4 ? jobs : 4 )) name failed=0
  local names=(venues_file utf16_string autoloop_index autoloop_file autoloop_model autoloop_build autoloop_index_update
    look_placement artnet_packet recording_file
    bridge_commands gdtf_archive)
  local -A pid_of=()
  stamp "fuzzing: ${#names[@]} bounded runs, $at_once at a time"
  for name in "${names[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$at_once" ]; do wait -n || true; done
    fuzz_run "$name" >"$logs/fuzz-$name.log" 2>&1 &
    pid_of[$name]=$!
  done
  for name in "${names[@]}"; do
    if wait "${pid_of[$name]}"; then
      echo "fuzz_$name: $(grep -Eo 'Done [0-9]+ runs in [0-9]+ second\(s\)' "$logs/fuzz-$name.log" | tail -1)"
    else
      echo "fuzz_$name failed:"; tail -60 "$logs/fuzz-$name.log"; failed=1
    fi
  done
  stamp "fuzzing: done"
  return "$failed"
}

if [ "${1:-}" = --second-lane ]; then
  # The lane is a session of its own; where the kernel shares the processor out by session (autogroups), its
  # priority is that of the session, so lower that too.
  echo 10 2>/dev/null >/proc/self/autogroup || true
  sanitizer_lane
  fuzz_lane
  exit
fi

"$here/scripts/setup.sh" test
export LUMIKO_SHARED_DATA=${LUMIKO_SHARED_DATA:-$(cd "$here/.." && pwd)/shared/data}
rm -rf "$logs"
mkdir -p "$logs"

# The second lane starts at once, at a lower priority, in a process group of its own that ends with this script.
LUMIKO_TEST_STARTED=$started setsid nice -n 10 bash "$here/scripts/test.sh" --second-lane >"$logs/second-lane.log" 2>&1 &
second_lane=$!
trap 'kill -- -"$second_lane" 2>/dev/null || true' EXIT

stamp "web UI: type check and unit tests"
(cd "$here/app" && npx tsc --noEmit -p . && npx vitest run)

stamp "program: build"
cmake -S "$here" -B "$here/build/ci" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIKO_WERROR=ON \
  -DLUMIKO_UNIT_TESTS=OFF -DLUMIKO_SHARED_DATA="$LUMIKO_SHARED_DATA" >/dev/null
cmake --build "$here/build/ci" -j "$jobs"
stamp "program: shell unit tests, end-to-end, shell and real-peer tests"
ctest_status=0
ctest --test-dir "$here/build/ci" -j "$jobs" --output-on-failure --timeout 300 || ctest_status=$?
stamp "program: tests done"

lane_status=0
wait "$second_lane" || lane_status=$?
echo "== sanitizer and fuzzing lane"
cat "$logs/second-lane.log"
stamp "all lanes done"
if [ "$ctest_status" != 0 ] || [ "$lane_status" != 0 ]; then
  echo "tests failed (program: $ctest_status, sanitizers and fuzzing: $lane_status)"
  exit 1
fi
# The processor time of the whole run (this script and everything it waited for), to compare machines by.
times >"$logs/processor-time"
echo "processor time (user, system): $(tail -1 "$logs/processor-time")"
echo "all tests passed"
