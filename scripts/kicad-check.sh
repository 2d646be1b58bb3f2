#!/usr/bin/env bash
# Loads a KiCad symbol library in KiCad's own schematic editor and says how
# many symbols KiCad read from it, or that it could not load it.
#
#   scripts/kicad-check.sh [--expect N] [--screenshot PNG [--symbol NAME] [--crop WxH+X+Y]] LIBRARY
#
# eeschema runs under Xvfb with a throw-away HOME whose symbol library table
# holds only LIBRARY; xdotool opens the symbol chooser (the "a" key), whose
# title says "Choose Symbol (N items loaded)". A "Load Error" window instead
# means KiCad refused the file: the script fails and, with --screenshot,
# the picture shows KiCad's message. --expect N fails unless N symbols were
# loaded. --screenshot writes a picture of the screen, with --symbol NAME
# the chooser showing that symbol, with --crop only that part of the screen
# (1280 by 1024 pixels; the chooser's preview of a symbol stands at about
# 315x262+705+55). Needs eeschema (Debian's kicad), xvfb-run
# and xdotool, and xwd for a screenshot (scripts/setup.sh kicad installs
# them). Exit status: 0 loaded, 1 refused or not as expected, 2 usage or
# tools missing, 3 KiCad did not answer in time.
set -euo pipefail

expect=""
screenshot=""
symbol=""
crop=""
while [ $# -gt 0 ]; do
  case $1 in
    --expect) expect=${2:?}; shift 2 ;;
    --screenshot) screenshot=${2:?}; shift 2 ;;
    --symbol) symbol=${2:?}; shift 2 ;;
    --crop) crop=${2:?}; shift 2 ;;
    -*) echo "kicad-check.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ $# -ne 1 ]; then
  echo "usage: scripts/kicad-check.sh [--expect N] [--screenshot PNG [--symbol NAME] [--crop WxH+X+Y]] LIBRARY" >&2
  exit 2
fi
library=$(realpath "$1")
[ -f "$library" ] || { echo "kicad-check.sh: no file $1" >&2; exit 2; }
[ -z "$screenshot" ] || screenshot=$(realpath -m "$screenshot")
for tool in eeschema xvfb-run xdotool ${screenshot:+xwd}; do
  command -v "$tool" >/dev/null || { echo "kicad-check.sh: $tool is missing (bash scripts/setup.sh kicad)" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zt-kicad-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
# KiCad's settings: the first-run questions answered, and the one library.
config=$work/home/.config/kicad/6.0
mkdir -p "$config"
echo '{}' >"$config/kicad_common.json"
escaped=${library//\\/\\\\}
escaped=${escaped//\"/\\\"}
printf '(sym_lib_table\n  (lib (name "zt")(type "KiCad")(uri "%s")(options "")(descr ""))\n)\n' "$escaped" \
  >"$config/sym-lib-table"
printf '(fp_lib_table\n)\n' >"$config/fp-lib-table"
cat >"$work/check.kicad_sch" <<'EOF'
(kicad_sch (version 20211123) (generator eeschema)
  (uuid 9538e4ed-27e6-4c37-b989-9859dc0d49e8)
  (paper "A4")
  (lib_symbols)
  (sheet_instances (path "/" (page "1")))
)
EOF

# Inside the X server: start eeschema, wait for its window, ask for the
# chooser, wait for the chooser or an error; prints one line of result.
cat >"$work/inside.sh" <<'EOF'
set -u
work=$1 screenshot=$2 symbol=$3
eeschema "$work/check.kicad_sch" >"$work/eeschema.log" 2>&1 &
pid=$!
window_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
main=""
for _ in $(seq 1 120); do
  main=$(window_named 'Schematic Editor')
  [ -n "$main" ] && break
  sleep 0.5
done
if [ -z "$main" ]; then echo "timeout: no schematic editor window"; kill "$pid" 2>/dev/null; exit 0; fi
sleep 2
result=""
for attempt in $(seq 1 6); do
  xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
  xdotool mousemove --window "$main" 600 400 key --window "$main" a >/dev/null 2>&1 || true
  for _ in $(seq 1 20); do
    sleep 0.5
    error=$(window_named 'Load Error')
    if [ -n "$error" ]; then result="error: KiCad shows a Load Error window"; break 2; fi
    chooser=$(window_named 'Choose Symbol')
    if [ -n "$chooser" ]; then result="loaded: $(xdotool getwindowname "$chooser")"; break 2; fi
  done
done
[ -n "$result" ] || result="timeout: no symbol chooser"
if [ -n "$screenshot" ]; then
  if [ -n "$symbol" ] && [ -n "${chooser:-}" ]; then
    xdotool windowactivate --sync "$chooser" >/dev/null 2>&1 || true
    xdotool type --delay 50 "$symbol" >/dev/null 2>&1
    sleep 1
    xdotool key Down >/dev/null 2>&1
    sleep 2
  fi
  xwd -root -silent >"$work/screen.xwd"
fi
echo "$result"
kill "$pid" 2>/dev/null
EOF
set +e
answer=$(HOME=$work/home TMPDIR=$work timeout 180 xvfb-run -a -s "-screen 0 1280x1024x24" \
  bash "$work/inside.sh" "$work" "$screenshot" "$symbol" 2>/dev/null | tail -1)
status=$?
set -e
[ $status -eq 0 ] || [ -n "$answer" ] || answer="timeout: xvfb-run ended with $status"

if [ -n "$screenshot" ] && [ -s "$work/screen.xwd" ]; then
  # XWD (a ZPixmap of 24 or 32 bits a pixel, blue first, as Xvfb writes it) to PNG.
  /usr/bin/python3 - "$work/screen.xwd" "$screenshot" "$crop" <<'EOF'
import re, struct, sys, zlib
data = open(sys.argv[1], "rb").read()
head = struct.unpack(">25I", data[:100])
header_size, width, height, bits, line = head[0], head[4], head[5], head[11], head[12]
colours = head[19]
pixels = data[header_size + colours * 12:]
if bits not in (24, 32):
    sys.exit("kicad-check.sh: screenshot of %d bits per pixel" % bits)
step = bits // 8
left, top = 0, 0
box = re.fullmatch(r"(\d+)x(\d+)\+(\d+)\+(\d+)", sys.argv[3]) if sys.argv[3] else None
if box:
    w, h, left, top = map(int, box.groups())
    width, height = min(w, width - left), min(h, height - top)
rows = []
for y in range(top, top + height):
    row = pixels[y * line + left * step:y * line + (left + width) * step]
    rgb = bytearray(width * 3)
    rgb[0::3], rgb[1::3], rgb[2::3] = row[2::step], row[1::step], row[0::step]
    rows.append(b"\0" + bytes(rgb))
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
open(sys.argv[2], "wb").write(png)
EOF
  echo "kicad-check.sh: screenshot in $screenshot"
fi

case $answer in
  loaded:*)
    count=$(sed -n 's/.*(\([0-9]*\) items loaded).*/\1/p' <<<"$answer")
    echo "kicad-check.sh: KiCad loaded $count symbols from $library"
    if [ -n "$expect" ] && [ "$count" != "$expect" ]; then
      echo "kicad-check.sh: expected $expect symbols" >&2
      exit 1
    fi
    ;;
  error:*)
    echo "kicad-check.sh: KiCad could not load $library (${answer#error: })" >&2
    exit 1
    ;;
  *)
    echo "kicad-check.sh: ${answer:-no answer from KiCad} ($library)" >&2
    exit 3
    ;;
esac
