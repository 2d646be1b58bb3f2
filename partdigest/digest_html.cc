#include "partdigest/digest_html.h"

#include <cstdint>
#include <cstring>

#include "partdigest/digest_forms.h"
#include "partdigest/digest_text.h"
#include "shared/definition_records.h"
#include "shared/library_file.h"
#include "shared/output.h"

// Colours the render test looks for: the paper of each drawing tells where
// the drawing stands on the page.
static const char symbol_paper[] = "#fdfbea";
static const char pattern_paper[] = "#eef2fb";
static const char ink[] = "#1b2233";
static const int pin_length = 20;

static const char page_head[] =
    "<!DOCTYPE html>\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\"/>\n"
    "<title>PartDigest: library material</title>\n"
    "<style>\n"
    "body { font-family: sans-serif; margin: 16px; color: #1b2233; background: #ffffff; }\n"
    "h1 { font-size: 20px; margin: 0 0 8px 0; }\n"
    "h2 { font-size: 16px; margin: 0 0 4px 0; font-family: monospace; }\n"
    "section { margin: 0 0 20px 0; }\n"
    "p { margin: 2px 0; font-size: 13px; }\n"
    ".legend { font-size: 12px; border: 1px solid #c8cbd4; padding: 6px 10px; margin: 0 0 16px 0; }\n"
    ".legend li { margin: 1px 0; }\n"
    "svg { display: block; margin: 6px 0; }\n"
    "svg text { font-family: monospace; font-size: 11px; fill: #1b2233; }\n"
    "svg text.number { fill: #2450a0; }\n"
    "svg text.type { fill: #a03a24; font-size: 9px; }\n"
    "table.devices { border-collapse: collapse; font-size: 12px; font-family: monospace; }\n"
    "table.devices td, table.devices th { border: 1px solid #c8cbd4; padding: 1px 6px; text-align: right; }\n"
    ".mono { font-family: monospace; }\n"
    ".marked { text-decoration: overline; }\n"
    ".byte { color: #a03a24; }\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "<h1>PartDigest: library material</h1>\n";

static const char page_legend[] =
    "<div class=\"legend\"><ul>\n"
    "<li>Sizes and positions are in grid units; a unit is drawn 40 pixels wide. A symbol's body is Xsize by "
    "Ysize units, and its top-left corner is the symbol's origin.</li>\n"
    "<li>Ten pattern dots make a unit: dot (column c, row r) of a symbol's pattern stands c/10 units right of "
    "and r/10 units below the origin. A pattern shown alone is drawn dot for dot, a square for each dot.</li>\n"
    "<li>A pin at position p stands p + 1/2 units from the top corner of the left or right side, or from the "
    "left corner of the top or bottom side, as a stroke outward from the body.</li>\n"
    "<li>Beside each pin stroke: its number on device 0 (\"-\" before it: the number's flag is set) and its "
    "type when it is not \"-\"; inside the body its name, marked characters with a bar over them. A package "
    "of several devices lists every device's numbers in a table under the drawing.</li>\n"
    "<li>Bytes that are not printable characters are shown as \\xNN.</li>\n"
    "</ul></div>\n";

static const char page_end[] = "</body>\n</html>\n";

static void number(std::string* out, long value) {
  char digits[24];
  out->append(digits, decimal_text(value, digits));
}

// Text bytes as page text: markup characters escaped, control characters
// as \xNN, bytes 0xA0 to 0xFF as the characters U+00A0 to U+00FF.
static void text(std::string* out, const uint8_t* bytes, size_t length) {
  static const char hex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < length; i++) {
    uint8_t c = bytes[i];
    if (c == '&') {
      *out += "&amp;";
    } else if (c == '<') {
      *out += "&lt;";
    } else if (c == '>') {
      *out += "&gt;";
    } else if (c == '"') {
      *out += "&quot;";
    } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      *out += "<span class=\"byte\">\\x";
      out->push_back(hex[c >> 4]);
      out->push_back(hex[c & 15]);
      *out += "</span>";
    } else {
      append_latin1(out, reinterpret_cast<const char*>(&c), 1);
    }
  }
}

static void text(std::string* out, const char* zero_ended) {
  text(out, reinterpret_cast<const uint8_t*>(zero_ended), std::strlen(zero_ended));
}

// The same inside SVG text, where a span is a tspan.
static void svg_text(std::string* out, const uint8_t* bytes, size_t length) {
  std::string html;
  text(&html, bytes, length);
  for (size_t at = 0; (at = html.find("<span", at)) != std::string::npos;) html.replace(at, 5, "<tspan");
  for (size_t at = 0; (at = html.find("</span>", at)) != std::string::npos;) html.replace(at, 7, "</tspan>");
  *out += html;
}

static void attribute(std::string* out, const char* name, long value) {
  out->push_back(' ');
  *out += name;
  *out += "=\"";
  number(out, value);
  out->push_back('"');
}

// One dot square per set dot, the set dots of a row joined into runs.
static void dot_path(std::string* out, const LibraryImage* image, const PatternView* pattern, int step, int x0,
                     int y0) {
  *out += "<path shape-rendering=\"crispEdges\" fill=\"";
  *out += ink;
  *out += "\" d=\"";
  for (uint32_t r = 0; r < pattern->height; r++) {
    uint32_t c = 0;
    while (c < pattern->width) {
      if (!pattern_dot(image, pattern, r, c)) {
        c++;
        continue;
      }
      uint32_t run = c;
      while (run < pattern->width && pattern_dot(image, pattern, r, run)) run++;
      out->push_back('M');
      number(out, x0 + long(c) * step);
      out->push_back(' ');
      number(out, y0 + long(r) * step);
      out->push_back('h');
      number(out, long(run - c) * step);
      out->push_back('v');
      number(out, step);
      out->push_back('h');
      number(out, -long(run - c) * step);
      out->push_back('z');
      c = run;
    }
  }
  *out += "\"/>\n";
}

static void svg_open(std::string* out, const char* css_class, long x, long y, long width, long height,
                     const char* paper) {
  *out += "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"";
  *out += css_class;
  out->push_back('"');
  attribute(out, "width", width);
  attribute(out, "height", height);
  *out += " viewBox=\"";
  number(out, x);
  out->push_back(' ');
  number(out, y);
  out->push_back(' ');
  number(out, width);
  out->push_back(' ');
  number(out, height);
  *out += "\">\n<rect";
  attribute(out, "x", x);
  attribute(out, "y", y);
  attribute(out, "width", width);
  attribute(out, "height", height);
  *out += " fill=\"";
  *out += paper;
  *out += "\"/>\n";
}

static void library_name(std::string* out, const LibrarySet* libraries, uint16_t library) {
  *out += "<span class=\"mono\">";
  text(out, libraries->images[library].file_name);
  *out += "</span>";
}

static void pattern_section(std::string* out, const LibrarySet* libraries, const ListedBlock* block) {
  const LibraryImage* image = &libraries->images[block->library];
  PatternView pattern = pattern_at(image, library_pattern_at(image, block->index));
  char label[32];
  pattern_label(block->library, block->index, label);
  *out += "<section class=\"pattern\" id=\"pattern-";
  *out += label;
  *out += "\">\n<h2>Pattern ";
  *out += label;
  *out += "</h2>\n<p>Pattern ";
  number(out, block->index);
  *out += " of ";
  library_name(out, libraries, block->library);
  *out += ": ";
  number(out, pattern.width);
  *out += " by ";
  number(out, pattern.height);
  *out += " dots.</p>\n";
  const long cell = html_pattern_cell;
  const long margin = html_pattern_margin;
  long width = long(pattern.width) * cell, height = long(pattern.height) * cell;
  svg_open(out, "pattern-drawing", -margin, -margin, width + 2 * margin, height + 2 * margin, pattern_paper);
  *out += "<path fill=\"none\" stroke=\"#cdd3e2\" stroke-width=\"1\" shape-rendering=\"crispEdges\" d=\"";
  for (uint32_t r = 0; r <= pattern.height; r++) {
    *out += "M0 ";
    number(out, long(r) * cell);
    out->push_back('h');
    number(out, width);
  }
  for (uint32_t c = 0; c <= pattern.width; c++) {
    out->push_back('M');
    number(out, long(c) * cell);
    *out += " 0v";
    number(out, height);
  }
  *out += "\"/>\n";
  dot_path(out, image, &pattern, int(cell), 0, 0);
  *out += "</svg>\n</section>\n";
}

// A pin name as the digest shows it, marked characters overlined.
static void pin_name_text(std::string* out, const uint8_t* counted) {
  uint32_t shown = shown_name_length(counted);
  for (uint32_t i = 1; i <= shown; i++) {
    uint8_t c = uint8_t(counted[i] & ~pin_name_mark);
    bool marked = (counted[i] & pin_name_mark) != 0;
    if (marked) *out += "<tspan class=\"marked\" text-decoration=\"overline\">";
    if (c != 0) svg_text(out, &c, 1);
    else if (marked) *out += "&#xA0;";  // a marked 0 shows its mark alone
    if (marked) *out += "</tspan>";
  }
}

static void pin_number_text(std::string* out, uint16_t word) {
  if (word & pin_number_flag) out->push_back('-');
  number(out, word & pin_number_mask);
}

static void svg_label(std::string* out, const char* css_class, long x, long y, const char* anchor,
                      const char* rotate) {
  *out += "<text class=\"";
  *out += css_class;
  out->push_back('"');
  attribute(out, "x", x);
  attribute(out, "y", y);
  *out += " text-anchor=\"";
  *out += anchor;
  out->push_back('"');
  if (rotate) {
    *out += " transform=\"rotate(-90 ";
    number(out, x);
    out->push_back(' ');
    number(out, y);
    *out += ")\" dy=\"0.35em\"";
  }
  out->push_back('>');
}

static void pin_drawing(std::string* out, const LibraryImage* image, const DefinitionView* def, uint32_t j) {
  PinView pin = pin_at(image, def, j);
  const long unit = html_grid_unit;
  long along = long(pin.position) * unit + unit / 2;
  long width = long(def->xsize) * unit, height = long(def->ysize) * unit;
  long x = 0, y = 0, dx = 0, dy = 0;  // where the stroke meets the body, and its direction outward
  switch (pin.side) {
    case 0: y = along; dx = -1; break;
    case 1: x = along; dy = -1; break;
    case 2: x = width; y = along; dx = 1; break;
    default: x = along; y = height; dy = 1; break;
  }
  *out += "<path fill=\"none\" stroke=\"";
  *out += ink;
  *out += "\" stroke-width=\"2\" d=\"M";
  number(out, x);
  out->push_back(' ');
  number(out, y);
  out->push_back('l');
  number(out, dx * pin_length);
  out->push_back(' ');
  number(out, dy * pin_length);
  *out += "\"/>\n";
  bool vertical = dx == 0;
  long mid_x = x + dx * pin_length / 2, mid_y = y + dy * pin_length / 2;
  if (def->devices > 0) {
    if (vertical) svg_label(out, "number", mid_x - 4, mid_y + 4, "end", nullptr);
    else svg_label(out, "number", mid_x, mid_y - 4, "middle", nullptr);
    pin_number_text(out, library_u16(image, pin.numbers));
    *out += "</text>\n";
  }
  if (pin.type != 0) {
    if (vertical) svg_label(out, "type", mid_x + 4, mid_y + 4, "start", nullptr);
    else svg_label(out, "type", mid_x, mid_y + 12, "middle", nullptr);
    *out += pin_type_word(pin.type);
    *out += "</text>\n";
  }
  if (pin.name == no_pin_name) return;
  const uint8_t* counted = image->block + library_text_at(image, pin.name);
  if (shown_name_length(counted) == 0) return;
  switch (pin.side) {
    case 0: svg_label(out, "name", 5, y + 4, "start", nullptr); break;
    case 1: svg_label(out, "name", x, 5, "end", "rotate"); break;
    case 2: svg_label(out, "name", width - 5, y + 4, "end", nullptr); break;
    default: svg_label(out, "name", x, height - 5, "start", "rotate"); break;
  }
  pin_name_text(out, counted);
  *out += "</text>\n";
}

// The symbol: the body, the pattern's dots from the origin, and the pins.
static void symbol_drawing(std::string* out, const LibraryImage* image, const DefinitionView* def) {
  const long unit = html_grid_unit, dot = html_symbol_dot, margin = html_symbol_margin;
  long width = long(def->xsize) * unit, height = long(def->ysize) * unit;
  PatternView pattern = {};
  if (def->pattern != no_pattern) pattern = pattern_at(image, library_pattern_at(image, def->pattern));
  // Room for whatever stands beyond the body: pins further along a side
  // than the body is long, and a pattern larger than the body.
  long right = width, bottom = height;
  for (uint32_t j = 0; j < def->pin_count; j++) {
    PinView pin = pin_at(image, def, j);
    long along = long(pin.position + 1) * unit;
    if (pin.side % 2 == 0 && along > bottom) bottom = along;
    if (pin.side % 2 == 1 && along > right) right = along;
  }
  if (long(pattern.width) * dot > right) right = long(pattern.width) * dot;
  if (long(pattern.height) * dot > bottom) bottom = long(pattern.height) * dot;
  svg_open(out, "symbol", -margin, -margin, right + 2 * margin, bottom + 2 * margin, symbol_paper);
  *out += "<rect x=\"0\" y=\"0\"";
  attribute(out, "width", width);
  attribute(out, "height", height);
  *out += " fill=\"none\" stroke=\"";
  *out += ink;
  *out += "\" stroke-width=\"2\"/>\n";
  // Dot squares centred on their points: dot (c, r) at (c, r) x 4 pixels.
  if (def->pattern != no_pattern) dot_path(out, image, &pattern, int(dot), -int(dot) / 2, -int(dot) / 2);
  for (uint32_t j = 0; j < def->pin_count; j++) pin_drawing(out, image, def, j);
  *out += "</svg>\n";
}

static void device_table(std::string* out, const LibraryImage* image, const DefinitionView* def) {
  *out += "<table class=\"devices\">\n<tr><th>pin</th>";
  for (uint32_t d = 0; d < def->devices; d++) {
    *out += "<th>device ";
    number(out, d);
    *out += "</th>";
  }
  *out += "</tr>\n";
  for (uint32_t j = 0; j < def->pin_count; j++) {
    PinView pin = pin_at(image, def, j);
    *out += "<tr><th>";
    out->push_back(pin_side_letter(pin.side));
    number(out, pin.position);
    *out += "</th>";
    for (uint32_t d = 0; d < def->devices; d++) {
      *out += "<td>";
      pin_number_text(out, library_u16(image, pin.numbers + 2 * d));
      *out += "</td>";
    }
    *out += "</tr>\n";
  }
  *out += "</table>\n";
}

static void definition_section(std::string* out, const DigestForm* form, const LibrarySet* libraries,
                               const ListedBlock* block) {
  const LibraryImage* image = &libraries->images[block->library];
  DefinitionView def = definition_at(image, library_definition_at(image, block->index));
  *out += "<section class=\"definition\">\n<h2>";
  text(out, block->name);
  *out += "</h2>\n<p>REF <span class=\"mono\">";
  text(out, reinterpret_cast<const char*>(image->block + library_text_at(image, def.ref_text)));
  *out += "</span>; ";
  number(out, def.xsize);
  *out += " by ";
  number(out, def.ysize);
  *out += " units; ";
  number(out, def.devices);
  *out += def.devices == 1 ? " device" : " devices";
  *out += " per package; ";
  if (def.pattern != no_pattern) {
    char label[32];
    pattern_label(block->library, def.pattern, label);
    *out += "pattern <a href=\"#pattern-";
    *out += label;
    *out += "\">";
    *out += label;
    *out += "</a>; ";
  }
  *out += "from ";
  library_name(out, libraries, block->library);
  *out += ".</p>\n";
  bool first = true;
  for (int i = 0; i < form->count; i++) {
    const ListedBlock* other = &form->blocks[i];
    if (other->kind != block_equivalence || std::strcmp(other->earlier, block->name) != 0) continue;
    *out += first ? "<p>Equivalent names: <span class=\"mono\">" : ", ";
    text(out, other->name);
    first = false;
  }
  if (!first) *out += "</span></p>\n";
  symbol_drawing(out, image, &def);
  if (def.devices > 1 && def.pin_count > 0) device_table(out, image, &def);
  *out += "</section>\n";
}

static void equivalence_line(std::string* out, const ListedBlock* block) {
  *out += "<p class=\"equivalence\"><span class=\"mono\">";
  text(out, block->name);
  *out += "</span> is another name of <span class=\"mono\">";
  text(out, block->earlier);
  *out += "</span>.</p>\n";
}

void digest_html(const DigestForm* form, const LibrarySet* libraries, std::string* document) {
  std::string& out = *document;
  out = page_head;
  out += "<p>Libraries: ";
  for (uint16_t i = 0; i < libraries->count; i++) {
    if (i) out += ", ";
    library_name(&out, libraries, i);
  }
  if (libraries->count == 0) out += "none";
  out += ".</p>\n";
  out += page_legend;
  for (int i = 0; i < form->count; i++) {
    const ListedBlock* block = &form->blocks[i];
    switch (block->kind) {
      case block_pattern:
        pattern_section(&out, libraries, block);
        break;
      case block_definition:
        definition_section(&out, form, libraries, block);
        break;
      default:
        equivalence_line(&out, block);
        break;
    }
  }
  out += page_end;
}
