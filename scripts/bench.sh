#!/usr/bin/env bash
# Times RefTally and PartDigest on the benchmark workloads against cat of the
# same input files (ZT.CFG, the libraries and the schematic; on the design,
# RefTally --sheets on its 30 sheets, alone, with --changes, with --changes
# and --bom, and on its first 15 sheets, beside the floor of any run that rewrites them:
# bench/rewrite_floor reading the files, keeping a copy of each sheet, and
# writing each again through a synced temporary), counts the
# instructions of one run of each under callgrind, and prints a table of
# medians, ratios to cat, peak memory and instruction counts.
#
#   bash scripts/bench.sh [--rounds N] [--dir FOLDER]
#
# In each round every command of a workload runs once, alternating, after a
# few warm-up rounds; times are from fork to exit, peak memory is the largest
# resident size of a run (getrusage). Instruction counts are callgrind's for
# the whole run, start-up included: unlike times they do not depend on the
# machine or its load. The workloads are written by bench/make_workload into
# FOLDER (default: a fresh folder on tmpfs, so that RefTally's fsync of its
# destination measures the program and not the disk). Exits 1 when on the
# worst case a program takes more than 1.5 times cat's median, peaks at 8 MB
# or more, or when on the worst case or on the libraries of names alike in
# their first characters it runs more instructions than its goal (RefTally 9
# million, PartDigest 7.5 million), or when PartDigest's JSON or HTML form
# takes more than 3 times its text form's median, or when on the design of
# 30 sheets RefTally takes more than 2.5 times cat's median or 35 million
# instructions (with --changes 3 times and 50 million), peaks above twice
# the sheets' size plus 2 MB, or grows by more than 100 KB for each sheet
# beyond the first 15, or when --bom adds more than a quarter to the
# instructions of the run with --changes, or when on the worst case's
# libraries PartDigest --all takes more than 3.5 times cat or 50 million
# instructions, --all --format=kicad more than 9 times cat or 180 million,
# or --format=kicad on the worst case more than 1.35 times cat or 10
# million; 2 when valgrind is missing and cannot be installed.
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

bash scripts/setup.sh bench || exit 2
build=build-bench
cmake --preset bench >/dev/null
cmake --build --preset bench --target RefTally PartDigest make_workload time_runs rewrite_floor >/dev/null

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

# The worst case's goals: time against cat's median, peak memory, and
# instructions per program.
max_ratio=1.5
max_form_ratio=3
max_peak_kb=8192
declare -A max_instructions=([RefTally]=9000000 [PartDigest]=7500000)
# The design's goals: time against cat's median and instructions, alone and
# with --changes; peak memory against the sheets' size, and its growth for
# each further sheet.
declare -A max_design_ratio=([RefTally]=2.5 [RefTally-changes]=3)
declare -A max_design_instructions=([RefTally]=35000000 [RefTally-changes]=50000000)
max_sheet_growth_kb=100
# What --bom may add to the instructions of the run with --changes (which
# reviews the numbering as a run with --bom does).
max_bom_growth=0.25
# Goals of PartDigest's whole-library digests and of its KiCad form on the
# worst case, against cat of the same files: time and instructions.
declare -A max_cat_ratio=([PartDigest-all]=3.5 [PartDigest-all-kicad]=9 [PartDigest-kicad]=1.35)
declare -A max_form_instructions=([PartDigest-all]=50000000 [PartDigest-all-kicad]=180000000
  [PartDigest-kicad]=10000000)

# The instructions of one run of a command in a folder, by callgrind.
instructions() {
  local dir=$1
  shift
  (cd "$dir" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null) |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

status=0
results=$(mktemp)
counts=$(mktemp)
sheets=$(cd "$folder/design" && ls SHEET*.ZT2 | tr '\n' ' ')
half_sheets=$(cd "$folder/design" && ls SHEET*.ZT2 | head -15 | tr '\n' ' ')
sheets_kb=$(cd "$folder/design" && cat SHEET*.ZT2 | wc -c | awk '{printf "%d", $1 / 1024}')
for workload in worst alike typical design; do
  dir=$folder/$workload
  schematic=$(tr '[:lower:]' '[:upper:]' <<<"$workload").ZT2
  [ "$workload" = design ] && schematic=$sheets
  inputs="ZT.CFG $(cd "$dir" && ls ./*.LIB | sed 's|^\./||' | tr '\n' ' ')$schematic"
  if [ "$workload" = design ]; then
    # 30 full sheets numbered as one, each rewritten in place.
    # shellcheck disable=SC2086 # the sheet names are split on purpose
    # Beside them the floor: reading the same files and rewriting the 30
    # sheets through synced temporaries, with nothing parsed.
    "$bin/bench/time_runs" --rounds "$rounds" --warmup 5 --dir "$dir" \
      "cat=cat $inputs" "floor=$bin/bench/rewrite_floor $inputs" \
      "RefTally=$bin/RefTally --sheets $sheets" \
      "RefTally-changes=$bin/RefTally --sheets --changes=CHANGES.CSV $sheets" \
      "RefTally-bom=$bin/RefTally --sheets --changes=CHANGES.CSV --bom=BOM.CSV $sheets" \
      "RefTally-15=$bin/RefTally --sheets $half_sheets" | sed "s/^/$workload\t/" >>"$results"
    # shellcheck disable=SC2086
    printf '%s\tcat\t%s\n' "$workload" "$(instructions "$dir" cat $inputs)" >>"$counts"
    # shellcheck disable=SC2086
    printf '%s\tRefTally\t%s\n' "$workload" "$(instructions "$dir" "$bin/RefTally" --sheets $sheets)" >>"$counts"
    # shellcheck disable=SC2086
    printf '%s\tRefTally-changes\t%s\n' "$workload" \
      "$(instructions "$dir" "$bin/RefTally" --sheets --changes=CHANGES.CSV $sheets)" >>"$counts"
    # shellcheck disable=SC2086
    printf '%s\tRefTally-bom\t%s\n' "$workload" \
      "$(instructions "$dir" "$bin/RefTally" --sheets --changes=CHANGES.CSV --bom=BOM.CSV $sheets)" >>"$counts"
    continue
  fi
  forms=()
  if [ "$workload" = worst ]; then
    forms=("PartDigest-json=$bin/PartDigest --format=json $schematic" "PartDigest-html=$bin/PartDigest --format=html $schematic"
      "PartDigest-kicad=$bin/PartDigest --format=kicad $schematic" "PartDigest-all=$bin/PartDigest --all"
      "PartDigest-all-kicad=$bin/PartDigest --all --format=kicad")
  fi
  "$bin/bench/time_runs" --rounds "$rounds" --warmup 5 --dir "$dir" \
    "cat=cat $inputs" \
    "RefTally=$bin/RefTally $schematic OUT.ZT2" \
    "PartDigest=$bin/PartDigest $schematic" "${forms[@]}" | sed "s/^/$workload\t/" >>"$results"
  # shellcheck disable=SC2086 # the input names are split on purpose
  printf '%s\tcat\t%s\n' "$workload" "$(instructions "$dir" cat $inputs)" >>"$counts"
  printf '%s\tRefTally\t%s\n' "$workload" "$(instructions "$dir" "$bin/RefTally" "$schematic" OUT.ZT2)" >>"$counts"
  printf '%s\tPartDigest\t%s\n' "$workload" "$(instructions "$dir" "$bin/PartDigest" "$schematic")" >>"$counts"
  if [ "$workload" = worst ]; then
    for form in json html kicad; do
      printf '%s\tPartDigest-%s\t%s\n' "$workload" "$form" \
        "$(instructions "$dir" "$bin/PartDigest" --format=$form "$schematic")" >>"$counts"
    done
    printf '%s\tPartDigest-all\t%s\n' "$workload" "$(instructions "$dir" "$bin/PartDigest" --all)" >>"$counts"
    printf '%s\tPartDigest-all-kicad\t%s\n' "$workload" \
      "$(instructions "$dir" "$bin/PartDigest" --all --format=kicad)" >>"$counts"
  fi
done

echo "| workload | program | median | ratio to cat | peak memory | instructions |"
echo "|---|---|---:|---:|---:|---:|"
failures=()
form_lines=()
while IFS=$'\t' read -r workload program median fastest slowest peak; do
  cat_median=$(awk -F'\t' -v w="$workload" '$1 == w && $2 == "cat" {print $3}' "$results")
  ratio=$(awk -v a="$median" -v b="$cat_median" 'BEGIN {printf "%.2f", a / b}')
  megabytes=$(awk -v k="$peak" 'BEGIN {printf "%.1f", k / 1024}')
  count=$(awk -F'\t' -v w="$workload" -v p="$program" '$1 == w && $2 == p {print $3}' "$counts")
  millions=$(awk -v n="${count:-0}" 'BEGIN {if (n > 0) printf "%.2f M", n / 1e6; else printf "-"}')
  echo "| $workload | $program | $median ms | $ratio | $megabytes MB | $millions |"
  if [ -n "${max_cat_ratio[$program]-}" ]; then
    # Against cat, in time and in instructions.
    if awk -v r="$ratio" -v m="${max_cat_ratio[$program]}" 'BEGIN {exit !(r > m)}'; then
      failures+=("$program takes $ratio times cat (goal: at most ${max_cat_ratio[$program]})")
    fi
    if [ -z "$count" ] || [ "$count" -gt "${max_form_instructions[$program]}" ]; then
      failures+=("$program runs ${count:-an unknown number of} instructions (goal: at most ${max_form_instructions[$program]})")
    fi
  fi
  case $program in
    PartDigest-all*)
      # A digest of whole libraries, measured against cat alone.
      continue
      ;;
    PartDigest-*)
      # A form of the digest against the text form.
      text_median=$(awk -F'\t' -v w="$workload" '$1 == w && $2 == "PartDigest" {print $3}' "$results")
      form_ratio=$(awk -v a="$median" -v b="$text_median" 'BEGIN {printf "%.2f", a / b}')
      form_lines+=("$program takes $form_ratio times the text form (goal: at most $max_form_ratio)")
      if awk -v r="$form_ratio" -v m="$max_form_ratio" 'BEGIN {exit !(r > m)}'; then
        failures+=("$program takes $form_ratio times the text form (goal: at most $max_form_ratio)")
      fi
      continue
      ;;
  esac
  if [ "$workload" = design ] && [ "$program" = floor ]; then
    form_lines+=("the floor (reading the design's files, keeping a copy of each sheet, rewriting its 30 sheets through synced temporaries) takes $ratio times cat")
  fi
  if [ "$workload" = design ] && [ -n "${max_design_ratio[$program]:-}" ]; then
    goal=${max_design_ratio[$program]}
    if awk -v r="$ratio" -v m="$goal" 'BEGIN {exit !(r > m)}'; then
      failures+=("design: $program takes $ratio times cat on 30 sheets (goal: at most $goal)")
    fi
    goal=${max_design_instructions[$program]}
    if [ -z "$count" ] || [ "$count" -gt "$goal" ]; then
      failures+=("design: $program runs ${count:-an unknown number of} instructions (goal: at most $goal)")
    fi
    max_peak=$((2 * sheets_kb + 2048))
    if [ "$peak" -gt "$max_peak" ]; then
      failures+=("design: $program peaks at $megabytes MB (goal: at most twice the sheets' $sheets_kb KB plus 2 MB)")
    fi
  fi
  if [ "$workload" = design ] && [ "$program" = RefTally-bom ]; then
    changes_count=$(awk -F'\t' '$1 == "design" && $2 == "RefTally-changes" {print $3}' "$counts")
    growth=$(awk -v a="${count:-0}" -v b="${changes_count:-0}" 'BEGIN {if (b > 0) printf "%.3f", a / b - 1; else print 9}')
    form_lines+=("the design's --bom adds $growth of the instructions of the run with --changes")
    if awk -v g="$growth" -v m="$max_bom_growth" 'BEGIN {exit !(g > m)}'; then
      failures+=("design: --bom adds $growth of the instructions of the run with --changes (goal: at most $max_bom_growth)")
    fi
  fi
  if [ "$workload" = design ] && [ "$program" = RefTally-15 ]; then
    full_peak=$(awk -F'\t' '$1 == "design" && $2 == "RefTally" {print $6}' "$results")
    growth=$(awk -v a="$full_peak" -v b="$peak" 'BEGIN {printf "%d", (a - b) / 15}')
    form_lines+=("the design's peak memory grows by $growth KB for each sheet beyond the first 15")
    if [ "$growth" -gt "$max_sheet_growth_kb" ]; then
      failures+=("design: the peak memory grows by $growth KB a sheet (goal: at most $max_sheet_growth_kb KB)")
    fi
  fi
  if [ "$workload" = worst ] && [ "$program" != cat ]; then
    if awk -v r="$ratio" -v m="$max_ratio" 'BEGIN {exit !(r > m)}'; then
      failures+=("$program takes $ratio times cat (goal: at most $max_ratio)")
    fi
    if [ "$peak" -ge "$max_peak_kb" ]; then failures+=("$program peaks at $megabytes MB (goal: under 8 MB)"); fi
  fi
  # The instruction goals hold on the worst case and on alike.
  if { [ "$workload" = worst ] || [ "$workload" = alike ]; } && [ "$program" != cat ]; then
    if [ -z "$count" ] || [ "$count" -gt "${max_instructions[$program]}" ]; then
      failures+=("$program runs ${count:-an unknown number of} instructions on $workload (goal: at most ${max_instructions[$program]})")
    fi
  fi
done <"$results"
rm -f "$results" "$counts"
echo
for line in "${form_lines[@]}"; do
  case $line in
    the\ floor* | the\ design*) echo "Design: $line." ;;
    *) echo "Worst case: $line." ;;
  esac
done
if [ ${#failures[@]} -eq 0 ]; then
  echo "Worst case: both programs within $max_ratio times cat, under 8 MB and within their instruction goals there and on alike;"
  echo "the JSON, HTML and KiCad forms within $max_form_ratio times the text form, the KiCad form within"
  echo "${max_cat_ratio[PartDigest-kicad]} times cat; --all and --all --format=kicad within ${max_cat_ratio[PartDigest-all]} and ${max_cat_ratio[PartDigest-all-kicad]} times cat and their instruction goals."
else
  status=1
  for failure in "${failures[@]}"; do
    case $failure in
      design:*) echo "Design: ${failure#design: }." ;;
      *) echo "Worst case: $failure." ;;
    esac
  done
fi
exit $status
