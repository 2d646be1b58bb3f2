#!/usr/bin/env bash
# The suite from a checkout in a private folder (mode 700, as a clone under
# /root is): once as the user CI runs as, once more by that user with TMPDIR
# a private folder too (as libpam-tmpdir sets it), and, when that user is
# root, once more as an ordinary user (65534) who owns the copy, with TMPDIR
# a private folder of that user. Tests that run a program as another user
# must reach it, and the folders it works in, from there, and tests that
# need root must skip cleanly without it.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh private-checkout
work=$(mktemp -d "${TMPDIR:-/tmp}/zt-private-XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 711 "$work"

# A copy of the tracked files (all files but build folders outside git).
copy_checkout() {
  local to=$1
  mkdir -p "$to"
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z | xargs -0 cp --parents -t "$to" --
  else
    tar --exclude='./build*' -cf - . | tar -xf - -C "$to"
  fi
  chmod 700 "$to"
}

suite='cmake --preset ci-g++ >/dev/null && cmake --build --preset ci-g++ >/dev/null &&
       ctest --preset ci-g++ -j "$(nproc)"'

echo "--- as $(id -un), from a private folder"
copy_checkout "$work/own"
(cd "$work/own" && bash -c "$suite")

echo "--- as $(id -un), from a private folder, TMPDIR a private folder"
mkdir -m 700 "$work/tmp"
(cd "$work/own" && TMPDIR="$work/tmp" bash -c "$suite")

if [ "$(id -u)" -eq 0 ]; then
  echo "--- as user 65534, from a private folder of that user, TMPDIR a private folder"
  copy_checkout "$work/nobody/checkout"
  mkdir -p "$work/nobody/home"
  mkdir -m 700 "$work/nobody/tmp"
  chown -R 65534:65534 "$work/nobody"
  chmod 700 "$work/nobody/checkout"
  (cd "$work/nobody/checkout" &&
   setpriv --reuid 65534 --regid 65534 --clear-groups env HOME="$work/nobody/home" TMPDIR="$work/nobody/tmp" bash -c "$suite")
else
  echo "--- not root: the run as another user is left out"
fi
