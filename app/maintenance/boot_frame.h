// The 22-byte frame of the card's boot loader: its layout, the requests the
// firmware update sends, the seal (CRC-16/MODBUS over bytes 0 to 19) and the
// checks a reply is read with. Pure functions over plain bytes; the link that
// carries the frames is boot_exchange's and boot_link_win's. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kBootFrameSize = 22;       // both directions
inline constexpr uint8_t kBootFrameMark = 0x1C;    // byte 0 of every request
inline constexpr size_t kBootCommandByte = 1;      // the command; an ordinary reply echoes it
inline constexpr size_t kBootCrcLowByte = 20;
inline constexpr size_t kBootCrcHighByte = 21;
inline constexpr size_t kBootUploadBytes = 16;     // image bytes per '3' frame
inline constexpr size_t kReadBackDataBytes = 16;   // flash bytes 0 to 15 of a '7' reply
inline constexpr size_t kReadBackStatusByte = 16;  // of a '7' reply
inline constexpr uint8_t kReadBackNotReady = 0xFF; // that status while the loader is still reading
inline constexpr uint8_t kBusyReplyByte = 0x01;    // bytes 0 to 3 of an ordinary busy reply

// The commands as the PC uses them, by the character byte 1 carries.
enum class BootCommand : uint8_t {
  Probe = '0',     // a correct echo identifies a running boot loader
  Attach = '1',    // sent once after a good probe; its reply is not read
  Ready = '2',     // the loader is ready for an upload (and says whether it wants enciphered pages)
  Upload = '3',    // 16 image bytes
  Start = '4',     // start the new firmware
  ReadBack = '7',  // the next 16 bytes of the written flash
  Check = '8',     // the loader checks the written image against length and CRC-32
};

// A frame as it travels: request or reply.
struct BootFrame {
  uint8_t Bytes[kBootFrameSize] = {};
};

// What counts as a busy reply, and so whether bytes 0 to 15 are data.
enum class BootExchangeMode {
  Ordinary,  // every command but '7'
  ReadBack,  // '7' requests
};

// Little-endian 32-bit numbers, as frame parameters and cipher words are packed.
void PutU32Le(uint8_t* bytes, uint32_t value);
uint32_t GetU32Le(const uint8_t* bytes);

// A request of command with the frame mark and every parameter byte 0; the
// seal is written by the exchange.
BootFrame MakeBootRequest(BootCommand command);

// '2' with parameter byte 2 = 1.
BootFrame MakeReadyRequest();

// '3' with 16 image bytes, the toggle bit (0 or 1; flipped for every new
// frame, kept on a resend) and whether more frames follow.
BootFrame MakeUploadRequest(const uint8_t data[kBootUploadBytes], uint8_t toggle, bool more_follow);

// '8' with the image length and the CRC-32 of the plain, unpadded image.
BootFrame MakeImageCheckRequest(uint32_t length, uint32_t image_crc32);

// '7' with its alternating byte (3 on the first request, then 2, 3, 2 ...).
BootFrame MakeReadBackRequest(uint8_t toggle);

// Writes the CRC-16/MODBUS of bytes 0 to 19 into bytes 20 (low) and 21 (high).
void SealBootFrame(BootFrame& frame);

// Whether bytes 20 and 21 hold the CRC of bytes 0 to 19.
bool BootFrameSealIsValid(const BootFrame& frame);

// A reply that asks for the same request again: in ordinary mode bytes 0 to 3
// all 0x01; in read-back mode status byte 16 = 0xFF (there bytes 0 to 3 are
// flash data and may be anything).
bool IsBusyBootReply(const BootFrame& reply, BootExchangeMode mode);

// Whether an ordinary reply repeats command in byte 1. The exchange leaves
// this to its callers, since a '1' reply is ignored and a '8' reply with
// another byte means "no such check" rather than a fault.
bool BootReplyEchoes(const BootFrame& reply, BootCommand command);

// Byte 3 of a good '2' reply: 1 when the loader wants enciphered pages.
bool ReadyReplyWantsEncipheredPages(const BootFrame& reply);

enum class ImageCheckVerdict {
  Verified,     // echo '8', byte 2 = 1
  Failed,       // echo '8', byte 2 anything else
  NotSupported, // another byte 1: the loader has no such check, read the flash back instead
};
ImageCheckVerdict ReadImageCheckReply(const BootFrame& reply);
