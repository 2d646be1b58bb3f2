/*
 * Builds byte images of schematic files, library files and config text in memory, plus the helpers
 * that patch, cut, write and read them. Callers fill plain spec structs; schematic data becomes a
 * header record with further records appended, while a library is planned first as offsets and
 * section buffers and then concatenated. Nothing is validated: overrides and oversized values go
 * into the bytes as given or truncated, so malformed images can be built on purpose. The functions
 * share no state, and the put and get helpers do the little-endian work for the rest.
 */
#include "test_images.h"

#include <algorithm>
#include <cstdio>

namespace fixture {
namespace {

// Zero counts as an override; only negative values mean "use the real length". A real length of
// 300 is capped to 255, but an override of 300 keeps just its low byte, 44.
uint8_t length_byte(size_t actual, int override_len) {
  if (override_len >= 0) return static_cast<uint8_t>(override_len);
  return static_cast<uint8_t>(std::min<size_t>(actual, 255));
}

// Length byte followed by the text, cut to the field and the rest filled.
void put_counted_field(Bytes& b, size_t at, size_t field, const std::string& s,
                       int override_len, uint8_t fill) {
  b[at] = length_byte(s.size(), override_len);
  // The text starts one byte in, hence s[i - 1]. A 20-byte field holds 19 characters, and the
  // length byte is not adjusted when the text is cut.
  for (size_t i = 1; i < field; ++i)
    b[at + i] = i - 1 < s.size() ? static_cast<uint8_t>(s[i - 1]) : fill;
}

// Returns 0 for types from 10 up, which have no fixed size. header_record raises that to its
// minimum, and plain_record asks only for types below 10.
size_t fixed_size(uint8_t type) {
  if (type <= 1) return 6;
  if (type <= 4) return 10;
  if (type <= 6) return 18;
  if (type == 7) return 38;
  if (type <= 9) return 60;
  return 0;
}

// Follows alias_of links from part i; returns the part whose definition is
// written, or i itself when the chain leads nowhere.
size_t definition_owner(const std::vector<LibPartSpec>& parts, size_t i) {
  size_t at = i;
  // A chain without a cycle visits each part at most once, so running out of steps proves a cycle.
  // With parts 0 -> 1 -> 2 and 2 not an alias, all three give 2. If 0 points out of range and 1
  // points to 0, part 1 gives 1, not 0: every part on a broken chain falls back to itself.
  for (size_t steps = 0; steps <= parts.size(); ++steps) {
    int next = parts[at].alias_of;
    if (next < 0) return at;
    if (static_cast<size_t>(next) >= parts.size()) return i;
    at = static_cast<size_t>(next);
  }
  return i;  // cycle
}

void put_section_ref(Bytes& b, size_t at, uint32_t offset) {
  put_u16(b, at, static_cast<uint16_t>(offset));
  put_u16(b, at + 2, 0);
}

}  // namespace

// ---------------------------------------------------------------- schematic

Bytes part_record(const PartSpec& p) {
  Bytes b(part_record_size, p.unused_fill);
  b[0] = p.type;
  put_u16(b, part_pos1, static_cast<uint16_t>(p.pos1));
  put_u16(b, part_pos2, static_cast<uint16_t>(p.pos2));
  b[part_device] = p.device;
  put_counted_field(b, part_name_field, part_name_field_size, p.part_name,
                    p.part_name_len, p.unused_fill);
  put_counted_field(b, part_reference_field, part_reference_field_size,
                    p.reference, p.reference_len, p.unused_fill);
  // Padding here is 0 whatever unused_fill says, because the name ends at the first NUL rather
  // than by a length byte.
  for (size_t i = 0; i < part_lib_name_field_size; ++i)
    b[part_lib_name_field + i] =
        i < p.lib_part_name.size() ? static_cast<uint8_t>(p.lib_part_name[i]) : 0;
  return b;
}

Bytes file_id(int id_variant) {
  int digit = id_variant % 10;
  // The remainder of a negative number is negative in C++, so -3 becomes 7 and the result stays a
  // decimal digit.
  if (digit < 0) digit += 10;
  Bytes id = bytes_of("ZT DATA FILE $000");
  id.push_back(static_cast<uint8_t>('0' + digit));
  id.push_back(0x1A);
  id.push_back(0);
  return id;
}

Bytes header_record(int id_variant, uint8_t type) {
  size_t size = fixed_size(type);
  // The ID ends at offset 22, so types whose fixed size is smaller, or 0, are widened to make room
  // for the copy below.
  if (size < file_id_offset + file_id_size) size = file_id_offset + file_id_size;
  Bytes b(size, 0);
  b[0] = type;
  Bytes id = file_id(id_variant);
  std::copy(id.begin(), id.end(), b.begin() + file_id_offset);
  return b;
}

// The value wraps as a byte: offset 1 gives 0xA5 and offset 92 gives 0x00.
uint8_t plain_fill(size_t offset) {
  return static_cast<uint8_t>(0xA5 + offset - 1);
}

Bytes plain_record(uint8_t type, uint16_t size_word) {
  size_t size;
  if (type < 10)
    size = fixed_size(type);
  else if (type < 16)
    size = 12;
  else
    size = std::max<size_t>(size_word, 12);
  Bytes b(size);
  b[0] = type;
  for (size_t i = 1; i < size; ++i) b[i] = plain_fill(i);
  // Must follow the fill loop, which would otherwise overwrite the word.
  if (type >= 16) put_u16(b, record_size_word, size_word);
  return b;
}

Bytes schematic(const SchematicSpec& s) {
  // The header is the default type 7, so the first entry of records starts at offset 38.
  Bytes b = header_record(s.id_variant);
  for (const Bytes& r : s.records) append(b, r);
  return b;
}

Bytes schematic_of_parts(const std::vector<PartSpec>& parts) {
  SchematicSpec s;
  for (const PartSpec& p : parts) s.records.push_back(part_record(p));
  return schematic(s);
}

// ------------------------------------------------------------------ library

uint16_t pin_attributes(uint8_t position, unsigned side, unsigned type,
                        bool s_flag) {
  // Position takes bits 0-7, side 8-9, the flag 12 and type 14-15; the other bits stay 0. Position
  // 5, side 2, type 1 gives 0x4205. Side and type are masked so that larger values can't spill
  // into neighbouring bits.
  return static_cast<uint16_t>(position | (side & 3u) << 8 |
                               (s_flag ? 1u << 12 : 0u) | (type & 3u) << 14);
}

// Has to agree with the stride used when library() writes pins: put_u16 grows a buffer that is too
// short instead of failing, which would shift all later definitions.
size_t definition_size(const DefinitionSpec& def) {
  return def_pins + def.pins.size() * (4 + 2 * size_t{def.devices});
}

Bytes library(const LibrarySpec& plan, LibraryLayout* layout) {
  const std::vector<LibPartSpec>& parts = plan.parts;
  const size_t n = parts.size();
  LibraryLayout l;

  // Fixed-size tables first, so every later offset is known up front.
  l.name_index = lib_header_size;
  // With 2 parts and 1 pattern the tables start at 42, 50 and 54, and the text section at 60.
  l.def_table = static_cast<uint32_t>(l.name_index + n * name_index_entry_size);
  l.pattern_table = static_cast<uint32_t>(l.def_table + n * 2);
  l.text_section = static_cast<uint32_t>(
      l.pattern_table + plan.patterns.size() * pattern_table_entry_size);

  std::vector<size_t> owner(n);
  // An owner always owns itself, so owner[i] == i picks exactly the parts whose definition, REF
  // text and pin names are written.
  for (size_t i = 0; i < n; ++i) owner[i] = definition_owner(parts, i);

  // Text section: part names, then REF texts, then pin names.
  Bytes text;
  for (const LibPartSpec& p : parts) {
    l.name_offsets.push_back(static_cast<uint32_t>(text.size()));
    append(text, bytes_of(p.name));
    text.push_back(0);
  }
  std::vector<uint32_t> ref_offset(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (owner[i] != i) continue;
    ref_offset[i] = static_cast<uint32_t>(text.size());
    append(text, bytes_of(parts[i].def.ref));
    text.push_back(0);
  }
  std::vector<std::vector<uint32_t>> pin_name_offset(n);
  for (size_t i = 0; i < n; ++i) {
    if (owner[i] != i) continue;
    for (const PinSpec& pin : parts[i].def.pins) {
      if (!pin.has_name) {
        // Unnamed pins still get an entry, so that index k matches the pin list when the
        // definitions are written.
        pin_name_offset[i].push_back(no_pin_name);
        continue;
      }
      pin_name_offset[i].push_back(static_cast<uint32_t>(text.size()));
      text.push_back(length_byte(pin.name.size(), pin.name_len));
      append(text, bytes_of(pin.name));
    }
  }

  // Definition section.
  l.def_section = static_cast<uint32_t>(l.text_section + text.size());
  Bytes defs;
  std::vector<uint32_t> own_offset(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (owner[i] != i) continue;
    const DefinitionSpec& d = parts[i].def;
    own_offset[i] = static_cast<uint32_t>(defs.size());
    Bytes rec(definition_size(d), 0);
    rec[def_xsize] = d.xsize;
    rec[def_ysize] = d.ysize;
    rec[def_devices] = d.devices;
    put_u16(rec, def_ref_text, static_cast<uint16_t>(ref_offset[i]));
    put_u16(rec, def_pattern, d.pattern);
    // The low 12 bits hold the count and the top 4 come from the spec: 14 pins with 0x3000 gives
    // 0x300E.
    put_u16(rec, def_pin_count,
            static_cast<uint16_t>((d.pins.size() & 0x0FFF) |
                                  (d.pin_count_high_bits & 0xF000)));
    size_t at = def_pins;
    for (size_t k = 0; k < d.pins.size(); ++k) {
      const PinSpec& pin = d.pins[k];
      put_u16(rec, at, pin.attributes);
      put_u16(rec, at + 2, static_cast<uint16_t>(pin_name_offset[i][k]));
      for (size_t dev = 0; dev < d.devices; ++dev)
        put_u16(rec, at + 4 + 2 * dev,
                dev < pin.numbers.size() ? pin.numbers[dev] : 0);
      at += 4 + 2 * size_t{d.devices};
    }
    append(defs, rec);
  }
  // Needs a pass of its own, since an alias may refer to a part later in the list whose offset was
  // not yet known above.
  for (size_t i = 0; i < n; ++i) l.def_offsets.push_back(own_offset[owner[i]]);

  // Pattern section.
  l.pattern_section = static_cast<uint32_t>(l.def_section + defs.size());
  Bytes pats;
  for (const PatternSpec& p : plan.patterns) {
    l.pattern_offsets.push_back(static_cast<uint32_t>(pats.size()));
    // Rounds up to whole bytes, so a width of 9 takes 2 bytes per row.
    const size_t row_bytes = (size_t{p.width} + 7) / 8;
    const size_t body = row_bytes * p.height;
    Bytes rec(4 + body, 0);
    put_u16(rec, 0, p.width);
    put_u16(rec, 2, p.height);
    if (!p.rows.empty()) {
      for (size_t r = 0; r < p.height && r < p.rows.size(); ++r) {
        const std::string& row = p.rows[r];
        for (size_t c = 0; c < row.size() && c < row_bytes * 8; ++c)
          if (row[c] == '*')
            rec[4 + r * row_bytes + c / 8] |= static_cast<uint8_t>(0x80 >> (c % 8));
      }
    } else {
      for (size_t k = 0; k < body && k < p.raw_rows.size(); ++k)
        rec[4 + k] = p.raw_rows[k];
    }
    append(pats, rec);
  }

  // Assemble.
  Bytes b(lib_header_size, 0);
  Bytes magic = bytes_of("LIB FOR ZT000\x1A");
  std::copy(magic.begin(), magic.end(), b.begin());
  put_u16(b, lib_part_count,
          static_cast<uint16_t>(plan.part_count >= 0 ? plan.part_count : n));
  put_section_ref(b, lib_name_index_ref, l.name_index);
  put_section_ref(b, lib_def_table_ref, l.def_table);
  put_section_ref(b, lib_def_section_ref, l.def_section);
  put_section_ref(b, lib_pattern_table_ref, l.pattern_table);
  put_section_ref(b, lib_pattern_section_ref, l.pattern_section);
  put_section_ref(b, lib_text_section_ref, l.text_section);

  // From here the append order must match the order in which the offsets were computed above, or
  // the section references in the header point at the wrong bytes.
  for (size_t i = 0; i < n; ++i) {
    Bytes entry(name_index_entry_size, 0);
    put_u16(entry, 0, static_cast<uint16_t>(l.name_offsets[i]));
    append(b, entry);
  }
  for (size_t i = 0; i < n; ++i) {
    Bytes entry(2, 0);
    put_u16(entry, 0, static_cast<uint16_t>(l.def_offsets[i]));
    append(b, entry);
  }
  for (uint32_t off : l.pattern_offsets) {
    Bytes entry(pattern_table_entry_size, 0);
    put_u16(entry, 0, static_cast<uint16_t>(off));
    append(b, entry);
  }
  append(b, text);
  append(b, defs);
  append(b, pats);

  // The move empties l, so it has to come after the last use of the offsets.
  if (layout) *layout = std::move(l);
  return b;
}

// ------------------------------------------------------------------- config

std::string config(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += '\n';
  }
  return out;
}

// ---------------------------------------------------------- damage and files

Bytes cut(Bytes b, size_t keep) {
  if (keep < b.size()) b.resize(keep);
  return b;
}

void put_u8(Bytes& b, size_t offset, uint8_t v) {
  if (b.size() < offset + 1) b.resize(offset + 1, 0);
  b[offset] = v;
}

void put_u16(Bytes& b, size_t offset, uint16_t v) {
  if (b.size() < offset + 2) b.resize(offset + 2, 0);
  b[offset] = static_cast<uint8_t>(v & 0xFF);
  b[offset + 1] = static_cast<uint8_t>(v >> 8);
}

uint8_t get_u8(const Bytes& b, size_t offset) {
  return offset < b.size() ? b[offset] : 0;
}

uint16_t get_u16(const Bytes& b, size_t offset) {
  // When only the low byte lies inside the buffer, the high byte reads as 0.
  return static_cast<uint16_t>(get_u8(b, offset) | get_u8(b, offset + 1) << 8);
}

void append(Bytes& b, const Bytes& more) {
  b.insert(b.end(), more.begin(), more.end());
}

Bytes bytes_of(const std::string& s) {
  Bytes b;
  b.reserve(s.size());
  for (char c : s) b.push_back(static_cast<uint8_t>(c));
  return b;
}

bool write_file(const std::string& path, const Bytes& b) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // An empty buffer skips fwrite and still leaves an empty file, counted as success.
  bool ok = b.empty() || std::fwrite(b.data(), 1, b.size(), f) == b.size();
  // fclose comes first in the condition so that the file is closed even after a failed write; its
  // result counts because buffered data may only be written out then.
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

bool write_file(const std::string& path, const std::string& text) {
  return write_file(path, bytes_of(text));
}

Bytes read_file(const std::string& path) {
  Bytes b;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return b;
  uint8_t buf[4096];
  size_t got;
  // fread returns 0 at the end and also on an error, so a failed read gives the bytes collected so
  // far.
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
    b.insert(b.end(), buf, buf + got);
  std::fclose(f);
  return b;
}

LibPartSpec defined_part(const std::string& name, uint8_t xsize, uint8_t ysize, uint8_t devices,
                         const std::string& ref, uint16_t pattern, std::vector<PinSpec> pins) {
  // alias_of keeps its default of -1, which makes definition_owner return the part itself.
  LibPartSpec p;
  p.name = name;
  p.def.xsize = xsize;
  p.def.ysize = ysize;
  p.def.devices = devices;
  p.def.ref = ref;
  p.def.pattern = pattern;
  p.def.pins = std::move(pins);
  return p;
}

PartSpec placed_part(int16_t pos1, int16_t pos2, const std::string& part_name, const std::string& reference,
                     const std::string& lib_part_name) {
  PartSpec p;
  p.pos1 = pos1;
  p.pos2 = pos2;
  p.part_name = part_name;
  p.reference = reference;
  p.lib_part_name = lib_part_name;
  return p;
}

PinSpec named_pin(uint8_t position, unsigned side, unsigned type, const std::string& name,
                  std::vector<uint16_t> numbers) {
  PinSpec p;
  p.attributes = pin_attributes(position, side, type);
  p.name = name;
  p.numbers = std::move(numbers);
  return p;
}

std::string part_line(const char* part_name, const char* reference, int device) {
  char line[128];
  // The widths are minimums: short names are padded on the right, longer ones are kept whole.
  // Output stops at 127 characters, which would drop the newline.
  std::snprintf(line, sizeof line, "PART:%-15s NUM:%-7s DEVICE:%d\n", part_name, reference, device);
  return line;
}

std::string power_line(const char* part_name, const char* reference) {
  char line[128];
  std::snprintf(line, sizeof line, "POWER_SYMBOL:%-15s NUM:%-7s\n", part_name, reference);
  return line;
}

}  // namespace fixture
