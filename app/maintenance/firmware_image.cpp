/*
 * Turns a HEX file into a generated header, and the header's compiled-in bytes back into a flash
 * image. On the way in, GenerateFirmwareImageHeader reads the HEX, BuildFirmwareImageHeader
 * scrambles a copy of its bytes, and the text is written only when it differs. On the way out,
 * BuiltInFirmware gathers the compiled constants and RestoreFirmwareImage undoes the scrambling
 * and compares the CRC-32. Both ways run ApplyFirmwareKeystream, so a change to its steps or start
 * value needs a newly generated header.
 */
#include "firmware_image.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "crc_xtea.h"
#include "FirmwareImage.h"

namespace {

namespace fs = std::filesystem;

const wchar_t* Pick(int32_t language, const wchar_t* turkish, const wchar_t* english) {
  return language == 1 ? english : turkish;
}

}  // namespace

uint32_t FirmwareKeystreamStart(uint32_t length) {
  const uint32_t x = length ^ kFirmwareScrambleMix;
  // A xorshift state of 0 stays 0 for ever and would leave the bytes plain, so a length equal to
  // the mix value starts from 1.
  return x == 0 ? 1u : x;
}

// The state moves on before each byte, and its low eight bits are used. The whole stream depends
// on the length, so restoring needs the exact length used for scrambling; a part of the image
// cannot be restored with a shorter one.
void ApplyFirmwareKeystream(uint8_t* bytes, uint32_t length) {
  uint32_t x = FirmwareKeystreamStart(length);
  for (uint32_t i = 0; i < length; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes[i] = static_cast<uint8_t>(bytes[i] ^ (x & 0xFF));
  }
}

EmbeddedFirmwareImage BuiltInFirmware() {
  EmbeddedFirmwareImage image;
  image.Scrambled = FWIMG_DATA;
  image.Length = FWIMG_LEN;
  image.Crc32 = FWIMG_CRC32;
  image.Date = FWIMG_DATE;
  return image;
}

// The length is checked before the copy, so a refused length leaves a fully erased image. After a
// CRC mismatch the image holds the wrongly restored bytes. The CRC covers the Length bytes only,
// not the padding behind them.
bool RestoreFirmwareImage(const EmbeddedFirmwareImage& embedded, FlashImage& image) {
  image.assign(kFlashImageSize, kErasedFlashByte);
  if (embedded.Length == 0 || embedded.Length > kApplicationAreaSize || !embedded.Scrambled) return false;
  std::copy(embedded.Scrambled, embedded.Scrambled + embedded.Length, image.begin());
  ApplyFirmwareKeystream(image.data(), embedded.Length);
  return Crc32(image.data(), embedded.Length) == embedded.Crc32;
}

std::string BuildFirmwareImageHeader(const FlashImage& image, uint32_t length, const std::string& date_text) {
  std::string out;
  // Each byte takes five characters and each row of 20 three more: 100 bytes need 515, and 600 are
  // reserved besides the room for the head.
  out.reserve(size_t(length) * 6 + 1024);
  const std::string rule = "// " + std::string(77, '=') + "\r\n";
  out += "\xEF\xBB\xBF#pragma once\r\n";
  out += rule;
  out += "//  OTOMATIK URETILDI: ";
  out += kFirmwareHeaderBuildStep;
  out += " (kaynak: Plenar Q7.hex). ELLE DEGISTIRMEYIN.\r\n";
  out += rule;
  char line[160];
  std::snprintf(line, sizeof line, "#define FWIMG_LEN    %uu\r\n", static_cast<unsigned>(length));
  out += line;
  std::snprintf(line, sizeof line,
                "#define FWIMG_CRC32  0x%08Xu     // Gizlenmemis goruntunun CRC32'si (Orvik cozup dogrular)\r\n",
                static_cast<unsigned>(Crc32(image.data(), length)));
  out += line;
  out += "#define FWIMG_DATE   L\"" + date_text + "\"   // Plenar Q7.hex dosyasinin tarihi\r\n";
  out += "static const unsigned char FWIMG_DATA[FWIMG_LEN] = {";
  // Scrambles a copy, so the caller's image stays plain; the CRC above is taken from the plain
  // bytes, as the restore expects. length must not exceed the image's size.
  std::vector<uint8_t> scrambled(image.begin(), image.begin() + length);
  ApplyFirmwareKeystream(scrambled.data(), length);
  for (uint32_t i = 0; i < length; ++i) {
    if (i % 20 == 0) out += "\r\n\t";
    std::snprintf(line, sizeof line, "0x%02X,", scrambled[i]);
    out += line;
  }
  out += "\r\n};\r\n";
  return out;
}

std::string FileDateText(const std::wstring& path) {
  std::error_code ec;
  const auto written = fs::last_write_time(fs::path(path), ec);
  if (ec) return {};
  // Both clocks read now give the offset between them (libraries differ in
  // which conversions they offer); a minute's resolution hides the jitter.
  const auto system = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      written - fs::file_time_type::clock::now() + std::chrono::system_clock::now());
  const std::time_t t = std::chrono::system_clock::to_time_t(system);
  std::tm local{};
#ifdef _WIN32
  if (localtime_s(&local, &t) != 0) return {};
#else
  if (!localtime_r(&t, &local)) return {};
#endif
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", unsigned(local.tm_year + 1900),
                unsigned(local.tm_mon + 1), unsigned(local.tm_mday), unsigned(local.tm_hour),
                unsigned(local.tm_min));
  return text;
}

bool GenerateFirmwareImageHeader(const std::wstring& hex_path, std::wstring& message,
                                 const std::wstring& project_folder, int32_t language) {
  message.clear();
  std::error_code ec;
  if (!fs::exists(fs::path(project_folder + kProjectFileName), ec)) return false;
  FlashImage image;
  uint32_t length = 0;
  std::wstring error;
  if (!ReadIntelHexImage(hex_path, image, length, error, language)) {
    message = std::wstring(Pick(language, L"FirmwareImage.h üretilemedi: ", L"FirmwareImage.h could not be generated: ")) + error;
    return false;
  }
  // The HEX file's time is part of the text, so a HEX saved again with the same bytes still gives
  // a rewritten header.
  const std::string content = BuildFirmwareImageHeader(image, length, FileDateText(hex_path));
  const fs::path target(project_folder + L"FirmwareImage.h");
  // Only a file of the new content's size can be the same; anything else
  // there (a folder, say) is not read, and the write below reports it.
  if (fs::is_regular_file(target, ec) && fs::file_size(target, ec) == content.size() && !ec) {
    std::ifstream old(target, std::ios::binary);
    if (old) {
      const std::string present((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
      if (present == content) return true;  // unchanged: its file time stays, the build sees nothing new
    }
  }
  // Binary mode keeps the CR LF pairs as built; text mode on Windows would add a second CR to
  // each.
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) {
    message = Pick(language, L"FirmwareImage.h yazılamadı (dosya açık / izin?).",
                   L"FirmwareImage.h could not be written (file in use / permission?).");
    return false;
  }
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffer, so a write error that appears only then, such as a full disk, is
  // caught by the test below.
  out.close();
  if (!out) {
    message = Pick(language, L"FirmwareImage.h yazılamadı.", L"FirmwareImage.h could not be written.");
    return false;
  }
  return true;
}
