#include "partdigest/digest_html.h"

#include <cstdint>
#include <cstring>

#include "shared/definition_records.h"
#include "shared/library_file.h"
#include "shared/output.h"

// Colours the render test looks for: the paper of each drawing tells where
// the drawing stands on the page.
static const char symbol_paper[] = "#fdfbea";
static const char pattern_paper[] = "#eef2fb";
// The style sheet in page_head repeats this colour for text and strokes, so a new colour has to go
// into both.
static const char ink[] = "#1b2233";
static const char grid_ink[] = "#cdd3e2";

// Stops inside the head, after the style element: html_begin adds the title and closes the head.
// The functions below write these class names, so a class renamed here has to be renamed there
// too.
static const char page_head[] =
    "<!DOCTYPE html>\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\"/>\n"
    "<meta name=\"viewport\" content=\"width=device-width\"/>\n"
    "<style>\n"
    "body { font-family: sans-serif; margin: 16px; color: #1b2233; background: #ffffff; }\n"
    "h1 { font-size: 20px; margin: 0 0 8px 0; }\n"
    "h2 { font-size: 16px; margin: 0 0 4px 0; font-family: monospace; }\n"
    "p { margin: 2px 0; font-size: 13px; }\n"
    ".key { font-size: 12px; border: 1px solid #c8cbd4; padding: 6px 10px; margin: 0 0 12px 0; }\n"
    ".key li { margin: 1px 0; }\n"
    ".key dl { display: grid; grid-template-columns: max-content 1fr; gap: 1px 10px; margin: 4px 0; }\n"
    ".key dt { font-family: monospace; font-weight: bold; color: #a03a24; }\n"
    ".key dd { margin: 0; }\n"
    ".names { font-size: 13px; margin: 0 0 12px 0; column-width: 11em; }\n"
    ".names a { display: block; font-family: monospace; }\n"
    ".missing { border: 1px solid #d9a89c; background: #fbefec; padding: 6px 10px; margin: 0 0 12px 0; }\n"
    ".cards { display: grid; grid-template-columns: repeat(auto-fill, minmax(340px, 1fr)); gap: 12px; "
    "align-items: start; }\n"
    ".cards > section, .cards > p { border: 1px solid #c8cbd4; border-radius: 4px; padding: 8px; margin: 0; "
    "overflow-x: auto; }\n"
    "svg { display: block; margin: 6px 0; }\n"
    "svg text { font-family: monospace; font-size: 11px; fill: #1b2233; }\n"
    "svg text.number { fill: #2450a0; }\n"
    "svg text.type { fill: #a03a24; font-size: 11px; font-weight: bold; }\n"
    "svg .body, svg .pin { fill: none; stroke: #1b2233; stroke-width: 2; }\n"
    "svg .h { text-anchor: middle; }\n"
    "svg .end { text-anchor: end; }\n"
    "table.devices { border-collapse: collapse; font-size: 12px; font-family: monospace; }\n"
    "table.devices td, table.devices th { border: 1px solid #c8cbd4; padding: 1px 6px; text-align: right; }\n"
    ".mono { font-family: monospace; }\n"
    ".marked { text-decoration: overline; }\n"
    ".byte { color: #a03a24; }\n"
    "</style>\n";

// Closes the main element that html_begin opens around the cards.
static const char page_end[] = "</main>\n</body>\n</html>\n";

// What each pin type is, beside the word the digest writes for it.
static const char* const pin_type_meanings[pin_type_count] = {
    "plain: neither flag", "clock", "negated", "negated clock: both flags",
    "the type S, whatever the two flags hold"};

// Text bytes as page text (never an attribute's value, so a quote stands as
// it is): markup characters escaped, control bytes (0x00 to 0x1F, 0x7F to
// 0x9F) as \xNN, bytes 0xA0 to 0xFF as the characters U+00A0 to U+00FF. No
// markup: a control byte takes four bytes of the page wherever it stands,
// which keeps a text of them within a small factor of its size in the text
// form, and the page's title reads it alike.
static void text_in(Sink* out, const uint8_t* bytes, size_t length) {
  static const char hex[] = "0123456789ABCDEF";
  size_t plain = 0;
  for (size_t i = 0; i < length; i++) {
    uint8_t c = bytes[i];
    bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
    if (!control && c != '&' && c != '<' && c != '>') continue;
    sink_latin1(out, bytes + plain, i - plain);
    plain = i + 1;
    if (c == '&') {
      sink_text(out, "&amp;");
    } else if (c == '<') {
      sink_text(out, "&lt;");
    } else if (c == '>') {
      sink_text(out, "&gt;");
    } else {
      const char escaped[4] = {'\\', 'x', hex[c >> 4], hex[c & 15]};
      sink_bytes(out, escaped, 4);
    }
  }
  sink_latin1(out, bytes + plain, length - plain);
}

static void text(Sink* out, const char* zero_ended) {
  text_in(out, reinterpret_cast<const uint8_t*>(zero_ended), std::strlen(zero_ended));
}

// Brings its own leading space, so it can follow an element's name or another attribute directly.
// The value is a number and needs no escaping.
static void attribute(Sink* out, const char* name, long value) {
  sink_char(out, ' ');
  sink_text(out, name);
  sink_text(out, "=\"");
  sink_number(out, value);
  sink_char(out, '"');
}

// The form that viewBox, path data and transforms share: two numbers with a space between them.
static void pair(Sink* out, long x, long y) {
  sink_number(out, x);
  sink_char(out, ' ');
  sink_number(out, y);
}

static void mono(Sink* out, const char* zero_ended) {
  sink_text(out, "<span class=\"mono\">");
  text(out, zero_ended);
  sink_text(out, "</span>");
}

static void library_name(Sink* out, const LibrarySet* libraries, uint16_t library) {
  mono(out, libraries->images[library].file_name);
}

// The anchor of the card of the block at list index i.
static void card_id(Sink* out, int i) {
  // Ids and the links to them are both written through here and so agree: list index 5 gives
  // card-5. The # of a link is the caller's.
  sink_text(out, "card-");
  sink_number(out, i);
}

// The viewBox is as large as the drawing itself, so one unit inside it is one pixel. x and y may
// be negative: callers pass minus their margin, which keeps 0, 0 at the corner of the body or
// pattern. The paper is drawn first so that the rest lies over it. The element stays open for the
// caller to fill and close.
static void svg_open(Sink* out, const char* css_class, long x, long y, long width, long height,
                     const char* paper) {
  sink_text(out, "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"");
  sink_text(out, css_class);
  sink_char(out, '"');
  attribute(out, "width", width);
  attribute(out, "height", height);
  sink_text(out, " viewBox=\"");
  pair(out, x, y);
  sink_char(out, ' ');
  pair(out, width, height);
  sink_text(out, "\">\n<rect");
  attribute(out, "x", x);
  attribute(out, "y", y);
  attribute(out, "width", width);
  attribute(out, "height", height);
  sink_text(out, " fill=\"");
  sink_text(out, paper);
  sink_text(out, "\"/>\n");
}

// html_begin calls this twice, for the title element and for the heading, so it writes only the
// words and leaves the elements around them to its caller.
static void page_title(BlockWalk* walk) {
  Sink* out = walk->out;
  sink_text(out, "PartDigest: ");
  if (walk->source_count == 0) sink_text(out, "all libraries");
  for (int i = 0; i < walk->source_count; i++) {
    if (i) sink_text(out, ", ");
    text(out, walk->sources[i]);
  }
}

// The key: the units and scale the drawings use, and what the letters mean.
static void page_key(Sink* out) {
  // The sizes come from the constants the drawings use, but the relations between them are fixed
  // text. Ten dots to a unit holds only while html_grid_unit is ten times html_symbol_dot, and the
  // half unit of a pin has to match pin_stroke.
  sink_text(out, "<div class=\"key\"><ul>\n<li>Sizes and positions are in grid units; a unit is drawn ");
  sink_number(out, html_grid_unit);
  sink_text(out, " pixels wide. A symbol's body is Xsize by Ysize units, and its top-left corner is the "
                 "symbol's origin.</li>\n<li>Ten pattern dots make a unit: dot (column c, row r) of a symbol's "
                 "pattern stands c/10 units right of and r/10 units below the origin, a square of ");
  sink_number(out, html_symbol_dot);
  sink_text(out, " pixels. A pattern shown alone is drawn dot for dot, a square of ");
  sink_number(out, html_pattern_cell);
  sink_text(out, " pixels for each dot.</li>\n<li>A pin at position p stands p + 1/2 units from the top corner "
                 "of the left or right side, or from the left corner of the top or bottom side, as a stroke of ");
  sink_number(out, html_pin_length);
  sink_text(out, " pixels outward from the body.</li>\n<li>Beside each pin stroke: its number on device 0 and "
                 "its type when it is not \"");
  sink_text(out, pin_type_word(pin_plain));
  sink_text(out, "\"; inside the body its name, marked characters with a bar over them. A package of several "
                 "devices lists every device's numbers in a table under the drawing.</li>\n"
                 "<li>Bytes that are not printable characters are shown as \\xNN.</li>\n</ul>\n<dl>\n");
  // The word comes from pin_type_word and the meaning from pin_type_meanings, both by the type's
  // value, so a new type needs its meaning at the same place in that table.
  for (int type = 0; type < pin_type_count; type++) {
    sink_text(out, "<dt>");
    sink_text(out, pin_type_word(uint8_t(type)));
    sink_text(out, "</dt><dd>pin type: ");
    sink_text(out, pin_type_meanings[type]);
    sink_text(out, "</dd>\n");
  }
  sink_text(out, "<dt>-12</dt><dd>a pin number whose flag is set: \"-\" before the number</dd>\n</dl></div>\n");
}

// The names no library holds, apart at the top; then every name the digest
// prints, each a link to its card.
static void page_index(BlockWalk* walk) {
  // Goes over the whole list before any card is written, which works because the list is complete
  // when the walk begins.
  Sink* out = walk->out;
  const BlockList* list = walk->list;
  if (list->missing.count > 0) {
    sink_text(out, "<div class=\"missing\"><h2>Not found</h2>\n<p>No library holds these names:</p>\n"
                   "<div class=\"names\">\n");
    for (uint32_t i = 0; i < list->count; i++) {
      if (list->blocks[i].kind != block_not_found) continue;
      // These entries carry the id themselves and link nowhere, since html_not_found writes no
      // card for them.
      sink_text(out, "<a id=\"");
      card_id(out, int(i));
      sink_text(out, "\">");
      text(out, block_name(list, &list->blocks[i]));
      sink_text(out, "</a>\n");
    }
    sink_text(out, "</div>\n");
    if (list->unlisted_missing > 0) {
      sink_text(out, "<p>And ");
      sink_number(out, list->unlisted_missing);
      sink_text(out, " more parts whose names are not listed here.</p>\n");
    }
    sink_text(out, "</div>\n");
  }
  sink_text(out, "<nav><h2>Index</h2>\n<div class=\"names\">\n");
  for (uint32_t i = 0; i < list->count; i++) {
    const ListedBlock* block = &list->blocks[i];
    if (block->kind != block_definition && block->kind != block_equivalence) continue;
    sink_text(out, "<a href=\"#");
    // An equivalence's index is the list place of its definition, so its entry leads to that
    // definition's card: with the definition at 4 and the equivalence at 7, both entries link to
    // card-4.
    card_id(out, int(block->kind == block_definition ? i : block->index));
    sink_text(out, "\">");
    text(out, block_name(list, block));
    sink_text(out, "</a>\n");
  }
  sink_text(out, "</div></nav>\n");
}

static bool html_begin(BlockWalk* walk) {
  Sink* out = walk->out;
  sink_text(out, page_head);
  sink_text(out, "<title>");
  page_title(walk);
  sink_text(out, "</title>\n</head>\n<body>\n<h1>");
  page_title(walk);
  sink_text(out, "</h1>\n<p>Libraries: ");
  for (uint16_t i = 0; i < walk->libraries->count; i++) {
    if (i) sink_text(out, ", ");
    library_name(out, walk->libraries, i);
  }
  if (walk->libraries->count == 0) sink_text(out, "none");
  sink_text(out, ".</p>\n");
  page_key(out);
  page_index(walk);
  sink_text(out, "<main class=\"cards\">\n");
  return true;
}

static void html_end(BlockWalk* walk) { sink_text(walk->out, page_end); }

// The set dots in the pattern's own units, a dot the unit square from
// (c, r): each run of set dots in a row a stroke one unit wide along the
// row's middle. Drawn once, in the pattern's card, and used by every symbol.
static void dot_path(Sink* out, const LibraryImage* image, const PatternView* pattern, const char* label) {
  // The use elements in html_pattern and symbol_drawing refer to this id. A pattern without a set
  // dot still gets its path, with empty data, so those references have a target.
  sink_text(out, "<path id=\"dots-");
  sink_text(out, label);
  sink_text(out, "\" fill=\"none\" stroke=\"");
  sink_text(out, ink);
  sink_text(out, "\" stroke-width=\"1\" shape-rendering=\"crispEdges\" d=\"");
  // A row 2 with dots at columns 3, 4, 5 and 8 gives M3 2.5h3m2 0h1: start at column 3, draw
  // three, skip two, draw one. Each row with dots starts with an absolute move, so no position is
  // carried from one row to the next.
  for (uint32_t r = 0; r < pattern->height; r++) {
    uint32_t at = 0;  // where the last run of the row ended
    bool first = true;
    uint32_t c = 0;
    while (c < pattern->width) {
      if (!pattern_dot(image, pattern, r, c)) {
        c++;
        continue;
      }
      // Ends one past the last dot of the run. The dot at c is set, so run ends beyond c and the
      // outer loop moves on.
      uint32_t run = c;
      while (run < pattern->width && pattern_dot(image, pattern, r, run)) run++;
      if (first) {
        sink_char(out, 'M');
        sink_number(out, long(c));
        sink_char(out, ' ');
        sink_number(out, long(r));
        // Half a unit down puts the stroke, one unit wide, exactly over its row: row 2 is drawn
        // along 2.5 and covers 2 to 3.
        sink_text(out, ".5");
      } else {
        sink_char(out, 'm');
        // The pen stands where the last run ended, so the move is only the gap between the two
        // runs.
        sink_number(out, long(c - at));
        sink_text(out, " 0");
      }
      sink_char(out, 'h');
      sink_number(out, long(run - c));
      first = false;
      at = run;
      c = run;
    }
  }
  sink_text(out, "\"/>\n");
}

// Lines one pixel wide every step pixels across a box: a stroke as wide as
// the box, dashed.
static void grid_lines(Sink* out, long width, long height, long step) {
  // This path runs down the middle and is as wide as the box, so each dash of one pixel becomes a
  // horizontal line across it; the second path runs sideways and gives the vertical lines. The
  // dash and its gap add up to step.
  sink_text(out, "<path fill=\"none\" stroke=\"");
  sink_text(out, grid_ink);
  sink_text(out, "\" shape-rendering=\"crispEdges\" stroke-dasharray=\"1 ");
  sink_number(out, step - 1);
  sink_text(out, "\" d=\"M");
  pair(out, width / 2, 0);
  sink_char(out, 'v');
  // The extra pixel lets the last line show: with a height of 8 and a step of 4 the dashes start
  // at 0, 4 and 8, and the one at 8 needs the path to reach 9.
  sink_number(out, height + 1);
  sink_text(out, "\"");
  attribute(out, "stroke-width", width + 1);
  sink_text(out, "/>\n<path fill=\"none\" stroke=\"");
  sink_text(out, grid_ink);
  sink_text(out, "\" shape-rendering=\"crispEdges\" stroke-dasharray=\"1 ");
  sink_number(out, step - 1);
  sink_text(out, "\" d=\"M");
  pair(out, 0, height / 2);
  sink_char(out, 'h');
  sink_number(out, width + 1);
  sink_text(out, "\"");
  attribute(out, "stroke-width", height + 1);
  sink_text(out, "/>\n");
}

static void html_pattern(BlockWalk* walk, const ListedBlock* block) {
  Sink* out = walk->out;
  const LibraryImage* image = image_of(walk, block);
  PatternView pattern = pattern_of(walk, block);
  char label[pattern_label_room];
  // The label serves as heading, as the card's id, which html_definition links to, and as the id
  // of the dots.
  pattern_label(block->library, uint16_t(block->index), label);
  sink_text(out, "<section class=\"pattern\" id=\"pattern-");
  sink_text(out, label);
  sink_text(out, "\">\n<h2>Pattern ");
  sink_text(out, label);
  sink_text(out, "</h2>\n<p>Pattern ");
  sink_number(out, block->index);
  sink_text(out, " of ");
  library_name(out, walk->libraries, block->library);
  sink_text(out, ": ");
  sink_number(out, pattern.width);
  sink_text(out, " by ");
  sink_number(out, pattern.height);
  sink_text(out, " dots.</p>\n");
  const long cell = html_pattern_cell;
  const long margin = html_pattern_margin;
  // In pixels from here on, at one cell to a dot; the margin is added on both sides in the call
  // below.
  long width = long(pattern.width) * cell, height = long(pattern.height) * cell;
  svg_open(out, "pattern-drawing", -margin, -margin, width + 2 * margin, height + 2 * margin, pattern_paper);
  // The grid's dashes start at 0 and come every cell: a line on every cell's edge.
  sink_text(out, "<g transform=\"translate(-0.5 -0.5)\">\n");
  // Drawn before the dots, so that set dots cover the lines.
  grid_lines(out, width, height, cell);
  sink_text(out, "</g>\n<defs>\n");
  dot_path(out, image, &pattern, label);
  sink_text(out, "</defs>\n<use href=\"#dots-");
  sink_text(out, label);
  // The path is in dots, so this scale makes each one a square of html_pattern_cell pixels.
  sink_text(out, "\" transform=\"scale(");
  sink_number(out, cell);
  sink_text(out, ")\"/>\n</svg>\n</section>\n");
}

// A pin name as the digest shows it, marked characters overlined.
static void pin_name_text(Sink* out, const uint8_t* counted) {
  uint32_t shown = shown_name_length(counted);
  for (uint32_t i = 1; i <= shown; i++) {
    uint8_t c = uint8_t(counted[i] & ~pin_name_mark);
    bool marked = (counted[i] & pin_name_mark) != 0;
    if (marked) sink_text(out, "<tspan class=\"marked\" text-decoration=\"overline\">");
    if (c != 0) text_in(out, &c, 1);
    else if (marked) sink_text(out, "&#xA0;");  // a marked 0 shows its mark alone
    if (marked) sink_text(out, "</tspan>");
  }
}

// The sign stands for the flag and not for a negative number: the digits come from the masked bits
// alone, so a flagged 12 is shown as -12 and a flagged 0 as -0.
static void pin_number_text(Sink* out, uint16_t word) {
  if (word & pin_number_flag) sink_char(out, '-');
  sink_number(out, word & pin_number_mask);
}

// A text element; css_class also carries its anchor ("h" middle, "end").
static void svg_label(Sink* out, const char* css_class, long x, long y, bool rotate) {
  // Leaves the text element open: the caller writes the content and the closing tag.
  sink_text(out, "<text class=\"");
  sink_text(out, css_class);
  sink_char(out, '"');
  attribute(out, "x", x);
  attribute(out, "y", y);
  if (rotate) {
    // Turned about its own anchor, the text reads upward. The dy shift acts in the turned
    // coordinates, so on the page it moves the text sideways and centres it on the pin's line.
    sink_text(out, " transform=\"rotate(-90 ");
    pair(out, x, y);
    sink_text(out, ")\" dy=\"0.35em\"");
  }
  sink_char(out, '>');
}

// Where a pin's stroke meets the body, and its direction outward.
struct PinStroke {
  // One of dx and dy is 0 and the other 1 or -1; pin_strokes and pin_labels depend on it.
  long x, y, dx, dy;
};

static PinStroke pin_stroke(const DefinitionView* def, const PinView* pin) {
  const long unit = html_grid_unit;
  // The middle of the pin's unit: position 2 lies two and a half units along its side.
  long along = long(pin->position) * unit + unit / 2;
  switch (pin->side) {
    case pin_left: return {0, along, -1, 0};
    // y grows downward in SVG, so outward from the top side is -1.
    case pin_top: return {along, 0, 0, -1};
    case pin_right: return {long(def->xsize) * unit, along, 1, 0};
    default: return {along, long(def->ysize) * unit, 0, 1};
  }
}

// Every pin's stroke, in one path.
static void pin_strokes(Sink* out, const LibraryImage* image, const DefinitionView* def) {
  if (def->pin_count == 0) return;
  sink_text(out, "<path class=\"pin\" d=\"");
  for (uint32_t j = 0; j < def->pin_count; j++) {
    PinView pin = pin_at(image, def, j);
    PinStroke stroke = pin_stroke(def, &pin);
    sink_char(out, 'M');
    pair(out, stroke.x, stroke.y);
    // As one of dx and dy is 0, their sum is the sign of the one that counts: a left pin draws h
    // with minus the pin length, a bottom pin v with plus.
    sink_char(out, stroke.dx ? 'h' : 'v');
    sink_number(out, (stroke.dx + stroke.dy) * html_pin_length);
  }
  sink_text(out, "\"/>\n");
}

// The texts beside a pin's stroke and inside the body.
static void pin_labels(Sink* out, const LibraryImage* image, const DefinitionView* def, uint32_t j) {
  PinView pin = pin_at(image, def, j);
  const long length = html_pin_length;
  long width = long(def->xsize) * html_grid_unit, height = long(def->ysize) * html_grid_unit;
  PinStroke stroke = pin_stroke(def, &pin);
  long x = stroke.x, y = stroke.y, dx = stroke.dx, dy = stroke.dy;
  bool vertical = dx == 0;
  // The middle of the stroke outside the body, which number and type are placed around.
  long mid_x = x + dx * length / 2, mid_y = y + dy * length / 2;
  // A definition with no devices has no pin number to read.
  if (def->devices > 0) {
    // On an upright stroke the number ends to its left and the type starts to its right; on a
    // level one the number stands above and the type below. So the two keep clear of each other.
    if (vertical) svg_label(out, "number end", mid_x - 4, mid_y + 4, false);
    else svg_label(out, "number h", mid_x, mid_y - 4, false);
    // The first of the pin's numbers is that of device 0; the rest appear in device_table.
    pin_number_text(out, library_u16(image, pin.numbers));
    sink_text(out, "</text>\n");
  }
  if (pin.type != pin_plain) {
    if (vertical) svg_label(out, "type", mid_x + 4, mid_y + 4, false);
    else svg_label(out, "type h", mid_x, mid_y + 12, false);
    sink_text(out, pin_type_word(pin.type));
    sink_text(out, "</text>\n");
  }
  if (pin.name == no_pin_name) return;
  const uint8_t* counted = image->block + library_text_at(image, pin.name);
  // A name that is empty, or begins with an unmarked 0, shows nothing and gets no text element.
  if (shown_name_length(counted) == 0) return;
  switch (pin.side) {
    // Names start or end 5 pixels inside the body. Turned text reads upward, so a top pin's name
    // is anchored at its end, just under the top edge, and a bottom pin's at its start, just above
    // the bottom edge. The 4 added to y lowers the baseline so that level text sits about the
    // pin's line.
    case pin_left: svg_label(out, "name", 5, y + 4, false); break;
    case pin_top: svg_label(out, "name end", x, 5, true); break;
    case pin_right: svg_label(out, "name end", width - 5, y + 4, false); break;
    default: svg_label(out, "name", x, height - 5, true); break;
  }
  pin_name_text(out, counted);
  sink_text(out, "</text>\n");
}

// The symbol: the body, the pattern's dots from the origin, and the pins.
static void symbol_drawing(Sink* out, const LibraryImage* image, const DefinitionView* def, uint16_t library) {
  const long unit = html_grid_unit, dot = html_symbol_dot, margin = html_symbol_margin;
  long width = long(def->xsize) * unit, height = long(def->ysize) * unit;
  // Zeroed, so that without a pattern its width and height are 0 and leave the drawing's size
  // alone.
  PatternView pattern = {};
  if (def->pattern != no_pattern) pattern = pattern_at(image, library_pattern_at(image, def->pattern));
  // Room for whatever stands beyond the body: pins further along a side
  // than the body is long, and a pattern larger than the body.
  long right = width, bottom = height;
  for (uint32_t j = 0; j < def->pin_count; j++) {
    PinView pin = pin_at(image, def, j);
    // The far edge of the pin's unit: a left pin at position 6 needs 7 units, so a drawing whose
    // body is 4 units high grows to 7.
    long along = long(pin.position + 1) * unit;
    if ((pin.side == pin_left || pin.side == pin_right) && along > bottom) bottom = along;
    if ((pin.side == pin_top || pin.side == pin_bottom) && along > right) right = along;
  }
  if (long(pattern.width) * dot > right) right = long(pattern.width) * dot;
  if (long(pattern.height) * dot > bottom) bottom = long(pattern.height) * dot;
  // Only the paper grows with right and bottom; the body below keeps its own width and height.
  svg_open(out, "symbol", -margin, -margin, right + 2 * margin, bottom + 2 * margin, symbol_paper);
  sink_text(out, "<rect class=\"body\" x=\"0\" y=\"0\"");
  attribute(out, "width", width);
  attribute(out, "height", height);
  sink_text(out, "/>\n");
  // The pattern's drawing, its dot squares centred on their points: dot
  // (c, r) at (c, r) x the dot's pixels.
  if (def->pattern != no_pattern) {
    char label[pattern_label_room];
    // Must give the label html_pattern used, so it takes the index of the library the definition
    // is in. Patterns are numbered per library, and the letter tells apart equal numbers from two
    // of them.
    pattern_label(library, def->pattern, label);
    sink_text(out, "<use href=\"#dots-");
    sink_text(out, label);
    sink_text(out, "\" transform=\"translate(");
    // The path puts dot (c, r) in the square from (c, r). Scaling acts first, then this shift
    // moves it back by half a dot, so with 2 pixels to a dot, dot 3 covers 5 to 7 around its point
    // at 6.
    pair(out, -dot / 2, -dot / 2);
    sink_text(out, ") scale(");
    sink_number(out, dot);
    sink_text(out, ")\"/>\n");
  }
  // Strokes and labels come after the pattern and so lie over its dots.
  pin_strokes(out, image, def);
  for (uint32_t j = 0; j < def->pin_count; j++) pin_labels(out, image, def, j);
  sink_text(out, "</svg>\n");
}

static void device_table(Sink* out, const LibraryImage* image, const DefinitionView* def) {
  sink_text(out, "<table class=\"devices\">\n<tr><th>pin</th>");
  for (uint32_t d = 0; d < def->devices; d++) {
    sink_text(out, "<th>device ");
    sink_number(out, d);
    sink_text(out, "</th>");
  }
  sink_text(out, "</tr>\n");
  for (uint32_t j = 0; j < def->pin_count; j++) {
    PinView pin = pin_at(image, def, j);
    sink_text(out, "<tr><th>");
    // The side's letter with the position names the pin, as the drawing itself shows no positions.
    sink_char(out, pin_side_letter(pin.side));
    sink_number(out, pin.position);
    sink_text(out, "</th>");
    for (uint32_t d = 0; d < def->devices; d++) {
      sink_text(out, "<td>");
      // A pin's numbers are 16-bit words in a row, one per device, so device d is 2 * d bytes
      // after the first.
      pin_number_text(out, library_u16(image, pin.numbers + 2 * d));
      sink_text(out, "</td>");
    }
    sink_text(out, "</tr>\n");
  }
  sink_text(out, "</table>\n");
}

static void html_definition(BlockWalk* walk, const ListedBlock* block) {
  Sink* out = walk->out;
  const LibraryImage* image = image_of(walk, block);
  DefinitionView def = definition_of(walk, block);
  uint32_t here = uint32_t(block - walk->list->blocks);
  sink_text(out, "<section class=\"definition\" id=\"");
  card_id(out, int(here));
  sink_text(out, "\">\n<h2>");
  text(out, block_name(walk->list, block));
  sink_text(out, "</h2>\n<p>REF ");
  mono(out, reinterpret_cast<const char*>(image->block + library_text_at(image, def.ref_text)));
  sink_text(out, "; ");
  sink_number(out, def.xsize);
  sink_text(out, " x ");
  sink_number(out, def.ysize);
  sink_text(out, " units; ");
  sink_number(out, def.devices);
  sink_text(out, def.devices == 1 ? " device" : " devices");
  sink_text(out, " per package; ");
  if (def.pattern != no_pattern) {
    char label[pattern_label_room];
    pattern_label(block->library, def.pattern, label);
    sink_text(out, "pattern <a href=\"#pattern-");
    sink_text(out, label);
    sink_text(out, "\">");
    sink_text(out, label);
    sink_text(out, "</a>; ");
  }
  sink_text(out, "from ");
  library_name(out, walk->libraries, block->library);
  sink_text(out, ".</p>\n");
  long other = next_equivalence(walk->list, here);
  if (other >= 0) {
    sink_text(out, "<p>Equivalent names: <span class=\"mono\">");
    for (bool first = true; other >= 0; other = next_equivalence(walk->list, uint32_t(other)), first = false) {
      if (!first) sink_text(out, ", ");
      text(out, block_name(walk->list, &walk->list->blocks[other]));
    }
    sink_text(out, "</span></p>\n");
  }
  symbol_drawing(out, image, &def, block->library);
  if (def.devices > 1 && def.pin_count > 0) device_table(out, image, &def);
  sink_text(out, "</section>\n");
}

// Takes its place among the cards but has no id: the index entry of this name leads to the
// definition's card.
static void html_equivalence(BlockWalk* walk, const ListedBlock* block) {
  Sink* out = walk->out;
  sink_text(out, "<p class=\"equivalence\">");
  mono(out, block_name(walk->list, block));
  sink_text(out, " is another name of ");
  mono(out, earlier_name(walk->list, block));
  sink_text(out, ".</p>\n");
}

// Names not found are listed at the top of the page.
static void html_not_found(BlockWalk*, const ListedBlock*) {}

const BlockWriter html_writer = {html_begin, html_pattern, html_definition, html_equivalence, html_not_found,
                                 html_end,   nullptr};
