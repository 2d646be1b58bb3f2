#!/usr/bin/env bash
# Times RefTally and PartDigest on the two benchmark workloads against cat of
# the same input files (ZT.CFG, the libraries and the schematic), and prints
# a table of medians, ratios to cat and peak memory.
#
#   bash scripts/bench.sh [--rounds N] [--dir FOLDER]
#
# In each round every command of a workload runs once, alternating, after a
# few warm-up rounds; times are from fork to exit, peak memory is the largest
# resident size of a run (getrusage). The workloads are written by
# bench/make_workload into FOLDER (default: a fresh folder on tmpfs, so that
# RefTally's fsync of its destination measures the program and not the
# disk). Exits 1 when the worst case is slower than 3 times cat or peaks at
# 8 MB or more.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

rounds=31
folder=""
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --dir) folder=$2; shift 2 ;;
    *) echo "usage: bash scripts/bench.sh [--rounds N] [--dir FOLDER]" >&2; exit 2 ;;
  esac
done

bash scripts/setup.sh
build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DZT_BENCH=ON >/dev/null
cmake --build "$build" --target RefTally PartDigest make_workload time_runs >/dev/null

if [ -z "$folder" ]; then
  base=/dev/shm
  [ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
  folder=$(mktemp -d "$base/zt-bench.XXXXXX")
  trap 'rm -rf "$folder"' EXIT
fi
mkdir -p "$folder"
"$build/bench/make_workload" "$folder" >/dev/null

bin=$root/$build
echo "Workloads in $folder ($(df -T "$folder" | awk 'NR == 2 {print $2}')), $rounds rounds after 5 warm-up rounds;"
echo "$(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg)."
echo

status=0
results=$(mktemp)
for workload in worst typical; do
  dir=$folder/$workload
  schematic=$(tr '[:lower:]' '[:upper:]' <<<"$workload").ZT2
  inputs="ZT.CFG $(cd "$dir" && ls ./*.LIB | sed 's|^\./||' | tr '\n' ' ')$schematic"
  "$bin/bench/time_runs" --rounds "$rounds" --warmup 5 --dir "$dir" \
    "cat=cat $inputs" \
    "RefTally=$bin/RefTally $schematic OUT.ZT2" \
    "PartDigest=$bin/PartDigest $schematic" | sed "s/^/$workload\t/" >>"$results"
done

echo "| workload | program | median | ratio to cat | peak memory |"
echo "|---|---|---:|---:|---:|"
while IFS=$'\t' read -r workload program median fastest slowest peak; do
  cat_median=$(awk -F'\t' -v w="$workload" '$1 == w && $2 == "cat" {print $3}' "$results")
  ratio=$(awk -v a="$median" -v b="$cat_median" 'BEGIN {printf "%.2f", a / b}')
  megabytes=$(awk -v k="$peak" 'BEGIN {printf "%.1f", k / 1024}')
  echo "| $workload | $program | $median ms | $ratio | $megabytes MB |"
  if [ "$workload" = worst ] && [ "$program" != cat ]; then
    if awk -v r="$ratio" -v k="$peak" 'BEGIN {exit !(r > 3 || k >= 8192)}'; then status=1; fi
  fi
done <"$results"
rm -f "$results"
echo
if [ $status -eq 0 ]; then
  echo "Worst case: both programs within 3 times cat and under 8 MB."
else
  echo "Worst case: a program is slower than 3 times cat or peaks at 8 MB or more."
fi
exit $status
