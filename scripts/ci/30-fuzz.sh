#!/usr/bin/env bash
# Smoke run of the libFuzzer targets: built with clang (ASan + UBSan), every
# committed seed and regression input once, then about 60 seconds of fuzzing
# per target from the committed corpus, all targets at once. Any crash,
# leak, sanitizer report, time-out or out-of-memory fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/fuzz.sh "${ZT_FUZZ_SECONDS:-60}"
