// CRC-16/MODBUS, CRC-32 and XTEA encipherment, bit by bit and without
// tables: a frame is 20 bytes and an image at most 253,440, so speed does
// not matter and a table would only be more to get wrong. No state.
#include "crc_xtea.h"

uint16_t Crc16ModbusOf(const uint8_t* data, size_t length) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < length; ++i) {
    crc = static_cast<uint16_t>(crc ^ data[i]);
    for (int bit = 0; bit < 8; ++bit) {
      const bool carry = (crc & 1u) != 0;
      crc = static_cast<uint16_t>(crc >> 1);
      if (carry) crc = static_cast<uint16_t>(crc ^ 0xA001u);
    }
  }
  return crc;
}

void Crc16Modbus(const uint8_t* bytes, uint8_t* low, uint8_t* high) {
  const uint16_t crc = Crc16ModbusOf(bytes, kBootCrcCoveredBytes);
  *low = static_cast<uint8_t>(crc & 0xFF);
  *high = static_cast<uint8_t>(crc >> 8);
}

uint32_t Crc32(const uint8_t* data, uint32_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

// The published XTEA round: each half is mixed with a shift-and-add of the
// other and a key word picked by the running sum (bits 0-1 before the sum
// steps for the first half, bits 11-12 after it for the second).
void XteaEncryptBlock(uint32_t block[2], const uint32_t key[4]) {
  constexpr uint32_t kDelta = 0x9E3779B9u;
  constexpr int kCycles = 32;
  uint32_t v0 = block[0];
  uint32_t v1 = block[1];
  uint32_t sum = 0;
  for (int i = 0; i < kCycles; ++i) {
    v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
    sum += kDelta;
    v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
  }
  block[0] = v0;
  block[1] = v1;
}
