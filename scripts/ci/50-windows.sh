#!/usr/bin/env bash
# The Windows programs: cross-built with mingw-w64 and statically linked,
# then run under wine by the end-to-end tests of this system's test build,
# compared with this system's programs on the bundled example, and packed
# into the ZIP.
#
# The programs' standard error must hold only what they write, so wine runs
# in a fresh prefix of its own that is fully set up before the first test:
# its server is kept running (wineserver -p), its services are started by
# wineboot and a first run, debug messages are off (WINEDEBUG=-all), and
# nothing is installed or started that could talk on the side: no Mono or
# Gecko prompt (mscoree, mshtml), no menu entries (winemenubuilder), no
# display.
set -euo pipefail
cd "$(dirname "$0")/../.."
started=$(date +%s)
step() { echo "--- $* ($(($(date +%s) - started)) s)"; }

step "tools"
bash scripts/setup.sh windows

step "Windows build"
cmake --preset windows -DZT_WERROR=ON >/dev/null
cmake --build --preset windows
windows_dir=$PWD/build-windows
for program in RefTally PartDigest; do
  # Only the system's own DLLs: the C++ runtime is linked in.
  dlls=$(x86_64-w64-mingw32-objdump -p "$windows_dir/$program.exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
  echo "$program.exe imports: $(echo $dlls)"
  if echo "$dlls" | grep -Eqiv '^(kernel32|msvcrt|advapi32|ucrtbase|api-ms-win-.*)\.dll$'; then
    echo "$program.exe needs a DLL that Windows does not have" >&2
    exit 1
  fi
done

step "test build for this system"
cmake --preset default >/dev/null
cmake --build --preset default --target zt_tests RefTally PartDigest make_example make_digest_cases make_workload

step "wine prefix"
work=$(mktemp -d "${TMPDIR:-/tmp}/zt-wine-XXXXXX")
export WINEPREFIX=$work/prefix
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$WINEPREFIX"
wineserver -p
if ! wineboot -i >"$work/wineboot.log" 2>&1; then
  cat "$work/wineboot.log" >&2
  exit 1
fi
# The first run starts what wine starts lazily; its output is not looked at.
wine "$windows_dir/RefTally.exe" >/dev/null 2>&1 || true

# Turns this system's line ends into CR LF.
crlf() { perl -pe 's/\n/\r\n/g' "$@"; }

# Runs a program in a folder; its output goes beside the folder, so the
# folder holds only the files the program leaves.
run_in() {
  local folder=$1 name=$2
  shift 2
  local status=0
  (cd "$folder" && "$@" >"$folder.$name.out" 2>"$folder.$name.err") || status=$?
  echo "$status" >"$folder.$name.status"
}

step "clean standard error under wine"
mkdir -p "$work/usage-linux" "$work/usage-windows"
run_in "$work/usage-linux" usage "$PWD/build/RefTally"
run_in "$work/usage-windows" usage wine "$windows_dir/RefTally.exe"
if ! crlf "$work/usage-linux.usage.err" | cmp -s - "$work/usage-windows.usage.err" ||
   ! cmp -s "$work/usage-linux.usage.status" "$work/usage-windows.usage.status"; then
  echo "RefTally.exe without arguments under wine wrote something else on standard error:" >&2
  od -c "$work/usage-windows.usage.err" | head -20 >&2
  exit 1
fi

step "end-to-end suite against the .exe files"
# A test that fails is run once more: wine itself, with the whole suite
# starting programs at once, now and then ends a run with status 1 and no
# output before the program runs (first seen only in the tests that start
# four runs together, by now in any test that starts a run; about one CI
# run in three). The same tests run on this system's programs, without a
# second chance, in the steps before.
run_suite() {
  ZT_REFTALLY=$windows_dir/RefTally.exe \
  ZT_PARTDIGEST=$windows_dir/PartDigest.exe \
  ZT_TEST_WRAPPER=wine \
  ZT_TEST_CRLF=1 \
  ZT_TEST_WINDOWS=1 \
    ctest --preset default -j "$(nproc)" "$@"
}
run_suite --repeat until-pass:2

# The example under wine against this system's programs: the same report,
# digest in its three forms, messages and statuses with CR LF line ends, and
# the same files.
compare_example() {
  local label=$1 exe_dir=$2
  local base=$work/example-$label
  rm -rf "$base" "$base".*
  mkdir -p "$base/linux" "$base/windows"
  build/examples/make_example "$base/linux"
  build/examples/make_example "$base/windows"
  run_in "$base/linux" report "$PWD/build/RefTally" DEMO BOARD
  run_in "$base/linux" digest "$PWD/build/PartDigest" BOARD
  run_in "$base/windows" report wine "$exe_dir/RefTally.exe" DEMO BOARD
  run_in "$base/windows" digest wine "$exe_dir/PartDigest.exe" BOARD
  for format in json html; do
    run_in "$base/linux" "$format" "$PWD/build/PartDigest" --format=$format BOARD
    run_in "$base/windows" "$format" wine "$exe_dir/PartDigest.exe" --format=$format BOARD
  done
  local failed=0
  for run in report digest json html; do
    [ -s "$base/linux.$run.out" ] || { echo "the example's $run is empty" >&2; failed=1; }
    for stream in out err; do
      if ! crlf "$base/linux.$run.$stream" | cmp - "$base/windows.$run.$stream"; then
        echo "$label: the $run's standard $stream differs under wine" >&2
        diff <(crlf "$base/linux.$run.$stream" | od -c) <(od -c "$base/windows.$run.$stream") | head -20 >&2 || true
        failed=1
      fi
    done
    cmp "$base/linux.$run.status" "$base/windows.$run.status" || failed=1
  done
  diff -r "$base/linux" "$base/windows" || failed=1
  [ "$failed" = 0 ] || exit 1
  echo "$label: report and digest (text, JSON, HTML) under wine equal this system's, with CR LF line ends"
}

step "bundled example"
compare_example build "$windows_dir"

step "ZIP"
(cd "$windows_dir" && cpack --config CPackConfig.cmake -B "$windows_dir/package" >/dev/null)
zip=$(ls "$windows_dir"/package/*-win64.zip)
listing=$(cmake -E tar tf "$zip")
echo "$zip:"
echo "$listing"
for file in RefTally.exe PartDigest.exe README.md LICENSE.txt; do
  echo "$listing" | grep -q "/$file\$" || { echo "$file is missing from the ZIP" >&2; exit 1; }
done
for page in RefTally PartDigest; do
  echo "$listing" | grep -q "/$page.txt\$" || { echo "the $page manual page is missing from the ZIP" >&2; exit 1; }
done
mkdir -p "$work/unzipped"
(cd "$work/unzipped" && cmake -E tar xf "$zip")
compare_example zip "$(dirname "$(ls "$work"/unzipped/*/RefTally.exe)")"
# The ZIP holds what its README links to.
python3 tests/readme_links_check.py "$(dirname "$(ls "$work"/unzipped/*/README.md)")"

step "done in $(($(date +%s) - started)) s"
