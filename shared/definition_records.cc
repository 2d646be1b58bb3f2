/*
 * Decodes part definitions, pins and patterns from a library image into small views, and checks
 * that a definition's data fits the block. Views hold offsets, not copies, so the image must
 * outlive their use. pin_at relies on the pin_size that definition_at worked out.
 */
#include "shared/definition_records.h"

#include "shared/library_file.h"

static const uint32_t pin_count_mask = 0x0FFF;
static const uint32_t pin_fixed_size = 4;
static const uint16_t type_s_bit = 1u << 12;

DefinitionView definition_at(const LibraryImage* image, uint32_t at) {
  DefinitionView def;
  def.at = at;
  def.xsize = library_u8(image, at + definition_xsize_field);
  def.ysize = library_u8(image, at + definition_ysize_field);
  def.devices = library_u8(image, at + definition_devices_field);
  def.ref_text = library_u16(image, at + definition_ref_field);
  def.pattern = library_u16(image, at + definition_pattern_field);
  def.pin_count = uint16_t(library_u16(image, at + definition_pin_count_field) & pin_count_mask);
  // Each device adds one 2-byte pin number, so a package of 2 devices has entries of 8 bytes.
  def.pin_size = pin_fixed_size + 2u * def.devices;
  return def;
}

PinView pin_at(const LibraryImage* image, const DefinitionView* def, uint32_t pin) {
  uint32_t at = def->at + definition_head_size + pin * def->pin_size;
  uint16_t attributes = library_u16(image, at + pin_attributes_field);
  PinView view;
  view.position = uint8_t(attributes & 0xFF);
  view.side = uint8_t((attributes >> 8) & 3);
  // Attributes 0x8203 give position 3, side 2 (right) and type 2 (negated); bit 12 would override
  // the upper two bits.
  view.type = (attributes & type_s_bit) ? uint8_t(pin_type_s) : uint8_t(attributes >> 14);
  view.name = library_u16(image, at + pin_name_field);
  view.numbers = at + pin_fixed_size;
  return view;
}

PatternView pattern_at(const LibraryImage* image, uint32_t at) {
  PatternView view;
  view.at = at;
  view.width = library_u16(image, at + pattern_width_field);
  view.height = library_u16(image, at + pattern_height_field);
  // A width of 9 dots takes 2 bytes per row.
  view.row_bytes = (uint32_t(view.width) + 7) / 8;
  return view;
}

bool definition_inside(const LibraryImage* image, const DefinitionView* def) {
  // Cannot overflow: 4095 pins of 514 bytes and the head make 2,104,842.
  uint32_t size = definition_head_size + uint32_t(def->pin_count) * def->pin_size;
  if (!library_holds(image, def->at, size)) return false;
  if (!library_holds_text(image, library_text_at(image, def->ref_text))) return false;
  for (uint32_t j = 0; j < def->pin_count; j++) {
    PinView pin = pin_at(image, def, j);
    if (pin.name == no_pin_name) continue;
    uint32_t name = library_text_at(image, pin.name);
    if (!library_holds(image, name, 1)) return false;
    // A length byte of 5 at offset 100 needs bytes 100 to 105 inside.
    if (!library_holds(image, name + 1, library_u8(image, name))) return false;
  }
  if (def->pattern == no_pattern) return true;
  // Two bytes are enough, since library_pattern_at reads only a 16-bit offset from the entry,
  // which must be inside before it is followed.
  if (!library_holds(image, library_pattern_entry_at(image, def->pattern), 2)) return false;
  PatternView pattern = pattern_at(image, library_pattern_at(image, def->pattern));
  uint64_t pattern_size = pattern_head_size + uint64_t(pattern.height) * pattern.row_bytes;
  // The size stays below 2^32 even at 65,535 by 65,535 dots, so the cast loses nothing.
  return library_holds(image, pattern.at, uint32_t(pattern_size));
}
