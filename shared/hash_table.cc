#include "shared/hash_table.h"

// A chunk of count bytes (at most 8), the first in its low byte: on a
// little-endian machine, the bytes as they lie in memory.
static uint64_t chunk_of(const uint8_t* bytes, size_t count) {
  uint64_t chunk = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(&chunk, bytes, count);
#else
  for (size_t k = 0; k < count; k++) chunk |= uint64_t(bytes[k]) << (8 * k);
#endif
  return chunk;
}

uint32_t hash_bytes(const void* key, size_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(key);
  uint64_t hash = 0;
  size_t i = 0;
  for (; length - i >= 8; i += 8) hash = hash_step(hash, chunk_of(bytes + i, 8));
  if (i < length) hash = hash_step(hash, chunk_of(bytes + i, length - i));
  return hash_end(hash);
}
