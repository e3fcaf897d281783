// One-shot command bits: a bit stays set in every request until the card's
// reply acknowledges it, and the acknowledgement clears it. Plain function
// over the request and reply bytes; the exchange thread calls it under the
// library's lock.
#pragma once

#include <cstdint>

#include "block_streaming.h"

// Clears every requested one-shot bit that the reply acknowledges; the
// acknowledged start switches streaming on. Acks of bits not requested
// change nothing.
void ProcessAcknowledgements(uint8_t* request, const uint8_t* reply, BlockStream& stream);
