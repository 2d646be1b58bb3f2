#!/usr/bin/env bash
# Every script executable, the README's test command, then the same suite
# from clang++ and g++ with warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh build-test
# Every script can be started by its name, from any clone.
not_executable=$(find scripts .ci -type f \( -name '*.sh' -o -name run \) ! -perm -u+x)
if [ -n "$not_executable" ]; then
  echo "not executable (chmod +x and git update-index --chmod=+x):" $not_executable >&2
  exit 1
fi
bash scripts/test.sh
for preset in ci-g++ ci-clang++; do
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j "$(nproc)"
done
