// CRC-16/MODBUS of the 108 payload bytes of a card frame.
#pragma once

#include <cstddef>
#include <cstdint>

uint16_t FrameCrc16(const uint8_t* bytes, size_t count);
