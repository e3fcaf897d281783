// The card firmware image built into the program: the generated header's
// length, CRC-32, date and scrambled bytes, the keystream that scrambles and
// restores them, and the generator's side (the header text from a flash
// image, FirmwareImage.h written only when it changed). The keystream is
// an obfuscation that keeps the image from reading as plain bytes in the
// program, not a protection; the CRC-32 is the check. Pure logic but for
// the header's file access; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "intel_hex.h"

// Mixed into the keystream's start value; the generator and the restore
// share it, and the header a generator wrote is only readable with it.
inline constexpr uint32_t kFirmwareScrambleMix = 0x6B2F91D3u;

// The xorshift state for an image of length bytes (never 0).
uint32_t FirmwareKeystreamStart(uint32_t length);
// XORs bytes 0 to length - 1 with the keystream for that length; applied
// twice it gives the bytes back.
void ApplyFirmwareKeystream(uint8_t* bytes, uint32_t length);

struct EmbeddedFirmwareImage {
  const uint8_t* Scrambled = nullptr;  // FWIMG_DATA
  uint32_t Length = 0;                 // FWIMG_LEN
  uint32_t Crc32 = 0;                  // FWIMG_CRC32, of the plain image
  const wchar_t* Date = L"";           // FWIMG_DATE
};
// The image compiled in from FirmwareImage.h.
EmbeddedFirmwareImage BuiltInFirmware();

// image = kFlashImageSize bytes of 0xFF with the restored bytes in front;
// true when their CRC-32 equals the expected one and the length fits the
// application area. On false the image must not be sent.
bool RestoreFirmwareImage(const EmbeddedFirmwareImage& embedded, FlashImage& image);

// The whole text of FirmwareImage.h (byte-order mark, CR LF lines) for the
// plain image's bytes 0 to length - 1. date_text is the HEX file's
// last-write time ("2026-10-20 22:53", or empty).
std::string BuildFirmwareImageHeader(const FlashImage& image, uint32_t length, const std::string& date_text);

// The project-relative path of the build step that runs the generator.
inline constexpr const char* kFirmwareHeaderBuildStep = "Orvik_V6/Orvik_V6.cmake";
// The project file whose folder receives FirmwareImage.h.
inline constexpr const wchar_t* kProjectFileName = L"Orvik_V6.cmake";

// The last-write time of path in local time, "%04u-%02u-%02u %02u:%02u";
// empty when it cannot be read.
std::string FileDateText(const std::wstring& path);

// Reads hex_path and writes project_folder + "FirmwareImage.h" unless the
// file there is already byte for byte the same. False with message set on
// failure, or with an empty message when project_folder holds no project
// file. The project folder ends with a path separator.
bool GenerateFirmwareImageHeader(const std::wstring& hex_path, std::wstring& message,
                                 const std::wstring& project_folder, int32_t language);
