// The two checksums and the block cipher of the firmware update: the
// CRC-16/MODBUS that seals every boot-loader frame, the IEEE 802.3 CRC-32
// that the loader and the embedded image are checked with, and the XTEA
// encipherment of the upload's pages. Pure functions; the key is always
// the caller's (the installation's setting), none is built in. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kBootCrcCoveredBytes = 20;  // a boot frame's bytes 0 to 19

// CRC-16/MODBUS (initial 0xFFFF, reflected polynomial 0xA001, no final XOR)
// over length bytes; data may be null when length is 0.
uint16_t Crc16ModbusOf(const uint8_t* data, size_t length);

// The frame seal: CRC-16/MODBUS of exactly kBootCrcCoveredBytes bytes, split
// into the low and the high byte as the frame carries them.
void Crc16Modbus(const uint8_t* bytes, uint8_t* low, uint8_t* high);

// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, initial value and
// final XOR 0xFFFFFFFF); 0 for a length of 0, where data may be null.
uint32_t Crc32(const uint8_t* data, uint32_t length);

// Enciphers one 64-bit block in place with XTEA (32 cycles, delta
// 0x9E3779B9): block[0] is the first half, block[1] the second; the
// 128-bit key as four words. The caller packs both from bytes little-endian.
void XteaEncryptBlock(uint32_t block[2], const uint32_t key[4]);
