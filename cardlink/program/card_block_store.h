// Read side of the card block store, for the block streaming of the
// exchange thread. The program builder owns and fills the store; the
// streaming only reads it, under the library's lock, up to the count the
// last complete parse published.
#pragma once

#include <cstdint>

#include "block_record.h"

// Number of card blocks the streaming may read.
uint32_t CardBlockStoreCount();

// The card block at index as its 176-byte record; false when index is not
// below the count.
bool CardBlockStoreRead(uint32_t index, BlockRecord* out);
