// The card's boot loader, which the card runs instead of its application
// while input X10 (APP/BOOT) is inactive. It answers 22-byte frames on the
// card port: probe, attach, ready, 16-byte uploads with a toggle bit, the
// image check against length and CRC-32, read-back and start. It keeps the
// written flash across boot sessions, as a real card does. Its checksums and
// cipher are its own, never the PC's, so a slip on either side makes a test
// fail. Not thread-safe on its own: CardSimulator calls it under its lock.
//
// Where the protocol leaves the loader's working to us:
// - '2' starts a new upload at address 0; a '3' whose toggle equals the
//   last one taken is a resend and is acknowledged without writing;
// - enciphered pages are deciphered once all 256 bytes of a page are in;
// - '7' reads from address 0 after a '2' or '8'; a repeated alternating
//   byte re-sends the last 16 bytes;
// - a damaged request is answered busy (0x01 0x01 0x01 0x01), so the PC
//   sends it again.
#pragma once

#include <cstdint>
#include <vector>

namespace cardsim {

constexpr int kBootFrameBytes = 22;
constexpr uint32_t kBootFlashBytes = 0x3DE00;  // the application area

struct BootLoaderOptions {
  bool encipher = false;        // '2' asks for enciphered pages
  uint32_t key[4] = {};         // the XTEA key the pages are enciphered with
  bool supports_check = true;   // false: '8' is answered with another command byte
  int64_t bad_cell = -1;        // a flash address that stores its byte inverted (-1: none)
};

struct BootLoaderState {
  bool in_boot_mode = false;
  uint64_t frames = 0;          // well-sealed requests answered
  uint64_t bad_frames = 0;      // requests with a wrong seal
  uint32_t written = 0;         // bytes of the current upload, padding included
  bool upload_complete = false; // the last '3' (byte 19 = 0) was taken
  bool verified = false;        // the last '8' matched
  bool started = false;         // '4' came after a verified image
  uint32_t starts = 0;          // '4' requests seen
  uint64_t resends_taken = 0;   // '3' frames recognised as resends
};

class BootLoader {
 public:
  BootLoader();
  void SetOptions(const BootLoaderOptions& options) { options_ = options; }
  const BootLoaderOptions& Options() const { return options_; }
  // Fault injection, each for the next count replies: a wrong seal, or a
  // busy reply in place of the answer (the request is not acted on).
  void CorruptReplies(int count) { corrupt_ = count; }
  void BusyReplies(int count) { busy_ = count; }
  // The connection is dropped after this many more frames (0: never).
  void DropLinkAfter(int frames) { drop_after_ = frames; }

  void EnterBootMode();  // a restart into the loader: session state cleared, flash kept
  void LeaveBootMode();
  // Answers one request; reply gets 22 bytes. Returns false when the
  // connection is to be dropped now (nothing sent).
  bool Answer(const uint8_t* request, uint8_t* reply);

  const BootLoaderState& State() const { return state_; }
  const std::vector<uint8_t>& Flash() const { return flash_; }  // kBootFlashBytes, 0xFF erased

 private:
  void TakeUpload(const uint8_t* request);
  void DecipherPage(uint32_t page_offset);

  BootLoaderOptions options_;
  BootLoaderState state_;
  std::vector<uint8_t> flash_;
  int corrupt_ = 0;
  int busy_ = 0;
  int drop_after_ = 0;
  int last_toggle_ = -1;
  uint32_t read_pos_ = 0;
  int last_read_toggle_ = -1;
};

// The loader's own checksums.
uint16_t BootCrc16(const uint8_t* data, int length);
uint32_t BootCrc32(const uint8_t* data, uint32_t length);

}  // namespace cardsim
