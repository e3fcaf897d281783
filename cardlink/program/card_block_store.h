// Read side of the card block store, for the block streaming of the
// exchange thread. The program builder owns and fills the store; the
// streaming only reads it, under the library's lock, while no parse runs.
#pragma once

#include <cstdint>

#include "block_record.h"

// Number of card blocks built by the last parse.
uint32_t CardBlockStoreCount();

// Card block at index, or nullptr when index is not below the count.
const BlockRecord* CardBlockStoreAt(uint32_t index);
