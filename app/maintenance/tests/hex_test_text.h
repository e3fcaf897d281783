// Intel HEX text for the firmware tests, built the way a linker writes it:
// one record per line, the checksum the two's complement of the byte sum.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One record line (CR LF ended) of type at the 16-bit offset of address;
// count_field, when given, is written as the count whatever the data holds.
inline std::string HexRecordLine(uint32_t address, uint8_t type, const std::vector<uint8_t>& data,
                                 int count_field = -1) {
  const uint8_t count = uint8_t(count_field >= 0 ? count_field : int(data.size()));
  std::vector<uint8_t> b = {count, uint8_t(address >> 8), uint8_t(address), type};
  b.insert(b.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (uint8_t v : b) sum = uint8_t(sum + v);
  b.push_back(uint8_t(-sum));
  static const char* digits = "0123456789ABCDEF";
  std::string line = ":";
  for (uint8_t v : b) {
    line += digits[v >> 4];
    line += digits[v & 15];
  }
  return line + "\r\n";
}

inline const std::string kHexEndRecord = ":00000001FF\r\n";
