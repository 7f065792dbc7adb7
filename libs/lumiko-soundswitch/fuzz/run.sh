#!/usr/bin/env bash
# Runs SoundSwitch fuzz targets for a bounded time.
#   run.sh <build-dir> <seconds per target> [target ...]
# Without targets it runs venues_file, utf16_string, autoloop_index,
# autoloop_file, autoloop_model, autoloop_build, autoloop_index_update and
# look_placement.
# The corpus lives in a temporary folder: the real sample projects beside the
# repository (when present) and a few hand-made seeds. Nothing is written into
# the repository or the sample folder.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 <build-dir> <seconds> [target ...]" >&2
  exit 2
fi
build_dir=$1
seconds=$2
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(venues_file utf16_string autoloop_index autoloop_file autoloop_model autoloop_build
  autoloop_index_update look_placement)
here=$(cd "$(dirname "$0")" && pwd)
samples=${LUMIKO_SHARED_DATA:-$here/../../../../shared/data}/soundswitch-samples

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

find_target() {
  find "$build_dir" -type f -name "$1" -perm -u+x | head -n 1
}

# Hand-made seeds: the byte forms the readers look for.
seed() { printf "$2" > "$1"; }

venues_corpus=$work/venues_file
mkdir -p "$venues_corpus"
if [ -d "$samples" ]; then
  n=0
  for f in "$samples"/*/SoundSwitchVenues.bin; do
    [ -f "$f" ] || continue
    n=$((n + 1))
    cp "$f" "$venues_corpus/real-$n.bin"
  done
  echo "seeded $n real venues files from $samples"
else
  echo "no sample projects at $samples; using hand-made seeds only"
fi
# A venue record: 4, id, 1, "Club", 15, 2, 1.
seed "$venues_corpus/venue" '\x04\x00\x00\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x01\x00\x00\x00\x05\x00\x00\x00C\x00l\x00u\x00b\x00\x00\x00\x0f\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00'
# An empty list as SoundSwitch writes it, and a slot record.
seed "$venues_corpus/empty-list" '\x02\x00\x00\x00\xff\xff\xff\xff\x00\x00\x00\x00\x00\x00'
seed "$venues_corpus/slot" '\x05\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'

# Autoloop index files and autoloop files: the real ones of one snapshot
# (the autoloops are the same in both), and a file without sections.
index_corpus=$work/autoloop_index
autoloop_corpus=$work/autoloop_file
mkdir -p "$index_corpus" "$autoloop_corpus"
if [ -d "$samples/c05e3be" ]; then
  for f in "$samples"/*/SoundSwitchAutoLoops*.bin; do
    [ -f "$f" ] && cp "$f" "$index_corpus/$(basename "$(dirname "$f")")-$(basename "$f")"
  done
  cp "$samples"/c05e3be/SSAutoLoop*.ssfile "$autoloop_corpus/"
fi
seed "$autoloop_corpus/no-sections" '\xaa\xaa\x09\x55\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x0c\x00\x00\x00\x00\x00\x00\x00'

# The autoloop writer's targets: the index update on the real index files;
# models and build requests come from any bytes (the build reads the real
# venues file and slot files itself, through LUMIKO_FUZZ_SAMPLES).
mkdir -p "$work/autoloop_index_update" "$work/autoloop_model" "$work/autoloop_build"
cp "$index_corpus"/* "$work/autoloop_index_update/" 2>/dev/null || true
seed "$work/autoloop_model/some" '\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10'
seed "$work/autoloop_build/some" '\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10'
[ -d "$samples" ] && export LUMIKO_FUZZ_SAMPLES=$samples

# Look placements: a seed for the sends, then a venues file; the real ones
# with the grafted slot table and synthetic ones, from placement_fuzz_seeds.
placement_corpus=$work/look_placement
mkdir -p "$placement_corpus"
seeds_tool=$(find_target placement_fuzz_seeds)
if [ -n "$seeds_tool" ]; then
  if [ -d "$samples" ]; then "$seeds_tool" "$placement_corpus" "$samples"; else "$seeds_tool" "$placement_corpus"; fi
fi

strings_corpus=$work/utf16_string
mkdir -p "$strings_corpus"
seed "$strings_corpus/empty" '\x01\x00\x00\x00\x00\x00'
seed "$strings_corpus/abc" '\x04\x00\x00\x00a\x00b\x00c\x00\x00\x00'
seed "$strings_corpus/pair" '\x03\x00\x00\x00\x3d\xd8\x00\xde\x00\x00'
seed "$strings_corpus/header" '\xaa\xaa\x09\x55\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00'
seed "$strings_corpus/guid" '{00112233-4455-6677-8899-AABBCCDDEEFF}'

status=0
for target in "${targets[@]}"; do
  binary=$(find_target "fuzz_$target")
  if [ -z "$binary" ]; then
    echo "fuzz_$target is not built in $build_dir" >&2
    status=1
    continue
  fi
  echo "== fuzz_$target for ${seconds}s"
  mkdir -p "$work/artifacts-$target"
  if ! "$binary" "$work/$target" -max_total_time="$seconds" -timeout=300 -rss_limit_mb=2048 -max_len=262144 \
      -print_final_stats=1 -artifact_prefix="$work/artifacts-$target/"; then
    echo "fuzz_$target found a problem; inputs:" >&2
    for a in "$work/artifacts-$target"/*; do
      [ -f "$a" ] && { echo "$a" >&2; base64 "$a" >&2; }
    done
    status=1
  fi
done
exit $status
