// Reading the card's address text: strict dotted decimal IPv4, four parts
// 0..255, nothing before or after. The connect export is its one user.
// Pure function, any thread.
#pragma once

#include <cstdint>

// False for a null text or anything but four dot-separated numbers 0..255.
bool ParseIpv4Text(const char* text, uint8_t out[4]);
