// Frame check of the simulated card. Pure functions, any thread.
#include "sim_wire.h"

namespace cardsim::wire {

uint16_t Crc16(const uint8_t* data, size_t length) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
  }
  return crc;
}

bool FrameCrcOk(const uint8_t* frame) {
  return Crc16(frame, kPayloadSize) == GetU16(frame + kCrcLow);
}

void SealFrame(uint8_t* frame) { PutU16(frame + kCrcLow, Crc16(frame, kPayloadSize)); }

}  // namespace cardsim::wire
