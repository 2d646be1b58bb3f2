#!/usr/bin/env bash
# PartDigest's JSON and HTML forms: the JSON of the example, both benchmark
# workloads, random libraries and the fuzz seed libraries validated against
# docs/partdigest.schema.json and turned back into the text form, the HTML
# pages checked block for block, and the example's page rendered by chromium
# with its dots checked pixel by pixel. Here none of them may be skipped.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh digest-forms

# The same build as step 10's g++ run; when that one is there, nothing is rebuilt.
cmake --preset ci-g++ >/dev/null
cmake --build --preset ci-g++
log=$(mktemp)
trap 'rm -f "$log"' EXIT
ctest --preset ci-g++ -V -R '^digest_(forms|html)_' | tee "$log" |
  grep -E '(cases passed|dots checked|skipped|Passed|Failed|\*\*\*)' || true
grep -q '100% tests passed' "$log" || { echo "45-digest-forms: a check failed" >&2; exit 1; }
if grep -qE 'Skipped|skipped:' "$log"; then
  echo "45-digest-forms: a check was skipped; CI must run them all" >&2
  exit 1
fi
