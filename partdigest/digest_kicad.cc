#include "partdigest/digest_kicad.h"

#include <cstring>

#include "shared/driver_support.h"
#include "shared/hash_table.h"

#include "partdigest/digest_tables.h"
#include "partdigest/digest_text.h"
#include "shared/definition_records.h"
#include "shared/library_file.h"
#include "shared/output.h"

// The texts of a definition that each of its derived symbols repeats: its
// symbol's name quoted, where its Value stands, and whether it is a
// graphic symbol; kept for the definitions met last, by their list index.
struct ParentTexts {
  uint32_t block;  // list index + 1; 0: none
  bool graphic;
  uint8_t symbol_length;
  uint8_t place_length;
  char symbol[2 * kicad_symbol_room + 2];
  char place[64];
};
constexpr uint32_t parent_texts_kept = 256;

// The library reaches its sink in pieces of nearly this size, large enough
// for standard output to write them as they are.
constexpr size_t kicad_output_room = 2 * 65536;

// The writer's state, for a list of blocks (KiCad has no symbol that two
// names share, so each block's symbol has a name of its own): every symbol
// by its name, as the list index of its block (the large patterns by their
// place, in the same table); per block the serial of its symbol, 0 when it
// is its name made valid, else the number after that and "_", or for a
// large pattern 0 until a symbol draws it in full and then that symbol's
// list index + 1, and the hash of its symbol's name. A symbol's name is
// worked out again from its block when it is needed, so the table holds no
// names. The writer puts its pieces into a line of its own, straight.
struct KicadState {
  void* memory;    // the block the state and its tables are carved from
  uint32_t count;  // symbols written
  WideTable by_symbol;
  uint32_t* serials;
  uint32_t* hashes;
  LineSink line;  // the library's many small pieces, gathered
  ParentTexts parents[parent_texts_kept];
};

static KicadState* state_of(const BlockWalk* walk) { return static_cast<KicadState*>(walk->state); }

static const long grid_mil = 100;
static const long dot_mil = 10;
static const long pin_length_mil = 150;
static const long label_gap_mil = 50;  // between the drawing and the Reference and Value texts

static const char font_hidden[] = " (effects (font (size 1.27 1.27)) hide)";

// Electrical type and graphic style of each pin type: the two type bits
// read as flags, clock and negated; S a power input.
static const char* const pin_electrical[] = {"passive", "passive", "passive", "passive", "power_in"};
static const char* const pin_style[] = {"line", "clock", "inverted", "inverted_clock", "line"};
static const uint8_t type_s = 4;

size_t kicad_mm(long mil, char* out) {
  // 1 mil = 0.0254 mm: ten-thousandths of a millimetre are exact.
  long tenths = mil * 254;
  size_t length = 0;
  if (tenths < 0) {
    out[length++] = '-';
    tenths = -tenths;
  }
  length += decimal_text(tenths / 10000, out + length);
  long fraction = tenths % 10000;
  if (fraction) {
    out[length++] = '.';
    for (long scale = 1000; fraction; scale /= 10) {
      out[length++] = char('0' + fraction / scale);
      fraction %= scale;
    }
  }
  out[length] = '\0';
  return length;
}

// The control characters of a text as KiCad reads it, which no field
// holds as they are: C0, DEL, and C1 (bytes 0x80 to 0x9F, read as U+0080 to
// U+009F).
static constexpr bool kicad_control(uint8_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

static void mm(LineSink* out, long mil) {
  char text[32];
  line_put(out, text, kicad_mm(mil, text));
}

// "X Y" in millimetres, into into (64 bytes); returns how many bytes.
static size_t point_text(long x, long y, char* into) {
  size_t used = kicad_mm(x, into);
  into[used++] = ' ';
  return used + kicad_mm(y, into + used);
}

static void point(LineSink* out, long x, long y) {
  mm(out, x);
  line_put_char(out, ' ');
  mm(out, y);
}

// How a quoted string holds each byte: as it is, after a backslash ('"'
// and '\'), as '?' (the control characters 0x00 to 0x1F and 0x7F to 0x9F),
// or as the two bytes of UTF-8 of the character U+00A0 to U+00FF.
enum QuoteClass : uint8_t { quote_plain, quote_escaped, quote_control, quote_latin1, quote_class_bits = 3 };
// And whether a symbol's name holds the byte as '_': ': / \ < > "' and
// the control characters, which KiCad refuses in a name.
constexpr uint8_t symbol_forbidden = 4;

struct QuoteClasses {
  uint8_t of[256];
};

static constexpr QuoteClasses quote_classes_made() {
  QuoteClasses classes = {};
  for (int c = 0; c < 256; c++) {
    classes.of[c] = c == '"' || c == '\\' ? quote_escaped
                    : kicad_control(uint8_t(c)) ? quote_control
                    : c >= 0x80             ? quote_latin1
                                            : quote_plain;
    bool forbidden = kicad_control(uint8_t(c)) || c == ':' || c == '/' || c == '\\' || c == '<' || c == '>' ||
                     c == '"';
    if (forbidden) classes.of[c] = uint8_t(classes.of[c] | symbol_forbidden);
  }
  return classes;
}

static constexpr QuoteClasses quote_classes = quote_classes_made();

// The bytes of text as a quoted string holds them, into into (2 * length
// bytes); returns how many.
static size_t quote_into(char* into, const char* text, size_t length) {
  size_t used = 0;
  for (size_t i = 0; i < length; i++) {
    uint8_t c = uint8_t(text[i]);
    switch (quote_classes.of[c] & quote_class_bits) {
      case quote_plain:
        into[used++] = char(c);
        break;
      case quote_escaped:
        into[used++] = '\\';
        into[used++] = char(c);
        break;
      case quote_control:
        into[used++] = '?';
        break;
      default:
        into[used++] = char(0xC0 | (c >> 6));
        into[used++] = char(0x80 | (c & 0x3F));
        break;
    }
  }
  return used;
}

// A short text (a symbol's name) as a quoted string, into into (2 * length
// + 2 bytes); returns how many bytes.
static size_t quoted_into(char* into, const char* text, size_t length) {
  into[0] = '"';
  size_t used = 1 + quote_into(into + 1, text, length);
  into[used++] = '"';
  return used;
}

// A quoted string, after lead when it is not 0.
static void quoted(LineSink* out, const char* text, size_t length, char lead = 0) {
  const size_t chunk = 128;
  char piece[2 * chunk + 3];  // a quote and lead, the chunk, a quote
  size_t used = 0;
  piece[used++] = '"';
  if (lead) piece[used++] = lead;
  for (size_t at = 0; at < length || used; at += chunk) {
    size_t count = length - at < chunk ? length - at : chunk;
    used += quote_into(piece + used, text + at, count);
    if (at + count == length) piece[used++] = '"';
    line_put(out, piece, used);
    if (at + count == length) break;
    used = 0;
  }
}

static void quoted(LineSink* out, const char* text) { quoted(out, text, std::strlen(text)); }

size_t kicad_pin_name(const uint8_t* counted, char* out) {
  uint32_t shown = shown_name_length(counted);
  size_t used = 0;
  bool in_bar = false;
  char last = 0;  // the last character written as text, not as markup
  for (uint32_t i = 1; i <= shown; i++) {
    bool marked = (counted[i] & pin_name_mark) != 0;
    char c = char(counted[i] & ~pin_name_mark);
    if (kicad_control(uint8_t(c))) c = '?';
    if (marked && !in_bar) {
      std::memcpy(out + used, "~{", 2);
      used += 2;
      last = 0;
    } else if (!marked && in_bar) {
      out[used++] = '}';
      last = 0;
    }
    in_bar = marked;
    if (in_bar && c == '}') {  // closes the bar; the brace itself is shown without one
      bool just_opened = used >= 2 && out[used - 2] == '~' && out[used - 1] == '{' && last == 0;
      if (just_opened) used -= 2;
      else out[used++] = '}';
      out[used++] = '}';
      in_bar = false;
      last = 0;
      continue;
    }
    if (c == '{' && (last == '~' || last == '_' || last == '^')) {  // no markup meant
      std::memcpy(out + used, "~{}", 3);
      used += 3;
    }
    out[used++] = c;
    last = c;
  }
  if (in_bar) out[used++] = '}';
  if (used == 0) out[used++] = '~';  // KiCad's "no name"
  else if (used == 1 && out[0] == '~') {
    std::memcpy(out, "~{}~", 4);
    used = 4;
  }
  out[used] = '\0';
  return used;
}

// The symbol's origin in the digest's drawing, in mils from the body's
// top-left corner, and a point of that drawing (y down) in KiCad's frame.
struct Frame {
  long x0, y0;
};

static Frame frame_of(const DefinitionView* def) {
  return Frame{(def->xsize / 2) * grid_mil + grid_mil / 2, (def->ysize / 2) * grid_mil + grid_mil / 2};
}

static long frame_x(const Frame& f, long x) { return x - f.x0; }
static long frame_y(const Frame& f, long y) { return f.y0 - y; }

KicadPinPlace kicad_pin_place(const DefinitionView* def, const PinView* pin) {
  Frame f = frame_of(def);
  long along = long(pin->position) * grid_mil + grid_mil / 2;
  long width = long(def->xsize) * grid_mil, height = long(def->ysize) * grid_mil;
  switch (pin->side) {
    case 0: return KicadPinPlace{frame_x(f, -pin_length_mil), frame_y(f, along), 0};
    case 1: return KicadPinPlace{frame_x(f, along), frame_y(f, -pin_length_mil), 270};
    case 2: return KicadPinPlace{frame_x(f, width + pin_length_mil), frame_y(f, along), 180};
    default: return KicadPinPlace{frame_x(f, along), frame_y(f, height + pin_length_mil), 90};
  }
}

// What a definition becomes: a power symbol (one device, one pin, of type
// S: KiCad names the net after that pin), a graphic symbol (no devices, so
// no pin numbers and nothing to place on a board), or a part.
enum SymbolKind { kind_part, kind_power, kind_graphic };

static int symbol_kind(const LibraryImage* image, const DefinitionView* def) {
  if (def->devices == 0) return kind_graphic;
  if (def->devices == 1 && def->pin_count == 1) {
    PinView pin = pin_at(image, def, 0);
    if (pin.type == type_s) return kind_power;
  }
  return kind_part;
}

static const char* ref_text(const LibraryImage* image, const DefinitionView* def) {
  return reinterpret_cast<const char*>(image->block + library_text_at(image, def->ref_text));
}

// Where the Reference and Value texts stand: the Reference above the
// drawing at its left edge, the Value centred under it (KiCad's default
// placement of a text about its point, so its property needs no effects);
// above and below the body and every pin's outer end.
struct LabelPlaces {
  long left, top, centre, bottom;
};

static LabelPlaces label_places(const LibraryImage* image, const DefinitionView* def) {
  Frame f = frame_of(def);
  long top = frame_y(f, 0), bottom = frame_y(f, long(def->ysize) * grid_mil);
  for (uint32_t j = 0; j < def->pin_count; j++) {
    PinView pin = pin_at(image, def, j);
    KicadPinPlace place = kicad_pin_place(def, &pin);
    if (place.y > top) top = place.y;
    if (place.y < bottom) bottom = place.y;
  }
  return LabelPlaces{frame_x(f, 0), top + label_gap_mil, frame_x(f, long(def->xsize) * grid_mil / 2),
                     bottom - 2 * label_gap_mil};
}

// The Value property: the symbol's name, shown but on a graphic symbol. A
// derived symbol writes it alone: KiCad takes the Reference, Footprint and
// Datasheet of a derived symbol from its parent, but would put the Value,
// which is the symbol's own name, at the symbol's origin.
// value: the symbol's name quoted; place: where it stands, "X Y" in
// millimetres, worked out once per definition for its derived symbols too.
static void value_property(LineSink* out, const char* place, size_t place_length, bool graphic,
                           const char* value, size_t value_length) {
  line_put_text(out, " (property \"Value\" ");
  line_put(out, value, value_length);
  line_put_text(out, " (id 1) (at ");
  line_put(out, place, place_length);
  line_put_text(out, " 0)");
  if (graphic) line_put_text(out, font_hidden);
  line_put_char(out, ')');
}

// The description, when there is one.
static void description_property(LineSink* out, const char* description, size_t length) {
  if (!length) return;
  line_put_text(out, "\n    (property \"ki_description\" ");
  quoted(out, description, length);
  line_put_text(out, " (id 4) (at 0 0 0)");
  line_put_text(out, font_hidden);
  line_put_char(out, ')');
}

// The four properties KiCad knows by their ids, and the description.
static void properties(LineSink* out, const LibraryImage* image, const DefinitionView* def, const LabelPlaces& places,
                       const char* value, const char* description, size_t description_length) {
  int kind = symbol_kind(image, def);
  const char* ref = ref_text(image, def);
  line_put_text(out, "    (property \"Reference\" ");
  // "#" before the Reference of a power or graphic symbol: not numbered,
  // not in the bill of materials; a REF text that begins with one has it.
  quoted(out, ref, std::strlen(ref), kind == kind_part || ref[0] == '#' ? 0 : '#');
  line_put_text(out, " (id 0) (at ");
  point(out, places.left, places.top);
  line_put_text(out, " 0)");
  line_put_text(out, kind == kind_part ? " (effects (font (size 1.27 1.27)) (justify left bottom))"
                                   : " (effects (font (size 1.27 1.27)) (justify left bottom) hide)");
  line_put_text(out, ")\n   ");
  char place[64], quoted_value[2 * kicad_symbol_room + 2];
  value_property(out, place, point_text(places.centre, places.bottom, place), kind == kind_graphic, quoted_value,
                 quoted_into(quoted_value, value, std::strlen(value)));
  line_put_text(out, "\n    (property \"Footprint\" \"\" (id 2) (at 0 0 0)");
  line_put_text(out, font_hidden);
  line_put_text(out, ")\n    (property \"Datasheet\" \"\" (id 3) (at 0 0 0)");
  line_put_text(out, font_hidden);
  line_put_char(out, ')');
  description_property(out, description, description_length);
  line_put_char(out, '\n');
}

// The stroke in its default type and colour, which KiCad reads without them.
static void stroke_and_fill(LineSink* out, const char* width, const char* fill) {
  line_put_text(out, " (stroke (width ");
  line_put_text(out, width);
  line_put_text(out, ")) (fill (type ");
  line_put_text(out, fill);
  line_put_text(out, ")))\n");
}

static void rectangle(LineSink* out, long x1, long y1, long x2, long y2, const char* width, const char* fill) {
  line_put_text(out, "      (rectangle (start ");
  point(out, x1, y1);
  line_put_text(out, ") (end ");
  point(out, x2, y2);
  line_put_char(out, ')');
  stroke_and_fill(out, width, fill);
}

// Whether row r of the pattern holds the run of set dots [from, to) whole:
// every dot of it set and the dots either side clear.
static bool row_has_run(const LibraryImage* image, const PatternView* pattern, uint32_t r, uint32_t from,
                        uint32_t to) {
  if (from > 0 && pattern_dot(image, pattern, r, from - 1)) return false;
  if (to < pattern->width && pattern_dot(image, pattern, r, to)) return false;
  for (uint32_t c = from; c < to; c++)
    if (!pattern_dot(image, pattern, r, c)) return false;
  return true;
}

// The pattern's set dots as filled rectangles: each run of set dots in a
// row, merged with the same run in the rows below it. A dot is the 10 mil
// square centred on its point, c and r tenths of a unit from the body's
// top-left corner, as the HTML form draws it.
// Without out, the rectangles are only counted, up to limit + 1. Returns
// their count.
static uint32_t pattern_rectangles(LineSink* out, const LibraryImage* image, const DefinitionView* def,
                                   uint32_t limit = 0) {
  if (def->pattern == no_pattern) return 0;
  uint32_t count = 0;
  PatternView pattern = pattern_at(image, library_pattern_at(image, def->pattern));
  Frame f = frame_of(def);
  const long half = dot_mil / 2;
  for (uint32_t r = 0; r < pattern.height; r++) {
    uint32_t c = 0;
    while (c < pattern.width) {
      if (!pattern_dot(image, &pattern, r, c)) {
        c++;
        continue;
      }
      uint32_t end = c;
      while (end < pattern.width && pattern_dot(image, &pattern, r, end)) end++;
      // A run that the row above holds as well is part of a rectangle begun there.
      if (r == 0 || !row_has_run(image, &pattern, r - 1, c, end)) {
        uint32_t last = r;
        while (last + 1 < pattern.height && row_has_run(image, &pattern, last + 1, c, end)) last++;
        if (++count > limit && !out) return count;
        if (out)
          rectangle(out, frame_x(f, long(c) * dot_mil - half), frame_y(f, long(r) * dot_mil - half),
                    frame_x(f, long(end) * dot_mil - half), frame_y(f, long(last + 1) * dot_mil - half), "0.0254",
                    "outline");
      }
      c = end;
    }
  }
  return count;
}

// The outline of the pattern's dots, where a symbol does not draw it in
// full.
static void pattern_outline(LineSink* out, const LibraryImage* image, const DefinitionView* def) {
  PatternView pattern = pattern_at(image, library_pattern_at(image, def->pattern));
  Frame f = frame_of(def);
  const long half = dot_mil / 2;
  rectangle(out, frame_x(f, -half), frame_y(f, -half), frame_x(f, long(pattern.width) * dot_mil - half),
            frame_y(f, long(pattern.height) * dot_mil - half), "0.0254", "none");
}

static void pin_line(LineSink* out, const LibraryImage* image, const DefinitionView* def, const PinView* pin,
                     uint16_t number_word, const char* power_name) {
  KicadPinPlace place = kicad_pin_place(def, pin);
  line_put_text(out, "      (pin ");
  line_put_text(out, pin_electrical[pin->type]);
  line_put_char(out, ' ');
  line_put_text(out, pin_style[pin->type]);
  line_put_text(out, " (at ");
  point(out, place.x, place.y);
  line_put_char(out, ' ');
  char digits[decimal_room];
  line_put(out, digits, decimal_text(place.orientation, digits));
  line_put_text(out, ") (length ");
  mm(out, pin_length_mil);
  line_put_char(out, ')');
  char name[kicad_pin_name_room];
  size_t length = 1;
  std::strcpy(name, "~");
  if (pin->name != no_pin_name) length = kicad_pin_name(image->block + library_text_at(image, pin->name), name);
  bool unnamed = length == 1 && name[0] == '~';
  // A pin without a name leaves it out, as KiCad reads a pin with none: of
  // the bytes a pin takes in every unit, the fewest KiCad allows.
  if (!unnamed || power_name) {
    line_put_text(out, " (name ");
    if (unnamed)
      quoted(out, power_name);
    else
      quoted(out, name, length);
    line_put_char(out, ')');
  }
  // Names and numbers in KiCad's default size for pins (50 mil), so without
  // effects of their own.
  line_put_text(out, " (number ");
  quoted(out, digits, decimal_text(number_word & pin_number_mask, digits));
  line_put_text(out, "))\n");
}

// A pin of a symbol without devices: its stroke alone, as it has no number.
static void pin_stroke(LineSink* out, const DefinitionView* def, const PinView* pin) {
  KicadPinPlace place = kicad_pin_place(def, pin);
  long dx = 0, dy = 0;
  switch (place.orientation) {
    case 0: dx = pin_length_mil; break;
    case 180: dx = -pin_length_mil; break;
    case 270: dy = -pin_length_mil; break;
    default: dy = pin_length_mil; break;
  }
  line_put_text(out, "      (polyline (pts (xy ");
  point(out, place.x, place.y);
  line_put_text(out, ") (xy ");
  point(out, place.x + dx, place.y + dy);
  line_put_text(out, "))");
  stroke_and_fill(out, "0", "none");
}

// A pin with the same number (and flag) on every device of a package of
// several: drawn once, in the part common to every unit.
static bool common_pin(const LibraryImage* image, const DefinitionView* def, const PinView* pin) {
  if (def->devices < 2) return false;
  uint16_t first = library_u16(image, pin->numbers);
  for (uint32_t d = 1; d < def->devices; d++)
    if (library_u16(image, pin->numbers + 2 * d) != first) return false;
  return true;
}

static void unit_open(LineSink* out, const char* symbol, uint32_t unit) {
  line_put_text(out, "    (symbol ");
  char name[kicad_symbol_room + 32];
  size_t length = std::strlen(symbol);
  std::memcpy(name, symbol, length);
  name[length++] = '_';
  length += decimal_text(long(unit), name + length);
  std::memcpy(name + length, "_1", 2);
  quoted(out, name, length + 2);
  line_put_char(out, '\n');
}

// pattern_whole: the pattern drawn dot for dot, else its outline.
static void units(LineSink* out, const LibraryImage* image, const DefinitionView* def, const char* symbol,
                  bool pattern_whole) {
  int kind = symbol_kind(image, def);
  Frame f = frame_of(def);
  unit_open(out, symbol, 0);
  rectangle(out, frame_x(f, 0), frame_y(f, 0), frame_x(f, long(def->xsize) * grid_mil),
            frame_y(f, long(def->ysize) * grid_mil), "0.254", kind == kind_part ? "background" : "none");
  if (pattern_whole)
    pattern_rectangles(out, image, def);
  else
    pattern_outline(out, image, def);
  for (uint32_t j = 0; j < def->pin_count; j++) {
    PinView pin = pin_at(image, def, j);
    if (kind == kind_graphic)
      pin_stroke(out, def, &pin);
    else if (common_pin(image, def, &pin))
      pin_line(out, image, def, &pin, library_u16(image, pin.numbers), nullptr);
  }
  line_put_text(out, "    )\n");
  for (uint32_t unit = 1; unit <= def->devices; unit++) {
    unit_open(out, symbol, unit);
    for (uint32_t j = 0; j < def->pin_count; j++) {
      PinView pin = pin_at(image, def, j);
      if (common_pin(image, def, &pin)) continue;
      pin_line(out, image, def, &pin, library_u16(image, pin.numbers + 2 * (unit - 1)),
               kind == kind_power ? symbol : nullptr);
    }
    line_put_text(out, "    )\n");
  }
}


// The symbol's name of a name: KiCad's forbidden characters as "_", "_"
// for the empty name (KiCad has no symbol without one), then "_" and the
// serial when it is not 0. symbol has kicad_symbol_room bytes.
static size_t symbol_text(const char* name, uint32_t serial, char* symbol) {
  size_t length = 0;
  for (; length < seen_name_room - 1 && name[length]; length++) {
    uint8_t c = uint8_t(name[length]);
    symbol[length] = quote_classes.of[c] & symbol_forbidden ? '_' : char(c);
  }
  if (length == 0) symbol[length++] = '_';
  if (serial) {
    symbol[length++] = '_';
    length += decimal_text(long(serial), symbol + length);
  }
  symbol[length] = '\0';
  return length;
}

// The symbol's name of the block at list index block, entered before.
static size_t block_symbol(const BlockWalk* walk, uint32_t block, char* symbol) {
  return symbol_text(block_name(walk->list, &walk->list->blocks[block]), state_of(walk)->serials[block], symbol);
}

// A free symbol name for the block at list index block: its name made
// valid, then with "_2", "_3", ... until the name is not taken; entered,
// and written into symbol (kicad_symbol_room bytes).
static bool enter_symbol(BlockWalk* walk, uint32_t block, char* symbol) {
  KicadState* state = state_of(walk);
  if (block >= state->by_symbol.capacity) return false;  // cannot happen: a table for every block
  const char* name = block_name(walk->list, &walk->list->blocks[block]);
  uint32_t slot = 0;
  uint32_t serial = 0;
  size_t length = symbol_text(name, serial, symbol);
  uint32_t hash = hash_bytes(symbol, length);
  char other[kicad_symbol_room];
  // A name is worked out again only where its hash is the same.
  auto taken = [&](uint32_t i) {
    return walk->list->blocks[i].kind != block_pattern && state->hashes[i] == hash &&
           block_symbol(walk, i, other) == length && std::memcmp(other, symbol, length) == 0;
  };
  while (wide_find(&state->by_symbol, hash, taken, &slot) >= 0) {
    length = symbol_text(name, serial = serial ? serial + 1 : 2, symbol);
    hash = hash_bytes(symbol, length);
  }
  state->serials[block] = serial;
  state->hashes[block] = hash;
  if (wide_add(&state->by_symbol, slot, block) != table_added) return false;
  state->count++;
  return true;
}

// "library name NAME" when the symbol's name is not the digest's, then, for
// a definition (image not null), its flagged pin numbers: what the library
// says that the symbol does not.
static size_t describe(const char* name, const char* symbol, const LibraryImage* image, const DefinitionView* def,
                       const char* pattern_holder, char* out, size_t room) {
  size_t used = 0;
  auto put = [&](const char* text, size_t length) {
    if (length > room - 1 - used) length = room - 1 - used;
    std::memcpy(out + used, text, length);
    used += length;
  };
  auto put_text = [&](const char* text) { put(text, std::strlen(text)); };
  if (std::strcmp(name, symbol) != 0) {
    put_text("library name ");
    put_text(name);
  }
  bool first = true;
  for (uint32_t j = 0; image && j < def->pin_count; j++) {
    PinView pin = pin_at(image, def, j);
    for (uint32_t d = 0; d < def->devices; d++) {
      uint16_t word = library_u16(image, pin.numbers + 2 * d);
      if (!(word & pin_number_flag)) continue;
      put_text(first ? (used ? "; flagged pin numbers: " : "flagged pin numbers: ") : ", ");
      char digits[24];
      put(digits, decimal_text(word & pin_number_mask, digits));
      first = false;
      if (common_pin(image, def, &pin)) break;
    }
  }
  if (pattern_holder[0]) {
    put_text(used ? "; pattern drawn in full in symbol " : "pattern drawn in full in symbol ");
    put_text(pattern_holder);
  }
  out[used] = '\0';
  return used;
}

// A pattern whose drawing takes more rectangles than this is drawn in full
// in the first symbol that shows it only, and as its outline in the later
// ones, which name that symbol in their description: KiCad has no drawing
// that symbols share, and a large pattern drawn in each of many symbols
// would make the library many times the size of the text form.
static const uint32_t full_drawing_rectangles = 64;

// The list index of the block of a large pattern, entered by its pattern
// block; -1 for any other pattern. The pattern blocks share the table of
// symbol names (each block is entered once, so its capacity holds both);
// a large pattern's serial is 0 until a symbol draws it in full, then that
// symbol's list index + 1.
static long large_pattern(const BlockWalk* walk, uint16_t library, uint32_t pattern, uint32_t* free_slot) {
  auto same = [&](uint32_t i) {
    const ListedBlock* b = &walk->list->blocks[i];
    return b->kind == block_pattern && b->library == library && b->index == pattern;
  };
  return wide_find(&state_of(walk)->by_symbol, library_place_hash(library, uint16_t(pattern)), same, free_slot);
}

static void kicad_pattern(BlockWalk* walk, const ListedBlock* block) {
  const LibraryImage* image = image_of(walk, block);
  DefinitionView shown = {};  // the pattern alone, in a frame of its own
  shown.pattern = uint16_t(block->index);
  if (pattern_rectangles(nullptr, image, &shown, full_drawing_rectangles) <= full_drawing_rectangles) return;
  uint32_t slot = 0, here = uint32_t(block - walk->list->blocks);
  if (large_pattern(walk, block->library, block->index, &slot) >= 0) return;
  state_of(walk)->serials[here] = 0;
  wide_add(&state_of(walk)->by_symbol, slot, here);
}

static bool kicad_begin(BlockWalk* walk) {
  uint32_t blocks = walk->list->count ? walk->list->count : 1;
  KicadState* state = nullptr;
  uint32_t* slots = nullptr;
  uint32_t* serials = nullptr;
  uint32_t* hashes = nullptr;
  char* room = nullptr;
  void* memory = carve_block([&](BlockCarver* c) {
    state = carve<KicadState>(c, 1);
    slots = carve<uint32_t>(c, wide_slot_count(blocks));
    serials = carve<uint32_t>(c, blocks);
    hashes = carve<uint32_t>(c, blocks);
    room = carve<char>(c, kicad_output_room);
  });
  if (!memory) return false;
  walk->state = state;
  state->memory = memory;
  state->serials = serials;
  state->hashes = hashes;
  wide_start(&state->by_symbol, blocks, slots);
  line_start_in(&state->line, walk->out, room, kicad_output_room);
  line_put_text(&state_of(walk)->line, "(kicad_symbol_lib (version 20211014) (generator zt_partdigest)\n");
  return true;
}

static void kicad_end(BlockWalk* walk) {
  line_put_text(&state_of(walk)->line, ")\n");
  line_end(&state_of(walk)->line);
  free_zeroed(state_of(walk)->memory);
  walk->state = nullptr;
}

// Names not found have their lines from the scan and no symbol.
static void kicad_not_found(BlockWalk*, const ListedBlock*) {}

static uint32_t list_index(const BlockWalk* walk, const ListedBlock* block) {
  return uint32_t(block - walk->list->blocks);
}

static void kicad_definition(BlockWalk* walk, const ListedBlock* block) {
  char symbol[kicad_symbol_room];
  if (!enter_symbol(walk, list_index(walk, block), symbol)) return;
  LineSink* out = &state_of(walk)->line;
  const LibraryImage* image = image_of(walk, block);
  DefinitionView def = definition_of(walk, block);
  int kind = symbol_kind(image, &def);
  line_put_text(out, "  (symbol ");
  quoted(out, symbol);
  if (kind == kind_power) line_put_text(out, " (power) (pin_names (offset 0) hide) (pin_numbers hide)");
  else if (kind == kind_graphic) line_put_text(out, " (pin_names (offset 0.508)) (pin_numbers hide)");
  else line_put_text(out, " (pin_names (offset 0.508))");
  line_put_text(out, kind == kind_graphic ? " (in_bom no) (on_board no)\n" : " (in_bom yes) (on_board yes)\n");
  // A large pattern drawn in full before: its outline, and the symbol that
  // draws it named.
  char holder[kicad_symbol_room] = "";
  uint32_t slot = 0;
  long large = def.pattern == no_pattern ? -1 : large_pattern(walk, block->library, def.pattern, &slot);
  if (large >= 0) {
    uint32_t& drawn_by = state_of(walk)->serials[large];
    if (drawn_by == 0)
      drawn_by = list_index(walk, block) + 1;
    else
      block_symbol(walk, drawn_by - 1, holder);
  }
  char description[512];
  size_t length =
      describe(block_name(walk->list, block), symbol, image, &def, holder, description, sizeof description);
  properties(out, image, &def, label_places(image, &def), symbol, description, length);
  units(out, image, &def, symbol, holder[0] == '\0');
  line_put_text(out, "  )\n");
}

// The texts of the definition block at list index parent that its derived
// symbols repeat, worked out when they are not kept.
static const ParentTexts* parent_texts(BlockWalk* walk, uint32_t parent) {
  ParentTexts* texts = &state_of(walk)->parents[parent % parent_texts_kept];
  if (texts->block == parent + 1) return texts;
  const ListedBlock* block = &walk->list->blocks[parent];
  const LibraryImage* image = image_of(walk, block);
  DefinitionView def = definition_of(walk, block);
  char symbol[kicad_symbol_room];
  size_t length = block_symbol(walk, parent, symbol);
  LabelPlaces places = label_places(image, &def);
  texts->block = parent + 1;
  texts->graphic = symbol_kind(image, &def) == kind_graphic;
  texts->symbol_length = uint8_t(quoted_into(texts->symbol, symbol, length));
  texts->place_length = uint8_t(point_text(places.centre, places.bottom, texts->place));
  return texts;
}

// The derived symbol of a further name of the definition written before.
static void kicad_equivalence(BlockWalk* walk, const ListedBlock* block) {
  if (block->index >= walk->list->count) return;
  const ListedBlock* parent = &walk->list->blocks[block->index];
  if (parent->kind != block_definition) return;
  char symbol[kicad_symbol_room];
  if (!enter_symbol(walk, list_index(walk, block), symbol)) return;
  const ParentTexts* texts = parent_texts(walk, block->index);
  LineSink* out = &state_of(walk)->line;
  char quoted_symbol[2 * kicad_symbol_room + 2];
  size_t quoted_length = quoted_into(quoted_symbol, symbol, std::strlen(symbol));
  line_put_text(out, "  (symbol ");
  line_put(out, quoted_symbol, quoted_length);
  line_put_text(out, " (extends ");
  line_put(out, texts->symbol, texts->symbol_length);
  line_put_char(out, ')');
  value_property(out, texts->place, texts->place_length, texts->graphic, quoted_symbol, quoted_length);
  // Only a name made valid has a description: the library's name.
  const char* name = block_name(walk->list, block);
  if (std::strcmp(name, symbol) != 0) {
    char description[512];
    DefinitionView none = {};
    description_property(out, description, describe(name, symbol, nullptr, &none, "", description, sizeof description));
  }
  line_put_text(out, ")\n");
}

const BlockWriter kicad_writer = {kicad_begin,       kicad_pattern,   kicad_definition,
                                  kicad_equivalence, kicad_not_found, kicad_end,
                                  nullptr};
