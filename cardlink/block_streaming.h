// Card block streaming: which block the request offers, how a block is laid
// into the request, and how the card's AckedBlock moves the stream on.
// Plain functions over plain data; the exchange thread calls them under the
// library's lock, tests call them directly.
#pragma once

#include <cstdint>

#include "block_record.h"

struct BlockStream {
  bool on = false;          // the card took the start; blocks are offered
  uint32_t next_index = 0;  // index in the card block store of the offered block
};

// Where the blocks come from: the program builder's store in the library,
// a scripted list in tests.
struct BlockSource {
  uint32_t (*count)() = nullptr;
  bool (*read)(uint32_t index, BlockRecord* out) = nullptr;  // false past the end
};

// Writes block b, as the block at `index`, over its bytes of the request;
// every other request byte keeps its value.
void WriteStreamedBlock(uint8_t* request, uint32_t index, const BlockRecord& b);

// Offers block next_index when it exists; past the end the request keeps
// the last block it carried.
void LoadNextBlock(uint8_t* request, const BlockStream& stream, const BlockSource& source);

// After every good reply: finished or halted ends the stream, otherwise an
// AckedBlock naming the offered block advances it by one.
void AcknowledgeBlock(BlockStream& stream, const uint8_t* reply);
