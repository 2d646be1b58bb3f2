#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS (default 60) from the
# committed seeds and regression inputs, all targets at the same time with
# WORKERS processes each (default: a third of the cores). First every seed
# and regression input is run once. Fails on any crash, leak, sanitizer
# report, time-out or out-of-memory; the input that found it is kept in
# build-fuzz/findings/<target>/.
#   bash scripts/fuzz.sh [seconds-per-target] [workers-per-target]
# ZT_FUZZ_BUILD names another build folder; ZT_FUZZ_TARGETS a subset
# ("schematic library config").
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
cores=$(nproc)
workers=${2:-$(( cores / 3 > 0 ? cores / 3 : 1 ))}
build=${ZT_FUZZ_BUILD:-build-fuzz}
case $build in /*) ;; *) build=$root/$build ;; esac
read -r -a targets <<< "${ZT_FUZZ_TARGETS:-schematic library config}"

bash scripts/setup.sh fuzz
cmake --preset fuzz -B "$build" > /dev/null
cmake --build "$build" --target "${targets[@]/%/_fuzz}"

max_len() {
  case $1 in
    config) echo 4096 ;;
    *) echo 65600 ;;  # a whole schematic image or library file, and a little more
  esac
}

inputs() {
  echo "$root/fuzz/corpus/$1"
  [ -d "$root/fuzz/regressions/$1" ] && echo "$root/fuzz/regressions/$1"
  return 0
}

echo "--- every seed and regression input once"
for target in "${targets[@]}"; do
  mapfile -t dirs < <(inputs "$target")
  "$build/fuzz/${target}_fuzz" -runs=0 "${dirs[@]}" > "$build/replay-$target.log" 2>&1 || {
    tail -n 40 "$build/replay-$target.log"
    echo "FAIL: $target: a committed input fails"
    exit 1
  }
done

echo "--- fuzzing ${targets[*]} for ${seconds}s each, $workers workers each"
declare -A pid
for target in "${targets[@]}"; do
  work="$build/fuzz-work/$target"
  findings="$build/findings/$target"
  mkdir -p "$work" "$findings"
  mapfile -t dirs < <(inputs "$target")
  "$build/fuzz/${target}_fuzz" -fork="$workers" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$(max_len "$target")" \
    -dict="$root/fuzz/zt.dict" -artifact_prefix="$findings/" \
    "$work" "${dirs[@]}" > "$build/fuzz-$target.log" 2>&1 &
  pid[$target]=$!
done

failed=0
for target in "${targets[@]}"; do
  status=0
  wait "${pid[$target]}" || status=$?
  log="$build/fuzz-$target.log"
  runs=$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#' || true)
  found=$(find "$build/findings/$target" -type f | wc -l)
  echo "$target: ${runs:-0} executions, status $status, $found finding(s)"
  if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    grep -E 'ERROR|SUMMARY|property does not hold|Test unit written' "$log" | head -n 20 || true
    failed=1
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "FAIL: see $build/fuzz-<target>.log and $build/findings/"
  exit 1
fi
echo "fuzzing found nothing"
