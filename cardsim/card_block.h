// A card block as the card reads it from a request, and as it should read
// it given the library's 176-byte record of it: the two views the block
// check compares. Pure functions, any thread.
#pragma once

#include "card_simulator.h"

namespace cardsim {

CardBlock BlockFromRequest(const Frame& request);

}  // namespace cardsim
