// The exchange thread's and the connect's entry points into the locked link
// state: each takes the library's lock for its step only and releases it
// before returning, so no socket call or wait ever runs under it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "exchange_cycle.h"

// Offers the next block, fills the CRC and copies the request (110 bytes) into out.
void LinkExchangePrepare(uint8_t* out);
// After the prepared request went out whole.
void LinkExchangeSent();
// Processes the received bytes of one reply (see TakeReply).
ReplyOutcome LinkExchangeTakeReply(const uint8_t* reply, size_t received);
// The connect's state reset; runs before the exchange thread starts.
void LinkExchangeResetForConnect();
