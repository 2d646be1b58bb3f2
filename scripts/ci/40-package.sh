#!/usr/bin/env bash
# Installing and packaging: cmake --install into a fresh prefix, then the
# .deb from CPack unpacked into another; from each, both programs must run
# the bundled example exactly as the build tree's programs do, and both
# manual pages must render with man -l.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh

need=()
command -v man >/dev/null || need+=(man-db)
command -v dpkg-deb >/dev/null || need+=(dpkg)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi

build=build-ci-package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DZT_WERROR=ON >/dev/null
cmake --build "$build" --target RefTally PartDigest make_example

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
    [ -f "$prefix/share/man/man1/$page.1" ] || fail "$what has no share/man/man1/$page.1"
    check_page "$prefix/share/man/man1/$page.1"
  done
}

run_example "$PWD/$build" "$work/reference"

cmake --install "$build" --prefix "$work/prefix" >/dev/null
check_prefix "cmake --install" "$work/prefix"

(cd "$build" && cpack -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/*.deb)
echo "== $(basename "$deb")"
dpkg-deb --info "$deb" | sed -n 's/^ \(Package\|Version\|Depends\|Architecture\):/  \1:/p'
dpkg-deb --extract "$deb" "$work/deb-root"
check_prefix "the .deb" "$work/deb-root/usr"
echo "== packaging passed"
