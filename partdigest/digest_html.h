// The digest as one self-contained HTML page: inline CSS and SVG, no script,
// nothing fetched. A section per block in digest order: each pattern drawn
// dot for dot, each definition with its names, REF text and a drawing of
// its symbol, each equivalence as a line. The page is also well-formed XML,
// so it reads alike as HTML and as XHTML.
//
// Units, which the library format leaves open, as the page's legend states
// them: a symbol's body is Xsize by Ysize grid units, with the symbol's
// origin at its top-left corner; 10 pattern dots make a grid unit, dot
// (c, r) standing c / 10 units right of and r / 10 units below the origin;
// a pin at position p stands p + 1/2 units from the top corner (left and
// right sides) or from the left corner (top and bottom sides).
#pragma once

#include <string>

struct DigestForm;
struct LibrarySet;

// Drawing scale of the page, in CSS pixels.
constexpr int html_grid_unit = 40;     // one grid unit of a symbol
constexpr int html_symbol_dot = 4;     // one pattern dot in a symbol (10 to a unit)
constexpr int html_symbol_margin = 40; // around a symbol's body, for pins and numbers
constexpr int html_pattern_cell = 10;  // one dot of a pattern shown alone
constexpr int html_pattern_margin = 6;

// Builds the page of the listed blocks into document. Throws only
// std::bad_alloc.
void digest_html(const DigestForm* form, const LibrarySet* libraries, std::string* document);
