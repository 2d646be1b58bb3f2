#!/usr/bin/env bash
# The whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang++), then the suite of the plain g++ build with every program the
# end-to-end tests start run under valgrind's memcheck. Any report fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh sanitize
jobs=$(nproc)

echo "--- ASan + UBSan build (clang++)"
cmake --preset ci-sanitize
cmake --build --preset ci-sanitize
ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --preset ci-sanitize -j "$jobs"

echo "--- valgrind memcheck on the programs of the end-to-end tests (g++ build)"
# The same build as step 10's g++ run; when that one is there, nothing is rebuilt.
cmake --preset ci-g++
cmake --build --preset ci-g++
# Tests that start no program run as they are; each program started runs
# under valgrind, and any error or definite leak makes it end with 99.
ZT_TEST_WRAPPER="valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite -q --vgdb=no" \
  ctest --preset ci-g++ -j "$jobs"
