/*
 * Hashes a byte key by running its chunks through hash_step and hash_end.
 */
#include "shared/hash_table.h"

uint32_t hash_bytes(const void* key, size_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(key);
  uint64_t hash = 0;
  for (size_t i = 0; i < length; i += 8) {
    uint64_t chunk = 0;
    // A 10-byte key gives chunks of 8 and 2 bytes.
    size_t count = length - i < 8 ? length - i : 8;
    for (size_t k = 0; k < count; k++) chunk |= uint64_t(bytes[i + k]) << (8 * k);
    hash = hash_step(hash, chunk);
  }
  return hash_end(hash);
}
