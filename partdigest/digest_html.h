// The digest as one self-contained HTML page: inline CSS and SVG, no script,
// nothing fetched. At the top the schematics' names, the key, the names no
// library holds and an index of every name; then a card per block in digest
// order, in a grid as wide as the window: each pattern drawn dot for dot,
// each definition with its names, REF text and a drawing of its symbol,
// each equivalence as a line. A pattern is drawn once, in its own card, and
// each symbol that uses it refers to that drawing. The page is also
// well-formed XML, so it reads alike as HTML and as XHTML.
//
// Units, which the library format leaves open, as the page's key states
// them: a symbol's body is Xsize by Ysize grid units, with the symbol's
// origin at its top-left corner; 10 pattern dots make a grid unit, dot
// (c, r) standing c / 10 units right of and r / 10 units below the origin;
// a pin at position p stands p + 1/2 units from the top corner (left and
// right sides) or from the left corner (top and bottom sides).
#pragma once

#include "partdigest/digest_blocks.h"

// Drawing scale of the page, in CSS pixels.
constexpr int html_grid_unit = 40;     // one grid unit of a symbol
constexpr int html_symbol_dot = 4;     // one pattern dot in a symbol (10 to a unit)
constexpr int html_symbol_margin = 40; // around a symbol's body, for pins and numbers
constexpr int html_pin_length = 20;    // a pin's stroke outward from the body
constexpr int html_pattern_cell = 10;  // one dot of a pattern shown alone
constexpr int html_pattern_margin = 6;
static_assert(html_grid_unit == 10 * html_symbol_dot, "ten pattern dots make a grid unit");

extern const BlockWriter html_writer;
