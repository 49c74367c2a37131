#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ and runs each for a while.
# Usage: tools/fuzz.sh [seconds per target, default 60] [name filter, default every target]
#
# Every program named *_fuzz that kst_fuzz_target() (cmake/kst.cmake) built into
# build-fuzz/bin runs with AddressSanitizer and UBSan, starting from its committed seeds (the
# folder named in bin/<name>.seeds) and its own growing corpus in build-fuzz/corpus/<name>/.
# A crash leaves its input in build-fuzz/crashes/<name>/ and makes the script fail: mend the
# fault, then add the input to the target's seeds.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
filter=${2:-}
build=$here/build-fuzz

KST_FUZZ=1 "$here/tools/bootstrap.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKST_FUZZ=ON -DKST_LINE_TABLES=ON \
  -DCMAKE_TOOLCHAIN_FILE="$here/platform/fuzz/i386-linux-clang.cmake" >/dev/null
cmake --build "$build" -j "${KST_JOBS:-3}" --target kst_fuzz_targets

# No leak checker under the emulator; abort on the first fault so the input is kept. A small
# quarantine: under qemu-i386 the 32-bit sanitizer allocator fails its own checks once the
# process grows past a few hundred megabytes.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:quarantine_size_mb=16}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

# Runs one target; its exit code tells whether it found a fault. Its output goes to its log.
run_target() {
  local program=$1 name=$2 seeds=$3 corpus=$4 crashes=$5
  # NOTE: the seeds go as a list of files: the 32-bit fuzzer runtime reads folders without
  # large-file calls, so on file systems with 64-bit inode numbers it finds no file in them. For
  # the same reason the corpus folder is only written, never read back.
  local seed_list
  seed_list=$(find "$seeds" -maxdepth 1 -type f | sort | paste -sd, -)
  # -detect_leaks=0 as the leak checker is off: else libFuzzer runs an input a second time
  # whenever its allocations and frees differ (a cache that grew), to look for a leak.
  "$program" -max_total_time="$seconds" -print_final_stats=1 -detect_leaks=0 -artifact_prefix="$crashes/" \
    ${seed_list:+-seed_inputs="$seed_list"} "$corpus" >"$build/$name.log" 2>&1
}

# The targets run side by side, one per processor (KST_FUZZ_JOBS), each for the full time.
jobs=${KST_FUZZ_JOBS:-$(nproc)}
declare -A running=()  # pid -> target name
failed=()
ran=0
# Waits for one running target and reports it.
collect_one() {
  local pid status=0 name
  wait -n -p pid "${!running[@]}" || status=$?
  name=${running[$pid]}
  unset "running[$pid]"
  if [ "$status" != 0 ]; then
    failed+=("$name")
    echo "fuzz: $name FAILED; input in ${build#"$here"/}/crashes/$name/, log in ${build#"$here"/}/$name.log" >&2
    tail -n 30 "$build/$name.log" >&2
  else
    echo "fuzz: $name done: $(grep -E '^stat::number_of_executed_units' "$build/$name.log" | tr -s ' ')" >&2
  fi
}
for program in "$build"/bin/*_fuzz; do
  [ -x "$program" ] || continue
  name=$(basename "$program")
  if [ -n "$filter" ] && [[ "$name" != *"$filter"* ]]; then continue; fi
  seeds=$(cat "$build/bin/$name.seeds" 2>/dev/null || echo "$here/platform/fuzz/seeds/$name")
  corpus=$build/corpus/$name
  crashes=$build/crashes/$name
  mkdir -p "$corpus" "$crashes"
  while [ "${#running[@]}" -ge "$jobs" ]; do collect_one; done
  echo "fuzz: $name for ${seconds}s (seeds: ${seeds#"$here"/})" >&2
  ran=$((ran + 1))
  run_target "$program" "$name" "$seeds" "$corpus" "$crashes" &
  running[$!]=$name
done
while [ "${#running[@]}" -gt 0 ]; do collect_one; done

if [ "$ran" = 0 ]; then
  echo "fuzz: no fuzz target found in $build/bin" >&2
  exit 1
fi
if [ "${#failed[@]}" != 0 ]; then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: $ran target(s) ran ${seconds}s each without a fault" >&2
