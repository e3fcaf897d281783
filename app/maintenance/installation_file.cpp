// The one reader of Installation.xml; see installation_file.h. Attributes
// are found as in the program's other files (FindXmlAttribute). Owns no
// state: every caller reads the file when it needs a value, so the upload
// key lives only as long as the caller keeps it.
#include "installation_file.h"

#include <algorithm>
#include <string>

#include "atomic_file.h"
#include "config_format.h"

namespace {

constexpr size_t kInstallationFileMaxBytes = 64u * 1024u;  // one line is expected; anything larger is not ours
constexpr size_t kUploadKeyDigits = 32;

std::optional<int32_t> FourDigitCode(std::string_view value) {
  if (value.size() != 4) return std::nullopt;
  int32_t v = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool ParseUploadKey(std::string_view value, std::array<uint32_t, 4>* key) {
  if (value.size() != kUploadKeyDigits) return false;
  std::array<uint32_t, 4> words{};
  for (size_t i = 0; i < kUploadKeyDigits; ++i) {
    const int d = HexDigit(value[i]);
    if (d < 0) return false;
    words[i / 8] = words[i / 8] << 4 | static_cast<uint32_t>(d);
  }
  *key = words;
  return true;
}

}  // namespace

InstallationSettings ParseInstallationText(std::string_view text) {
  InstallationSettings s;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.find("<Installation") == std::string_view::npos) continue;
    if (const auto code = FindXmlAttribute(line, "UnlockCode")) s.UnlockCode = FourDigitCode(*code);
    if (const auto key = FindXmlAttribute(line, "UploadKey")) {
      s.UploadKey = {};
      s.KeyState = ParseUploadKey(*key, &s.UploadKey) ? UploadKeyState::Present : UploadKeyState::Malformed;
    }
    if (const auto mode = FindXmlAttribute(line, "DeveloperMode")) s.DeveloperMode = *mode == "1";
  }
  return s;
}

InstallationSettings ReadInstallationFile(const std::filesystem::path& file) {
  std::string text;
  if (!ReadWholeFile(file, &text, kInstallationFileMaxBytes)) return {};
  InstallationSettings s = ParseInstallationText(text);
  // The key's digits are in text; it goes with this function's frame.
  std::fill(text.begin(), text.end(), '\0');
  return s;
}

std::optional<int32_t> ReadInstallationUnlockCode(const std::filesystem::path& file) {
  return ReadInstallationFile(file).UnlockCode;
}

bool ReadInstallationUploadKey(const std::filesystem::path& file, uint32_t key[4]) {
  InstallationSettings s = ReadInstallationFile(file);
  const bool present = s.KeyState == UploadKeyState::Present;
  for (size_t i = 0; i < 4; ++i) key[i] = present ? s.UploadKey[i] : 0u;
  s.UploadKey.fill(0);
  return present;
}

bool ReadInstallationDeveloperMode(const std::filesystem::path& file) {
  return ReadInstallationFile(file).DeveloperMode;
}
