#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test:
# C++ unit tests (also under AddressSanitizer and UBSan), the bridge in WebKit
# and in Chromium, the program's smoke test under Xvfb, the real-peer tests
# (OLA, tshark), short fuzzing runs, the UI's type check and unit tests.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$here/scripts/setup.sh" test
export LUMIKO_SHARED_DATA=${LUMIKO_SHARED_DATA:-$(cd "$here/.." && pwd)/shared/data}

echo "== web UI: type check and unit tests"
(cd "$here/app" && npx tsc --noEmit -p . && npx vitest run)

echo "== C++: build and test"
cmake -S "$here" -B "$here/build/ci" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIKO_WERROR=ON \
  -DLUMIKO_SHARED_DATA="$LUMIKO_SHARED_DATA" >/dev/null
cmake --build "$here/build/ci" -j "$jobs"
ctest --test-dir "$here/build/ci" -j "$jobs" --output-on-failure --timeout 300

echo "== C++: unit tests under AddressSanitizer and UBSan"
cmake -S "$here" -B "$here/build/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMIKO_SANITIZE=ON -DLUMIKO_DESKTOP=OFF \
  -DLUMIKO_SHARED_DATA="$LUMIKO_SHARED_DATA" >/dev/null
cmake --build "$here/build/asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$here/build/asan" -j "$jobs" --output-on-failure -LE peer --timeout 300

echo "== fuzzing (bounded runs)"
CC=clang-19 CXX=clang++-19 cmake -S "$here" -B "$here/build/fuzz" -G Ninja -DLUMIKO_FUZZ=ON -DLUMIKO_DESKTOP=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build/fuzz" -j "$jobs" --target fuzz_venues_file fuzz_utf16_string fuzz_artnet_packet \
  fuzz_recording_file fuzz_bridge_commands fuzz_gdtf_archive fuzz_autoloop_index fuzz_autoloop_file \
  fuzz_look_placement placement_fuzz_seeds
# Together under 5 minutes: 40 + 40 + 20 + 20 + 30 + 30 + 40 + 30 + 30 seconds.
LUMIKO_SHARED_DATA="$LUMIKO_SHARED_DATA" "$here/libs/lumiko-soundswitch/fuzz/run.sh" "$here/build/fuzz" 40 \
  venues_file utf16_string
LUMIKO_SHARED_DATA="$LUMIKO_SHARED_DATA" "$here/libs/lumiko-soundswitch/fuzz/run.sh" "$here/build/fuzz" 20 \
  autoloop_index autoloop_file
LUMIKO_SHARED_DATA="$LUMIKO_SHARED_DATA" "$here/libs/lumiko-soundswitch/fuzz/run.sh" "$here/build/fuzz" 30 look_placement
mkdir -p "$here/build/fuzz/corpus-artnet"
"$here/build/fuzz/libs/lumiko-core/fuzz_artnet_packet" -max_total_time=30 -rss_limit_mb=2048 "$here/build/fuzz/corpus-artnet"
# Recording files: seeded with the files the recording unit tests write.
LUMIKO_FUZZ_SEEDS="$here/build/fuzz/corpus-recording" "$here/build/ci/libs/lumiko-core/lumiko_core_tests" \
  --gtest_filter='RecordingFile.*:Recordings.*' >/dev/null
"$here/build/fuzz/libs/lumiko-core/fuzz_recording_file" -max_total_time=30 -timeout=10 -rss_limit_mb=2048 \
  "$here/build/fuzz/corpus-recording"
mkdir -p "$here/build/fuzz/corpus-bridge"
"$here/build/fuzz/app/desktop/fuzz_bridge_commands" -max_total_time=40 -timeout=20 -rss_limit_mb=2048 -max_len=4096 \
  "$here/build/fuzz/corpus-bridge"

# GDTF archives: seeded with the smaller real GDTF files when they are there.
mkdir -p "$here/build/fuzz/corpus-gdtf"
if [ -d "$LUMIKO_SHARED_DATA/gdtf-samples" ]; then
  find "$LUMIKO_SHARED_DATA/gdtf-samples" -name '*.gdtf' -size -256k -exec cp {} "$here/build/fuzz/corpus-gdtf/" \;
fi
"$here/build/fuzz/libs/lumiko-core/fuzz_gdtf_archive" -max_total_time=30 -timeout=10 -rss_limit_mb=2048 \
  -max_len=262144 "$here/build/fuzz/corpus-gdtf"

echo "all tests passed"
