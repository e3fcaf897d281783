// Intel HEX firmware files (8-bit records): the reader that turns a file
// into the flat flash image an update sends, and the lighter line check run
// before an update starts. Both work on the file's text in memory and report
// a result code with the line it concerns; the texts for the operator are in
// one table here. No state: the caller owns the image and passes the UI
// language, so the upload worker thread may read while the GUI thread runs.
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
  NoData,               // no data byte placed
  DoesNotFit,           // image length above kApplicationAreaSize
};

struct HexReadResult {
  HexReadError Error = HexReadError::None;
  uint32_t Line = 0;  // 1-based line of the failure (every line counts, empty ones too); 0 for none
};

// Reads HEX text into image. image is first set to kFlashImageSize bytes of
// 0xFF and length to 0; on success length is the highest address written
// plus one. Reading stops at the end record; a missing end record is no
// error. The length checks come after the whole text, so a bad line later
// in the file wins over an image that is too long. After a failure image and
// length hold what had been reached and mean nothing.
HexReadResult ParseIntelHexImage(std::string_view text, FlashImage& image, uint32_t& length);

// The reader's message, English when language is 1, else Turkish.
std::wstring HexReadErrorText(const HexReadResult& result, int32_t language);

// Reads the HEX file at path into image as ParseIntelHexImage does. True on
// success (error untouched); false with error set to the reader's message.
bool ReadIntelHexImage(const std::wstring& path, FlashImage& image, uint32_t& length, std::wstring& error,
                       int32_t language);

enum class HexCheckError {
  None,
  FileNotOpened,
  FileTooLarge,
  DataAfterEnd,      // a non-empty line after the end record
  InvalidLine,       // no colon, too short, even length
  InvalidCharacter,  // a character that is no hexadecimal digit
  ChecksumError,     // the line's bytes do not sum to 0
  EndRecordMissing,  // no end record, or fewer than 2 records in all
};

struct HexCheckResult {
  HexCheckError Error = HexCheckError::None;
  uint32_t Line = 0;  // 1-based line of the failure; 0 for none and for EndRecordMissing
};

// The check before an update: every non-empty line a well-formed record with
// a zero sum, an end record ":00000001..." and nothing but empty lines after
// it. It looks at neither record types nor addresses (the reader does).
HexCheckResult CheckIntelHexText(std::string_view text);

// The check's message, English when language is 1, else Turkish.
std::wstring HexCheckErrorText(const HexCheckResult& result, int32_t language);

// Checks the HEX file at path; true when it passes, else false with error set.
bool ValidateHexFile(const std::wstring& path, std::wstring& error, int32_t language);
