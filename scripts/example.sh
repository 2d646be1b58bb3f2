#!/usr/bin/env bash
# Builds both programs, writes the bundled example into a folder and runs
# RefTally and then PartDigest on it there.
#
#   bash scripts/example.sh [FOLDER]     FOLDER: build/example unless named
#
# The folder may hold files of your own: the example's files (ZT.CFG,
# TTL.LIB, DISCRETE.LIB, DEMO.ZT2, and the BOARD.ZT2 that RefTally writes)
# are written afresh, and nothing else in it is touched.
# With ZT_EXAMPLE_BUILD=DIR the programs already built in DIR are run and
# nothing is built (the suite's test of this script runs it so).
set -euo pipefail
folder=$(realpath -m -- "${1:-$(dirname "$0")/../build/example}")
cd "$(dirname "$0")/.."
build=${ZT_EXAMPLE_BUILD:-}
if [ -z "$build" ]; then
  bash scripts/setup.sh example
  cmake --preset default >/dev/null
  cmake --build --preset default --target RefTally PartDigest make_example >/dev/null
  build=$PWD/build
fi
build=$(realpath -- "$build")
"$build/examples/make_example" --force "$folder"
cd "$folder"
echo "The example is in $folder."
echo
echo "\$ RefTally DEMO BOARD"
"$build/RefTally" DEMO BOARD
echo
echo "\$ PartDigest BOARD"
"$build/PartDigest" BOARD
