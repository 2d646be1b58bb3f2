// The digest as a KiCad symbol library (.kicad_sym, the S-expression format
// of version 20211014, which KiCad 6 and every later version read), written
// block by block as the list of blocks is walked: a symbol per definition
// block, a derived symbol ("extends") per further name of a definition
// written before; patterns are drawn inside the symbols that use them.
//
// Geometry is worked out in integer mils and written as millimetres by
// integer arithmetic, so no locale reaches the file. A grid unit is 100 mil
// and a pattern dot 10 mil. The body is Xsize by Ysize units; a pin at
// position p stands p + 1/2 units along its side (from the top corner of
// the left and right sides, from the left corner of the top and bottom
// sides), 150 mil long. The symbol's origin is the point (ox + 1/2,
// oy + 1/2) units from the body's top-left corner, ox = Xsize / 2 and
// oy = Ysize / 2 rounded down, which puts the outer end of every pin on the
// 100 mil grid. KiCad's y axis points up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "partdigest/digest_blocks.h"
#include "partdigest/digest_tables.h"


// A symbol name: the digest's name (16 characters at most), and "_" and a
// serial where a name is taken already.
constexpr size_t kicad_symbol_room = seen_name_room + 12;

// The writer of the library. Its state, made by its begin for the list it
// walks: every symbol written so far by its name, so that no name is taken
// twice, and per block its symbol's serial and the hash of its name, and
// for a definition where its Value stands, which its derived symbols
// share.
extern const BlockWriter kicad_writer;

// Pieces, for the tests.
//
// mil as millimetres: "-2.54", "0.0254", "0"; out has 32 bytes.
size_t kicad_mm(long mil, char* out);
// A pin name (a CountedText) in KiCad's text markup: each run of marked
// characters an overbar "~{...}", "~" for no name; out has
// kicad_pin_name_room bytes.
constexpr size_t kicad_pin_name_room = 1024;
size_t kicad_pin_name(const uint8_t* counted, char* out);
// The outer end of a pin in mils and its orientation (0, 90, 180, 270: the
// direction from that end towards the body).
struct KicadPinPlace {
  long x, y;
  int orientation;
};
KicadPinPlace kicad_pin_place(const DefinitionView* def, const PinView* pin);
