#!/usr/bin/env bash
# Every system call of a run made to fail once: the system call sweep of the
# test suite on the programs of the plain g++ build (the sanitizer build's
# programs make other calls), with strace doing the injecting. Prints, per
# scenario and in all, how many failures were injected; any run whose
# failure passed unnoticed fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh syscall-sweep

# The same build as step 10's g++ run; when that one is there, nothing is rebuilt.
cmake --preset ci-g++ >/dev/null
cmake --build --preset ci-g++

log=$(mktemp)
trap 'rm -f "$log"' EXIT
started=$(date +%s)
status=0
# One ctest test per scenario, all at once; -V keeps what each prints.
ZT_SYSCALL_SWEEP=required ctest --preset ci-g++ -R '^SystemCallFailure\.ReadErrors|/SystemCallFailureSweep\.' -j "$(nproc)" -V \
  >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  # What the failing tests printed, without ctest's and gtest's own lines.
  sed -n 's/^[0-9]*: //p' "$log" |
    grep -v -e '^\[ *\(RUN\|OK\) *\]' -e '^Test command:' -e '^Working Directory:' -e '^Test timeout' >&2 || true
fi
grep -E '^[0-9]+% tests passed|\(Failed\)|\(Skipped\)' "$log" || true
sed -n 's/^[0-9]*: \(system call sweep: .*\)/\1/p' "$log"
injected=$(sed -n 's/^[0-9]*: system call sweep: .*, \([0-9][0-9]*\) injected failures,.*/\1/p' "$log" |
  awk '{ total += $1 } END { print total + 0 }')
echo "system call sweep: $injected injected failures in $(($(date +%s) - started)) s"
if [ "$status" -eq 0 ] && [ "$injected" -eq 0 ]; then
  echo "the sweep injected no failure" >&2
  exit 1
fi
exit "$status"
