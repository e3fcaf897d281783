/*
 * Plays the card's boot loader for tests: each request frame gets a reply built in Answer, which
 * checks the checksum, carries out the command and seals the result. Command '2' opens an upload,
 * '3' brings 16 bytes at a time, '8' checks the image, '7' reads it back and '4' starts it. Toggle
 * bytes tell a resent frame from a new one, and fault options can drop, delay or spoil replies.
 */
#include "boot_loader.h"

#include <algorithm>
#include <cstring>

namespace cardsim {
namespace {

constexpr uint32_t kBootUploadBytesPerFrame = 16;

uint32_t Le32(const uint8_t* b) {
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
void PutLe32(uint8_t* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[i] = uint8_t(v >> (8 * i));
}

// The checksum covers bytes 0 to 19 and is stored low byte first.
void Seal(uint8_t* frame) {
  uint16_t crc = BootCrc16(frame, 20);
  frame[20] = uint8_t(crc & 0xFF);
  frame[21] = uint8_t(crc >> 8);
}

constexpr uint32_t kDelta = 0x9E3779B9u;

// XTEA decryption of one 64-bit block. The rounds run backwards, so sum starts at 32 times the
// delta, modulo 2^32, and ends at 0.
void Decipher(uint32_t v[2], const uint32_t k[4]) {
  uint32_t v0 = v[0], v1 = v[1], sum = kDelta * 32u;
  for (int i = 0; i < 32; ++i) {
    v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + k[(sum >> 11) & 3]);
    sum -= kDelta;
    v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + k[sum & 3]);
  }
  v[0] = v0;
  v[1] = v1;
}

}  // namespace

uint16_t BootCrc16(const uint8_t* data, int length) {
  uint16_t crc = 0xFFFF;
  for (int i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
  }
  return crc;
}

uint32_t BootCrc32(const uint8_t* data, uint32_t length) {
  if (length == 0) return 0;
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

BootLoader::BootLoader() : flash_(kBootFlashBytes, 0xFF) {}

void BootLoader::EnterBootMode() {
  state_.in_boot_mode = true;
  state_.upload_complete = false;
  state_.started = false;
  // -1 matches no byte value, so the first frame counts as new whatever its toggle.
  last_toggle_ = -1;
  read_pos_ = 0;
  last_read_toggle_ = -1;
}

void BootLoader::LeaveBootMode() { state_.in_boot_mode = false; }

void BootLoader::DecipherPage(uint32_t p) {
  // Block chaining restarts on every page from a value derived from the page's offset, so a page
  // can be deciphered without its neighbours.
  uint32_t iv[2] = {p, ~p};
  Decipher(iv, options_.key);
  uint32_t prev[2] = {iv[0], iv[1]};
  for (uint32_t b = 0; b < 256; b += 8) {
    uint8_t* at = flash_.data() + p + b;
    uint32_t c[2] = {Le32(at), Le32(at + 4)};
    uint32_t v[2] = {c[0], c[1]};
    Decipher(v, options_.key);
    PutLe32(at, v[0] ^ prev[0]);
    PutLe32(at + 4, v[1] ^ prev[1]);
    // The block was overwritten in place, so the saved cipher text is what chains into the next
    // one.
    prev[0] = c[0];
    prev[1] = c[1];
  }
}

void BootLoader::TakeUpload(const uint8_t* request) {
  const int toggle = request[18];
  // A repeated toggle means the sender missed the reply. Writing the data again would shift the
  // rest of the image by 16 bytes.
  if (toggle == last_toggle_) {
    ++state_.resends_taken;
    return;
  }
  last_toggle_ = toggle;
  if (state_.upload_complete) return;  // nothing after the last frame until the next '2'
  if (state_.written + 16 <= kBootFlashBytes) {
    std::memcpy(flash_.data() + state_.written, request + 2, 16);
    state_.written += 16;
    // A page is deciphered once its sixteenth frame is in. A shorter tail stays as it was
    // received.
    if (options_.encipher && state_.written % 256 == 0) DecipherPage(state_.written - 256);
  }
  // True only for the frame that covers the cell: cell 20 is flipped when written reaches 32, and
  // at 48 the sum 20 + 16 is too small.
  if (options_.bad_cell >= 0 && uint64_t(options_.bad_cell) < state_.written &&
      uint64_t(options_.bad_cell) + kBootUploadBytesPerFrame >= state_.written) {
    flash_[size_t(options_.bad_cell)] ^= 0xFF;
  }
  if (request[19] == 0) state_.upload_complete = true;
}

bool BootLoader::Answer(const uint8_t* request, uint8_t* reply) {
  if (drop_after_ > 0 && --drop_after_ == 0) return false;
  std::memset(reply, 0, kBootFrameBytes);
  const bool sealed = BootCrc16(request, 20) == (uint16_t(request[20]) | uint16_t(request[21]) << 8);
  // A busy loader answers without carrying out the command, and only well-sealed frames use up the
  // busy count.
  if (!sealed || busy_ > 0) {
    if (sealed) --busy_;
    else ++state_.bad_frames;
    std::memset(reply, 0x01, 4);
    Seal(reply);
    return true;
  }
  ++state_.frames;
  const uint8_t command = request[1];
  reply[0] = 0x1C;
  reply[1] = command;
  switch (command) {
    case '2':
      state_.written = 0;
      state_.upload_complete = false;
      state_.verified = false;
      last_toggle_ = -1;
      read_pos_ = 0;
      last_read_toggle_ = -1;
      reply[2] = 1;
      reply[3] = options_.encipher ? 1 : 0;
      break;
    case '3':
      TakeUpload(request);
      break;
    case '8': {
      read_pos_ = 0;
      last_read_toggle_ = -1;
      if (!options_.supports_check) {
        reply[1] = '?';
        break;
      }
      const uint32_t length = Le32(request + 2);
      const uint32_t crc = Le32(request + 6);
      // The length must lie within what was written, and the checksum is taken over flash, after
      // any deciphering.
      state_.verified = state_.upload_complete && length > 0 && length <= state_.written &&
                        BootCrc32(flash_.data(), length) == crc;
      reply[2] = state_.verified ? 1 : 0;
      break;
    }
    case '7': {
      // A changed toggle moves on by 16 bytes, and the same one repeats the block. The first read
      // stays at 0 because no toggle is known yet.
      if (request[2] != last_read_toggle_ && last_read_toggle_ >= 0) read_pos_ += 16;
      last_read_toggle_ = request[2];
      for (int i = 0; i < 16; ++i) {
        const uint32_t at = read_pos_ + uint32_t(i);
        // The data starts at byte 0 and replaces the echo set above.
        reply[i] = at < kBootFlashBytes ? flash_[at] : 0xFF;
      }
      reply[16] = 0;
      break;
    }
    case '4':
      ++state_.starts;
      // Without the image check the loader trusts the read-back the PC made.
      state_.started = state_.verified || (!options_.supports_check && state_.upload_complete);
      break;
    default:
      break;  // '0', '1' and anything else: the echo alone
  }
  Seal(reply);
  if (corrupt_ > 0) {
    --corrupt_;
    // Done after sealing, so the checksum no longer matches the content.
    reply[20] ^= 0x5A;
  }
  return true;
}

}  // namespace cardsim
