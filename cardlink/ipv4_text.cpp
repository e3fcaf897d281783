// Strict, locale-free reader of a dotted IPv4 address text. The system
// resolvers accept shorthand forms ("127.1", hex parts) that would turn a
// mistyped address into some other host; the card's address is always four
// decimal parts.
#include "ipv4_text.h"

bool ParseIpv4Text(const char* text, uint8_t out[4]) {
  if (!text) return false;
  const char* p = text;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (*p != '.') return false;
      ++p;
    }
    int value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      if (++digits > 3) return false;
      value = value * 10 + (*p - '0');
      ++p;
    }
    if (digits == 0 || value > 255) return false;
    out[part] = static_cast<uint8_t>(value);
  }
  return *p == '\0';
}
