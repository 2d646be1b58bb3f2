#!/usr/bin/env bash
# Builds both programs, writes the bundled example into build/example and runs
# RefTally and then PartDigest on it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh example
cmake --preset default >/dev/null
cmake --build --preset default --target RefTally PartDigest make_example >/dev/null
rm -rf build/example
mkdir -p build/example
build/examples/make_example build/example
cd build/example
echo "\$ RefTally DEMO BOARD"
../RefTally DEMO BOARD
echo
echo "\$ PartDigest BOARD"
../PartDigest BOARD
