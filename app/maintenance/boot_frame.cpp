// Building, sealing and reading boot-loader frames. No state; the byte
// positions of the parameters are kept here and nowhere else.
#include "boot_frame.h"

#include "crc_xtea.h"

#include <cstring>

// Each request maker starts from MakeBootRequest's zeroed frame and fills in its own parameters,
// leaving bytes 20 and 21 at 0 until SealBootFrame runs. Sealing comes last, since a later change
// to bytes 0 to 19 makes the seal stale. A reply is read from the outside in: the seal first, then
// the busy test, then the echo and parameter bytes, which mean nothing in a damaged frame.
static_assert(kBootCrcLowByte == kBootCrcCoveredBytes, "the seal follows the bytes it covers");

namespace {

constexpr size_t kReadyFlagByte = 2;           // '2' request: 1
constexpr uint8_t kReadyFlag = 1;
constexpr size_t kEncipherByte = 3;            // '2' reply: 1 = enciphered pages wanted
constexpr size_t kUploadDataByte = 2;          // '3' request: bytes 2 to 17
constexpr size_t kUploadToggleByte = 18;
constexpr size_t kUploadMoreByte = 19;
constexpr size_t kCheckLengthByte = 2;         // '8' request: bytes 2 to 5
constexpr size_t kCheckCrcByte = 6;            // '8' request: bytes 6 to 9
constexpr size_t kCheckVerdictByte = 2;        // '8' reply: 1 = verified
constexpr size_t kReadBackToggleByte = 2;      // '7' request

}  // namespace

void PutU32Le(uint8_t* bytes, uint32_t value) {
  // Shifting the value keeps the byte order independent of the host's: 0x00012345 is stored as 45
  // 23 01 00.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetU32Le(const uint8_t* bytes) {
  // Each byte is widened before its shift; left alone it would promote to a signed int, which 0x80
  // << 24 overflows.
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

BootFrame MakeBootRequest(BootCommand command) {
  BootFrame frame;
  frame.Bytes[0] = kBootFrameMark;
  frame.Bytes[kBootCommandByte] = static_cast<uint8_t>(command);
  return frame;
}

BootFrame MakeReadyRequest() {
  BootFrame frame = MakeBootRequest(BootCommand::Ready);
  frame.Bytes[kReadyFlagByte] = kReadyFlag;
  return frame;
}

BootFrame MakeUploadRequest(const uint8_t data[kBootUploadBytes], uint8_t toggle, bool more_follow) {
  BootFrame frame = MakeBootRequest(BootCommand::Upload);
  std::memcpy(frame.Bytes + kUploadDataByte, data, kBootUploadBytes);
  // Only the lowest bit goes out, so a running counter works as well: 5 is sent as 1.
  frame.Bytes[kUploadToggleByte] = static_cast<uint8_t>(toggle & 1u);
  frame.Bytes[kUploadMoreByte] = more_follow ? 1 : 0;
  return frame;
}

BootFrame MakeImageCheckRequest(uint32_t length, uint32_t image_crc32) {
  BootFrame frame = MakeBootRequest(BootCommand::Check);
  PutU32Le(frame.Bytes + kCheckLengthByte, length);
  PutU32Le(frame.Bytes + kCheckCrcByte, image_crc32);
  return frame;
}

BootFrame MakeReadBackRequest(uint8_t toggle) {
  BootFrame frame = MakeBootRequest(BootCommand::ReadBack);
  // Sent whole, unlike the upload toggle: masking to one bit would turn 2 and 3 into 0 and 1.
  frame.Bytes[kReadBackToggleByte] = toggle;
  return frame;
}

void SealBootFrame(BootFrame& frame) {
  Crc16Modbus(frame.Bytes, &frame.Bytes[kBootCrcLowByte], &frame.Bytes[kBootCrcHighByte]);
}

bool BootFrameSealIsValid(const BootFrame& frame) {
  uint8_t low = 0;
  uint8_t high = 0;
  Crc16Modbus(frame.Bytes, &low, &high);
  return frame.Bytes[kBootCrcLowByte] == low && frame.Bytes[kBootCrcHighByte] == high;
}

bool IsBusyBootReply(const BootFrame& reply, BootExchangeMode mode) {
  if (mode == BootExchangeMode::ReadBack) return reply.Bytes[kReadBackStatusByte] == kReadBackNotReady;
  for (size_t i = 0; i < 4; ++i) {
    // One differing byte settles it. A reply that echoes its command is therefore never busy, as
    // byte 1 then holds a character such as 0x32.
    if (reply.Bytes[i] != kBusyReplyByte) return false;
  }
  return true;
}

bool BootReplyEchoes(const BootFrame& reply, BootCommand command) {
  return reply.Bytes[kBootCommandByte] == static_cast<uint8_t>(command);
}

bool ReadyReplyWantsEncipheredPages(const BootFrame& reply) { return reply.Bytes[kEncipherByte] == 1; }

ImageCheckVerdict ReadImageCheckReply(const BootFrame& reply) {
  // The echo is tested before byte 2, or a loader without this check would be reported as having
  // found a bad image.
  if (!BootReplyEchoes(reply, BootCommand::Check)) return ImageCheckVerdict::NotSupported;
  return reply.Bytes[kCheckVerdictByte] == 1 ? ImageCheckVerdict::Verified : ImageCheckVerdict::Failed;
}
