#!/usr/bin/env bash
# The README's test command, then the same suite from clang++ and g++ with
# warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh build-test
bash scripts/test.sh
for compiler in g++ clang++; do
  dir=build-ci-$compiler
  CXX=$compiler cmake -S . -B "$dir" -G Ninja -DZT_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$dir"
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
done
