// Intel HEX firmware files (8-bit records): the one reader that turns a file
// into the flat flash image an update sends. It is strict, because what it
// accepts goes to the card's boot loader: every checksum and count, the end
// record with nothing after it, the card's flash, no record changing a byte
// another one wrote, no record crossing its 64 KiB segment, and the
// application area's size. It works on the file's text in memory and
// reports a result code with the line it concerns; the texts for the
// operator are in one table here. No state: the caller owns the image and
// passes the UI language, so any thread may read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The card's whole flash; the index of a byte is its absolute flash address.
using FlashImage = std::vector<uint8_t>;

inline constexpr uint32_t kFlashImageSize = 0x40000;        // 262,144 bytes, the buffer the reader fills
inline constexpr uint32_t kApplicationAreaSize = 0x3DE00;   // 253,440 bytes below the boot loader
inline constexpr uint8_t kErasedFlashByte = 0xFF;           // what no record writes
inline constexpr size_t kHexRecordMaxBytes = 260;           // count 255 + 5
// A HEX file describing the whole flash even in one-byte records stays under
// 4 MB; anything far above that is not a firmware file and is refused before
// it is read into memory.
inline constexpr size_t kMaxHexFileBytes = 32u * 1024u * 1024u;

enum class HexReadError {
  None,
  FileNotOpened,        // missing, unreadable or not a file
  FileTooLarge,         // above kMaxHexFileBytes
  CorruptLine,          // no colon, too short, even length, over 260 bytes, bad digit
  ChecksumFailed,       // the count disagrees with the line's length, or the sum is not 0
  AddressOutsideFlash,  // a data record reaching past kFlashImageSize
  OverlappingData,      // a data record changing a byte an earlier record wrote
  SegmentCrossing,      // a data record whose offset and count pass the end of its 64 KiB segment
  DataAfterEnd,         // a non-empty line after the end record
  EndRecordMissing,     // the file ends without an end record
  NoData,               // no data byte placed
  DoesNotFit,           // image length above kApplicationAreaSize
};

struct HexReadResult {
  HexReadError Error = HexReadError::None;
  uint32_t Line = 0;  // 1-based line of the failure (every line counts, empty ones too); 0 for none
};

// Reads HEX text into image. image is first set to kFlashImageSize bytes of
// 0xFF and length to 0; on success length is the highest address written
// plus one. Lines are checked up to the end record, and after it only empty
// ones may follow; a file without one is incomplete (a build output cut
// short). The length checks come after the whole text, so a bad line later
// in the file wins over an image that is too long. After a failure image and
// length hold what had been reached and mean nothing.
HexReadResult ParseIntelHexImage(std::string_view text, FlashImage& image, uint32_t& length);

// The reader's message, English when language is 1, else Turkish.
std::wstring HexReadErrorText(const HexReadResult& result, int32_t language);

// Reads the HEX file at path into image as ParseIntelHexImage does. True on
// success (error untouched); false with error set to the reader's message.
bool ReadIntelHexImage(const std::wstring& path, FlashImage& image, uint32_t& length, std::wstring& error,
                       int32_t language);
