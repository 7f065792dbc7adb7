#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: the UI's type check, import layers and unit
# tests; the program (RelWithDebInfo) with its shell's unit tests, the bridge in WebKit and in Chromium, the
# end-to-end and shell tests under Xvfb and the real-peer tests (OLA, tshark); the libraries' unit tests once,
# under AddressSanitizer and UBSan (Debug); short bounded fuzzing runs (clang).
#
# Two lanes share the machine: the program's build and its tests in the foreground, the sanitizer and fuzzing
# builds and runs beside them at a lower priority, so they take the time the first lane leaves idle. The second
# lane builds its two configurations side by side from the start; the sanitizer tests and the fuzzing runs each
# start as soon as their own build is done. CTest runs tests side by side (-j with the cores there are), the longest
# end-to-end tests first; the end-to-end tests each count as two processors and run in namespaces of their own (see
# scripts/own-namespace.sh).
#
# The sanitizer build uses clang, like the fuzz build: it compiles these files in less than half of g++'s processor
# time; the program's build (g++, as shipped) runs every test of the program itself.
#
# The builds here carry line tables only (-g1, -gline-tables-only): what sanitizer reports, fault reports and
# stack traces need (functions, files and lines), for less compile time than full debug information. The code they
# generate is the same.
#
# They are unity builds: eight source files of a target compile as one, so the headers they share are parsed once
# (docs/testing.md has the processor time it saves).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
logs=$here/build/test-logs
started=${LUMIKO_TEST_STARTED:-$(date +%s)}
stamp() { echo "[$(( $(date +%s) - started )) s] $*"; }
# The second lane's two builds run side by side and share the cores evenly (their compilers' memory stays that of
# one build of the cores' width).
asan_jobs=$(( (jobs + 1) / 2 ))
fuzz_jobs=$(( jobs - asan_jobs < 1 ? 1 : jobs - asan_jobs ))
# Time-outs are for hangs. With fewer cores each test shares them with more of the other lane's work, so they grow.
if [ "$jobs" -le 2 ]; then timeout_scale=4; elif [ "$jobs" -le 4 ]; then timeout_scale=3; else timeout_scale=2; fi
# The unit tests' bounds tell a hang from a starved test. A test that hangs either spins or waits: each of its
# processes may use at most `unit_cpu_seconds` of processor time (a spinning hang ends there, however little of the
# processor the test gets), and the wall-clock time-out, for one that waits, is far above any starved run (the
# second lane's tests run at a lower priority and may get a small share of a processor while the first lane runs).
# The longest unit test uses about 70 processor-seconds.
unit_cpu_seconds=900
unit_wall_seconds=2700

# The steps of the second lane run where `set -e` does not hold (in conditions), so they return on a failure.
# The second lane's sanitizer half: the libraries' unit tests under the sanitizers.
sanitizer_build() {
  stamp "sanitizers: configure and build"
  CC=clang-19 CXX=clang++-19 cmake -S "$here" -B "$here/build/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
    -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=8 -DLUMIKO_SANITIZE=ON -DLUMIKO_DESKTOP=OFF -DLUMIKO_BENCH=OFF \
    -DLUMIKO_SHARED_DATA="$LUMIKO_SHARED_DATA" >/dev/null || return
  cmake --build "$here/build/asan" -j "$asan_jobs" || return
  stamp "sanitizers: built"
}
sanitizer_tests() {
  stamp "sanitizers: unit tests"
  (ulimit -t "$unit_cpu_seconds" &&
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      exec ctest --test-dir "$here/build/asan" -j "$jobs" --output-on-failure -LE peer --timeout "$unit_wall_seconds")
  stamp "sanitizers: done"
}

# One bounded fuzzing run. An input may take up to five minutes (-timeout=300), which only ends a hang: beside the
# other lane's tests on a busy machine, an input that takes a quarter of a second alone took over ten.
fuzz_run() {
  local fuzz=$here/build/fuzz limits=(-timeout=300 -rss_limit_mb=2048)
  case $1 in
    venues_file | utf16_string) "$here/libs/lumiko-soundswitch/fuzz/run.sh" "$fuzz" 25 "$1" ;;
    autoloop_index | autoloop_file | autoloop_model | autoloop_build | autoloop_index_update)
      "$here/libs/lumiko-soundswitch/fuzz/run.sh" "$fuzz" 15 "$1" ;;
    look_placement) "$here/libs/lumiko-soundswitch/fuzz/run.sh" "$fuzz" 20 "$1" ;;
    artnet_packet) "$fuzz/libs/lumiko-core/fuzz_artnet_packet" -max_total_time=20 "${limits[@]}" "$fuzz/corpus-artnet" ;;
    recording_file)
      # Seeded with the files the recording unit tests write (the sanitizer build's tests).
      LUMIKO_FUZZ_SEEDS="$fuzz/corpus-recording" \
        "$here/build/asan/libs/lumiko-core/lumiko_core_tests" --gtest_filter='RecordingFile.*:Recordings.*' >/dev/null ||
        { echo "seeding the recording corpus failed"; return 1; }
      "$fuzz/libs/lumiko-core/fuzz_recording_file" -max_total_time=20 "${limits[@]}" "$fuzz/corpus-recording" ;;
    bridge_commands)
      "$fuzz/app/desktop/fuzz_bridge_commands" -max_total_time=25 "${limits[@]}" -max_len=4096 \
        "$fuzz/corpus-bridge" ;;
    share_list) "$fuzz/app/desktop/fuzz_share_list" -max_total_time=15 "${limits[@]}" "$fuzz/corpus-share" ;;
    gdtf_archive)
      "$fuzz/libs/lumiko-core/fuzz_gdtf_archive" -max_total_time=20 "${limits[@]}" -max_len=262144 \
        "$fuzz/corpus-gdtf" ;;
  esac
}

fuzz_build() {
  stamp "fuzzing: configure and build"
  CC=clang-19 CXX=clang++-19 cmake -S "$here" -B "$here/build/fuzz" -G Ninja -DLUMIKO_FUZZ=ON -DLUMIKO_DESKTOP=OFF \
    -DLUMIKO_UNIT_TESTS=OFF -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=8 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" >/dev/null || return
  cmake --build "$here/build/fuzz" -j "$fuzz_jobs" --target fuzz_venues_file fuzz_utf16_string fuzz_artnet_packet \
    fuzz_recording_file fuzz_bridge_commands fuzz_gdtf_archive fuzz_autoloop_index fuzz_autoloop_file \
    fuzz_autoloop_model fuzz_autoloop_build fuzz_autoloop_index_update \
    fuzz_look_placement fuzz_share_list placement_fuzz_seeds || return
  stamp "fuzzing: built"
}

# The bounded runs, as soon as the fuzz build is done. Only the recording run needs the sanitizer build (its test
# binary seeds that corpus): it waits for it while the others run, without holding up a place.
fuzz_runs() {
  local fuzz=$here/build/fuzz
  # GDTF archives: seeded with the smaller real GDTF files when they are there.
  mkdir -p "$fuzz/corpus-artnet" "$fuzz/corpus-bridge" "$fuzz/corpus-gdtf" "$fuzz/corpus-share"
  if [ -d "$LUMIKO_SHARED_DATA/gdtf-samples" ]; then
    find "$LUMIKO_SHARED_DATA/gdtf-samples" -name '*.gdtf' -size -256k -exec cp {} "$fuzz/corpus-gdtf/" \;
  fi
  # The bounded runs, side by side, the longest first: 25 + 25 + 25 + 20 + 20 + 20 + 20 + 15 + 15 + 15 + 15 + 15 + 15
  # seconds of fuzzing in all, as many at a time as there are cores (at most six: each may take up to 2 GiB). Short
  # runs find what a change breaks in a parser; a longer search in every CI run found little more for its time.
  local at_once=$(( jobs < 6 ? jobs : 6 )) name failed=0 next i
  local names=(venues_file utf16_string bridge_commands
    look_placement artnet_packet recording_file gdtf_archive
    autoloop_index autoloop_file autoloop_model autoloop_build autoloop_index_update share_list)
  local waiting=("${names[@]}") not_run=()
  local -A pid_of=()
  stamp "fuzzing: ${#names[@]} bounded runs, $at_once at a time"
  while [ "${#waiting[@]}" -gt 0 ]; do
    while [ "$(jobs -rp | wc -l)" -ge "$at_once" ]; do wait -n || true; done
    next=""
    for i in "${!waiting[@]}"; do
      name=${waiting[$i]}
      if [ "$name" = recording_file ] && [ ! -e "$logs/sanitizers-built" ]; then
        if [ -e "$logs/sanitizers-failed" ]; then not_run+=("$name"); unset "waiting[$i]"; fi
        continue
      fi
      next=$name; unset "waiting[$i]"; break
    done
    waiting=("${waiting[@]}")
    if [ -z "$next" ]; then
      # Only the recording run is left, and the sanitizer build is not done yet.
      if [ "${#waiting[@]}" -gt 0 ]; then sleep 1; fi
      continue
    fi
    fuzz_run "$next" >"$logs/fuzz-$next.log" 2>&1 &
    pid_of[$next]=$!
  done
  for name in "${names[@]}"; do
    if [ -z "${pid_of[$name]:-}" ]; then
      echo "fuzz_$name not run: the sanitizer build failed"; failed=1
    elif wait "${pid_of[$name]}"; then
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
  # Two halves side by side from the start, so neither waits for the other's tail: the sanitizer build, then its
  # unit tests; the fuzz build, then the fuzzing runs (the recording run also waits for the sanitizer build).
  rm -f "$logs/sanitizers-built" "$logs/sanitizers-failed"
  {
    if sanitizer_build >"$logs/sanitizer-build.log" 2>&1; then
      touch "$logs/sanitizers-built"
      sanitizer_tests >"$logs/sanitizer-tests.log" 2>&1
    else
      touch "$logs/sanitizers-failed"; exit 1
    fi
  } &
  asan_half=$!
  { fuzz_build >"$logs/fuzz-build.log" 2>&1 && fuzz_runs >"$logs/fuzz-runs.log" 2>&1; } &
  fuzz_half=$!
  lane_failed=0
  wait "$asan_half" || lane_failed=1
  wait "$fuzz_half" || lane_failed=1
  for part in sanitizer-build fuzz-build fuzz-runs sanitizer-tests; do
    if [ -e "$logs/$part.log" ]; then cat "$logs/$part.log"; fi
  done
  exit "$lane_failed"
fi

"$here/scripts/setup.sh" test
export LUMIKO_SHARED_DATA=${LUMIKO_SHARED_DATA:-$(cd "$here/.." && pwd)/shared/data}
rm -rf "$logs"
mkdir -p "$logs"

# The second lane starts at once, at a lower priority, in a process group of its own that ends with this script.
LUMIKO_TEST_STARTED=$started setsid nice -n 10 bash "$here/scripts/test.sh" --second-lane >"$logs/second-lane.log" 2>&1 &
second_lane=$!
trap 'kill -- -"$second_lane" 2>/dev/null || true' EXIT

stamp "web UI: type check, import layers and unit tests"
# Vitest's per-test time-out (a minute) bounds hangs; it grows with the same factor as the other tests' time-outs.
(cd "$here/app" && npx tsc --noEmit -p . && npm run -s layers && npx vitest run --testTimeout=$(( 60000 * timeout_scale )))

stamp "program: build"
cmake -S "$here" -B "$here/build/ci" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DLUMIKO_WERROR=ON -DLUMIKO_UNIT_TESTS=OFF \
  -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=8 \
  -DLUMIKO_E2E_TIMEOUT_SCALE="$timeout_scale" -DLUMIKO_SHARED_DATA="$LUMIKO_SHARED_DATA" >/dev/null
cmake --build "$here/build/ci" -j "$jobs"
stamp "program: shell unit tests, end-to-end, shell and real-peer tests"
# CTest's slots: an end-to-end test counts as two. Alone it keeps one to two cores busy (its programs' and browsers'
# starts and page loads), and the second lane's builds and runs take what the tests leave; at least two of them run side
# by side, since on two cores one at a time left the processor idle while a test waited for its program or browser.
ctest_jobs=$(( jobs < 4 ? 4 : jobs ))
ctest_status=0
# The end-to-end tests carry their own (scaled) time-outs; the shell's unit tests take the bounds above.
(ulimit -t "$unit_cpu_seconds" && exec ctest --test-dir "$here/build/ci" -j "$ctest_jobs" --output-on-failure \
  --timeout "$unit_wall_seconds") || ctest_status=$?
stamp "program: tests done"

lane_status=0
wait "$second_lane" || lane_status=$?
echo "== sanitizer and fuzzing lane"
cat "$logs/second-lane.log"
stamp "all lanes done"
if [ "$ctest_status" != 0 ] || [ "$lane_status" != 0 ]; then
  echo "tests failed (program: $ctest_status, sanitizers and fuzzing: $lane_status)"
  # Each failing end-to-end test left its pages' screenshots, its last bridge answers, its programs' output and
  # pictures of its screen.
  if [ -d "$logs/e2e" ]; then echo "what the failing end-to-end tests left: $(find "$logs/e2e" -mindepth 2 -maxdepth 2 -type d)"; fi
  exit 1
fi
# The processor time of the whole run (this script and everything it waited for), to compare machines by.
times >"$logs/processor-time"
echo "processor time (user, system): $(tail -1 "$logs/processor-time")"
echo "all tests passed"
