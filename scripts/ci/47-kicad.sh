#!/usr/bin/env bash
# KiCad itself reads PartDigest's KiCad form: the example's library is
# exported and loaded in KiCad 6's schematic editor (scripts/kicad-check.sh,
# eeschema under Xvfb), which must load one symbol per definition and
# equivalence block of the digest and report no load error.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh kicad

cmake --preset ci-g++ >/dev/null
cmake --build --preset ci-g++ --target PartDigest make_example
bin=$PWD/build-ci-g++
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/examples/make_example" "$work/example" >/dev/null
(cd "$work/example" && "$bin/PartDigest" --format=kicad DEMO >"$work/example.kicad_sym" 2>/dev/null &&
  "$bin/PartDigest" --format=json DEMO >"$work/example.json" 2>/dev/null)
# A symbol for each definition and each equivalence of the digest.
symbols=$(/usr/bin/python3 -c 'import json, sys
print(sum(b["kind"] in ("definition", "equivalence") for b in json.load(open(sys.argv[1]))["blocks"]))' \
  "$work/example.json")
bash scripts/kicad-check.sh --expect "$symbols" "$work/example.kicad_sym"
