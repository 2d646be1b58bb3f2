#!/usr/bin/env bash
# Installing and packaging: cmake --install into a fresh prefix, then the
# .deb from CPack unpacked into another; from each, both programs must run
# the bundled example exactly as the build tree's programs do, both manual
# pages must render with man -l, and every relative link of the installed
# README must lead to a file installed beside it. The .deb must hold
# exactly the files cmake --install puts in place and pass lintian without
# an error or a warning; so must the .deb of a build made as a distribution makes it (its
# own compiler flags, the C++ runtime shared), which must then depend on
# the C++ runtime's packages.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh package

build=build-ci-package
cmake --preset ci-package >/dev/null
cmake --build --preset ci-package --target RefTally PartDigest make_example

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "40-package: $*" >&2
  exit 1
}

# Runs RefTally and PartDigest from a bin folder on a fresh copy of the
# example; their output, statuses and the written schematic go to $2.
run_example() {
  local bin=$1 out=$2
  mkdir -p "$out/files"
  "$build/examples/make_example" "$out/files"
  (
    cd "$out/files"
    set +e
    "$bin/RefTally" DEMO BOARD >../reftally.out 2>../reftally.err
    echo $? >../reftally.status
    "$bin/PartDigest" BOARD >../partdigest.out 2>../partdigest.err
    echo $? >../partdigest.status
  )
}

# The rendered page holds every section a manual page here must have.
check_page() {
  local page=$1 text
  text=$(MANWIDTH=80 man -l "$page" 2>"$work/man.err") || fail "man -l $page failed: $(cat "$work/man.err")"
  [ ! -s "$work/man.err" ] || fail "man -l $page warned: $(cat "$work/man.err")"
  for section in NAME SYNOPSIS DESCRIPTION FILES "EXIT STATUS" EXAMPLES; do
    grep -q "^$section" <<<"$text" || fail "$page has no $section section"
  done
  for file in ZT.CFG .LIB .ZT2; do
    grep -q -F "$file" <<<"$text" || fail "$page does not mention $file"
  done
  echo "  man -l $page: $(wc -l <<<"$text") lines"
}

# The programs of a prefix behave as the build tree's do.
check_prefix() {
  local what=$1 prefix=$2
  echo "== $what: $prefix"
  for program in RefTally PartDigest; do
    [ -x "$prefix/bin/$program" ] || fail "$what has no bin/$program"
  done
  run_example "$prefix/bin" "$work/$what"
  for file in reftally.out reftally.err reftally.status partdigest.out partdigest.err partdigest.status \
              files/BOARD.ZT2; do
    cmp -s "$work/reference/$file" "$work/$what/$file" || fail "$what: $file differs from the build tree's"
  done
  [ "$(cat "$work/$what/reftally.status")" = 0 ] || fail "$what: RefTally ended with $(cat "$work/$what/reftally.status")"
  [ "$(cat "$work/$what/partdigest.status")" = 0 ] || fail "$what: PartDigest ended with $(cat "$work/$what/partdigest.status")"
  grep -q '^PART:' "$work/$what/reftally.out" || fail "$what: RefTally reported no part"
  grep -q '^#DEF ' "$work/$what/partdigest.out" || fail "$what: PartDigest printed no definition"
  echo "  RefTally: $(grep -c '^PART:' "$work/$what/reftally.out") parts renumbered;" \
       "PartDigest: $(grep -c '^#DEF ' "$work/$what/partdigest.out") definitions"
  for page in RefTally PartDigest; do
    [ -f "$prefix/share/man/man1/$page.1.gz" ] || fail "$what has no share/man/man1/$page.1.gz"
    check_page "$prefix/share/man/man1/$page.1.gz"
  done
}

run_example "$PWD/$build" "$work/reference"

cmake --install "$build" --prefix "$work/prefix" >/dev/null
check_prefix "cmake --install" "$work/prefix"
python3 tests/readme_links_check.py "$work/prefix/share/doc/zt-tools" | sed 's/^/  /' ||
  fail "cmake --install: a link of the installed README leads nowhere"

# The files under a prefix, one relative name a line.
list_files() {
  (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
}

# Builds the .deb of a build folder into $work/$2, checks it with lintian
# and unpacks it into $work/$2/root.
make_deb() {
  local build_dir=$1 what=$2 deb
  (cd "$build_dir" && cpack -B "$work/$what" >/dev/null)
  deb=$(ls "$work/$what"/*.deb)
  echo "== $what: $(basename "$deb")"
  dpkg-deb --info "$deb" | sed -n 's/^ \(Package\|Version\|Maintainer\|Depends\|Architecture\):/  \1:/p'
  # Info tags are shown but do not fail: binary-has-unneeded-section
  # (.comment, which CPack's strip keeps), hardening-no-bindnow (the default
  # build leaves the linker's hardening to whoever packages it, as the
  # distribution build below does) and hardening-no-fortify-functions (the
  # programs call no function that _FORTIFY_SOURCE replaces).
  local status=0
  lintian --display-info --fail-on error,warning "$deb" >"$work/$what/lintian.txt" 2>&1 || status=$?
  grep -v '^running with root privileges' "$work/$what/lintian.txt" | sed 's/^/  lintian: /' || true
  [ "$status" -eq 0 ] || fail "lintian: $(basename "$deb") has errors or warnings"
  dpkg-deb --extract "$deb" "$work/$what/root"
  head -n 1 "$work/$what/root/usr/share/doc/zt-tools/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
    fail "$what: the copyright file is not in the machine-readable form"
  zcat "$work/$what/root/usr/share/doc/zt-tools/changelog.gz" | head -n 1 |
    grep -q "^zt-tools ($(dpkg-deb -f "$deb" Version)) " || fail "$what: the changelog does not start with this version"
  check_prefix "$what" "$work/$what/root/usr"
  python3 tests/readme_links_check.py "$work/$what/root/usr/share/doc/zt-tools" | sed 's/^/  /' ||
    fail "$what: a link of the installed README leads nowhere"
  dpkg-deb -f "$deb" Depends >"$work/$what/depends"
}

make_deb "$build" deb
[ "$(list_files "$work/prefix")" = "$(list_files "$work/deb/root/usr")" ] ||
  fail "the .deb and cmake --install hold different files: $(diff <(list_files "$work/prefix") <(list_files "$work/deb/root/usr"))"
! grep -q 'libstdc++' "$work/deb/depends" || fail "the .deb depends on the C++ runtime although it is linked in"

echo "== as a distribution builds it: -DZT_STATIC_RUNTIME=OFF, dpkg-buildflags, no GoogleTest"
distro=build-ci-package-distro
rm -rf "$distro"
(
  eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
  # As if GoogleTest were not installed: configuring must work and say so.
  CXXFLAGS="$CPPFLAGS $CXXFLAGS" cmake -S . -B "$distro" -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DZT_WERROR=ON -DZT_STATIC_RUNTIME=OFF >"$work/distro-configure.txt"
  grep -q 'the tests are off' "$work/distro-configure.txt" ||
    fail "configuring without GoogleTest did not say that the tests are off"
  cmake --build "$distro"
)
make_deb "$distro" deb-distro
grep -q 'libstdc++6' "$work/deb-distro/depends" || fail "the distribution's .deb does not depend on libstdc++6"
echo "== packaging passed"
