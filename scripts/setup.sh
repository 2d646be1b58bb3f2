#!/usr/bin/env bash
# Checks that the Debian packages a step needs are there, and installs the
# missing ones where it may.
#
#   bash scripts/setup.sh [STEP...]      (default: example)
#
#   example    building the programs and the example: a C++17 compiler,
#              CMake, Ninja
#   test       the test suite: the example's, and nlohmann-json3-dev,
#              GoogleTest and python3-jsonschema
#   build-test CI: the suite under g++ and clang++: the tests', and clang,
#              strace, chromium
#   sanitize   CI: ASan/UBSan and valgrind: the tests', and clang,
#              libclang-rt-dev, valgrind
#   fuzz       CI: the libFuzzer targets: the example's, and
#              nlohmann-json3-dev, clang, libclang-rt-dev
#   package    CI: install and .deb: the example's, and lintian, man-db,
#              groff, dpkg-dev
#   windows    CI: the Windows build under wine: the tests', and mingw-w64,
#              wine, wine64, groff
#   private-checkout
#              CI: the suite from a private folder: the tests'
#   syscall-sweep
#              CI: every system call made to fail: the tests', and strace
#   digest-forms
#              CI: PartDigest's forms checked: the tests', chromium, and
#              the kicadts step's
#   kicadts    the check of the KiCad form: node and npm (nodejs, npm), the
#              npm package kicadts 0.0.58 installed into build/node (never
#              globally), and the de_DE.UTF-8 locale (locales), generated
#              when missing
#   kicad      CI: KiCad loads the example's library (scripts/kicad-check.sh):
#              the example's, and kicad, xvfb, xdotool, x11-apps (xwd)
#   bench      scripts/bench.sh: the example's, and valgrind (callgrind)
#   ci         every step above
#
# It prints what is missing and the apt-get line that installs it. It runs
# that line itself only as root, or through sudo where sudo may be used;
# otherwise it stops there with status 1.
set -euo pipefail

steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=(example)

# "package|what it is for", one entry per package missing.
missing=()
want() { missing+=("$1|$2"); }
have_command() { command -v "$1" >/dev/null 2>&1; }

check_example() {
  have_command c++ || have_command g++ || have_command clang++ || want g++ "a C++17 compiler"
  have_command cmake || want cmake "CMake"
  have_command ninja || want ninja-build "Ninja"
}
# The tests and the fuzz targets read JSON with nlohmann/json.
check_json() {
  [ -f /usr/include/nlohmann/json.hpp ] || want nlohmann-json3-dev "the JSON library of the tests"
}
check_test() {
  check_example
  check_json
  [ -f /usr/include/gtest/gtest.h ] || want libgtest-dev "GoogleTest"
  /usr/bin/python3 -c 'import jsonschema' >/dev/null 2>&1 || want python3-jsonschema "JSON Schema checks"
}
check_clang() {
  have_command clang++ || want clang "clang"
}
check_clang_runtimes() {
  check_clang
  # clang's sanitizer and libFuzzer runtimes
  compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
    want libclang-rt-dev "clang's sanitizer and fuzzer runtimes"
}
check_groff() {
  have_command groff || want groff "groff"
}

# The kicadts step's Debian packages; the package itself and the locale are
# set up after apt-get (finish_kicadts).
check_kicadts() {
  have_command node || want nodejs "node"
  have_command npm || want npm "npm"
  have_command localedef || want locales "locales"
  kicadts_wanted=1
}
kicadts_wanted=0
kicadts_version=0.0.58
node_folder=$(cd "$(dirname "$0")/.." && pwd)/build/node

# kicadts into build/node, and the decimal-comma locale the check runs under.
finish_kicadts() {
  [ "$kicadts_wanted" -eq 1 ] || return 0
  local installed
  installed=$(sed -n 's/^ *"version": *"\(.*\)".*/\1/p' "$node_folder/node_modules/kicadts/package.json" 2>/dev/null || true)
  if [ "$installed" != "$kicadts_version" ]; then
    echo "Installing kicadts $kicadts_version into $node_folder" >&2
    mkdir -p "$node_folder"
    npm install --prefix "$node_folder" --no-save --no-audit --no-fund --loglevel=error "kicadts@$kicadts_version" >&2
  fi
  if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
    if [ "$(id -u)" -eq 0 ]; then
      echo "Generating the de_DE.UTF-8 locale" >&2
      localedef -i de_DE -f UTF-8 de_DE.UTF-8
    else
      echo "The de_DE.UTF-8 locale is missing; as root: localedef -i de_DE -f UTF-8 de_DE.UTF-8" >&2
      exit 1
    fi
  fi
}

check_step() {
  case $1 in
    example) check_example ;;
    test) check_test ;;
    build-test)
      check_test
      check_clang
      have_command strace || want strace "strace"
      have_command chromium || want chromium "chromium"
      ;;
    sanitize)
      check_test
      check_clang_runtimes
      have_command valgrind || want valgrind "valgrind"
      ;;
    fuzz)
      check_example
      check_json
      check_clang_runtimes
      ;;
    package)
      check_example
      have_command lintian || want lintian "lintian"
      have_command man || want man-db "man"
      check_groff
      have_command dpkg-shlibdeps || want dpkg-dev "dpkg-shlibdeps"
      ;;
    windows)
      check_test
      have_command x86_64-w64-mingw32-g++ || want g++-mingw-w64-x86-64 "mingw-w64"
      have_command wine || want wine "wine"
      [ -x /usr/lib/wine/wine64 ] || want wine64 "wine64"
      check_groff
      ;;
    private-checkout) check_test ;;
    syscall-sweep)
      check_test
      have_command strace || want strace "strace"
      ;;
    digest-forms)
      check_test
      have_command chromium || [ -n "${ZT_CHROMIUM:-}" ] || want chromium "chromium"
      check_kicadts
      ;;
    kicadts) check_kicadts ;;
    kicad)
      check_example
      have_command eeschema || want kicad "KiCad"
      have_command xvfb-run || want xvfb "Xvfb"
      have_command xdotool || want xdotool "xdotool"
      have_command xwd || want x11-apps "xwd"
      ;;
    bench)
      check_example
      have_command valgrind || want valgrind "valgrind"
      ;;
    ci)
      for step in build-test sanitize private-checkout syscall-sweep fuzz package digest-forms kicad windows; do
        check_step "$step"
      done
      ;;
    *)
      echo "setup.sh: unknown step \"$1\" (example, test, build-test, sanitize, private-checkout, syscall-sweep, fuzz, package, digest-forms, kicadts, kicad, windows, bench, ci)" >&2
      exit 2
      ;;
  esac
}

for step in "${steps[@]}"; do check_step "$step"; done
if [ ${#missing[@]} -eq 0 ]; then
  finish_kicadts
  exit 0
fi

# The packages, each once, in the order they were asked for.
packages=()
echo "Missing for ${steps[*]}:" >&2
for entry in "${missing[@]}"; do
  package=${entry%%|*}
  case " ${packages[*]} " in *" $package "*) continue ;; esac
  packages+=("$package")
  echo "  $package (${entry#*|})" >&2
done

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif have_command sudo && sudo -n true 2>/dev/null; then
  sudo=(sudo)
elif have_command sudo && [ -t 0 ] && sudo -v; then
  sudo=(sudo)
else
  echo "Install them as root with:" >&2
  echo "  apt-get install ${packages[*]}" >&2
  [ "$(id -u)" -eq 0 ] || ! have_command sudo || echo "  (or: sudo apt-get install ${packages[*]})" >&2
  exit 1
fi

echo "Installing them: ${sudo[*]}${sudo:+ }apt-get install ${packages[*]}" >&2
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null

missing=()
for step in "${steps[@]}"; do check_step "$step"; done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Still missing after apt-get: ${missing[*]%%|*}" >&2
  exit 1
fi
finish_kicadts
