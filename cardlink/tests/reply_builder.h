// Builds card replies for the link's plain-function tests: a 110-byte frame
// with chosen fields and a valid CRC, so a test states only what it means.
#pragma once

#include <array>
#include <cstdint>

#include "frame_crc.h"
#include "frame_layout.h"

using Frame = std::array<uint8_t, frame::kSize>;

inline Frame Sealed(Frame f) {
  frame::PutU16(f.data(), frame::kCrc, FrameCrc16(f.data(), frame::kPayload));
  return f;
}

// A good reply echoing `sequence`, all other bytes zero unless set later.
inline Frame Reply(uint8_t sequence) {
  Frame f{};
  f[frame::rep::kSequenceEcho] = sequence;
  return Sealed(f);
}
