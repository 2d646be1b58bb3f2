// The digest as one JSON document (docs/partdigest.schema.json): the
// libraries loaded, then the blocks in digest order.
#pragma once

#include <string>

struct DigestForm;
struct LibrarySet;

// Builds the document of the listed blocks into document. Throws only
// std::bad_alloc.
void digest_json(const DigestForm* form, const LibrarySet* libraries, std::string* document);
