/*
 * Decides whether this run's firmware comes from the embedded image or a developer's HEX file, and
 * leaves the answer in the shared FirmwareSource record. The HEX is taken only if it can be read
 * and its length or CRC-32 differs from the embedded one's. The folder search serves only the
 * header's regeneration, so its failure changes the note and not the choice.
 */
#include "firmware_check.h"

#include <filesystem>
#include <system_error>

#include "crc_xtea.h"
#include "firmware_control.h"
#include "firmware_image.h"
#include "intel_hex.h"

namespace {

// Each char becomes one wchar_t without decoding, so this suits ASCII text only.
std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

bool PathExists(const std::wstring& path) {
  std::error_code ec;
  // With the error code passed in, a failed query returns false instead of throwing.
  return std::filesystem::exists(std::filesystem::path(path), ec);
}

std::wstring FindProjectFolderFrom(const std::wstring& exe_path,
                                   const std::function<bool(const std::wstring&)>& exists) {
  const size_t last = exe_path.find_last_of(L"\\/");
  if (last == std::wstring::npos) return {};
  // dir keeps its trailing separator throughout the walk, so names can be appended directly and
  // dir.back() is the path's own separator.
  std::wstring dir = exe_path.substr(0, last + 1);
  for (int i = 0; i < kProjectFolderSearchDepth; ++i) {
    if (exists(dir + kProjectFileName)) return dir;
    const std::wstring sub = dir + L"Orvik_V6" + dir.back();
    if (exists(sub + kProjectFileName)) return sub;
    // For a lone separator, size() - 2 would wrap round and the search would find that same
    // separator again.
    if (dir.size() < 2) break;
    // One folder up: cut after the last separator before the trailing one.
    const size_t up = dir.find_last_of(L"\\/", dir.size() - 2);
    if (up == std::wstring::npos) break;
    dir.resize(up + 1);
  }
  return {};
}

void RunDeveloperFirmwareCheck(const DeveloperFirmwareCheck& check) {
  FirmwareSourceRecord& source = FirmwareSource();
  source.DeveloperFirmwareNote.clear();
  if (!check.Enabled || !check.Exists || !check.Exists(check.HexPath)) return;

  FlashImage image;
  uint32_t length = 0;
  std::wstring error;
  if (!ReadIntelHexImage(check.HexPath, image, length, error, check.Language)) {
    source.DeveloperFirmwareNote = L"[Geliştirici] Atmel hex okunamadı: " + error;
    return;
  }
  if (length == check.EmbeddedLength && Crc32(image.data(), length) == check.EmbeddedCrc32) return;

  // The switch comes first: the update uses the new firmware even when the
  // header cannot be regenerated below.
  source.SelectedHexPath = check.HexPath;
  source.UseEmbeddedFirmware = false;
  source.DeveloperHexDate = Widen(FileDateText(check.HexPath));

  const std::wstring folder = check.FindProjectFolder ? check.FindProjectFolder() : std::wstring();
  if (folder.empty()) {
    source.DeveloperFirmwareNote =
        L"[Geliştirici] Yeni firmware kullanılıyor; proje klasörü bulunamadığı için FirmwareImage.h güncellenmedi.";
    return;
  }
  std::wstring message;
  if (GenerateFirmwareImageHeader(check.HexPath, message, folder, check.Language))
    source.DeveloperFirmwareNote =
        L"[Geliştirici] Yeni firmware kullanılıyor; FirmwareImage.h güncellendi (sürüm için yeniden derleyin).";
  else
    source.DeveloperFirmwareNote = L"[Geliştirici] Yeni firmware kullanılıyor; FirmwareImage.h YAZILAMADI: " + message;
}
