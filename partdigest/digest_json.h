// The digest as one JSON document (docs/partdigest.schema.json): the
// libraries loaded, then the blocks in digest order, one line a block head,
// a pattern row or a pin.
#pragma once

#include "partdigest/digest_blocks.h"

extern const BlockWriter json_writer;
