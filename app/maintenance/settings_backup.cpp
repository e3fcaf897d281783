// Settings backup naming and copy; see settings_backup.h. Owns no state.
#include "settings_backup.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <string>
#include <system_error>

#include "atomic_file.h"

namespace fs = std::filesystem;

namespace {

// The path as the file system would resolve it, for comparing spellings.
std::wstring ResolvedSpelling(const fs::path& p) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(p, ec);
  if (ec) resolved = fs::absolute(p, ec).lexically_normal();
  std::wstring text = resolved.wstring();
#ifdef _WIN32
  // Windows file names are the same file whatever their letter case.
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
#endif
  return text;
}

}  // namespace

std::wstring SettingsBackupName(int year, int month, int day, int hour, int minute) {
  wchar_t buffer[64];
  std::swprintf(buffer, 64, L"ConfigQ7_yedek_%04d%02d%02d_%02d%02d.xml", year, month, day, hour, minute);
  return buffer;
}

bool IsSameSettingsFile(const fs::path& live, const fs::path& target) {
  std::error_code ec;
  if (fs::equivalent(live, target, ec) && !ec) return true;
  return ResolvedSpelling(live) == ResolvedSpelling(target);
}

SettingsBackupResult BackUpSettingsFile(const fs::path& live, const fs::path& target) {
  if (!PathExists(live)) return SettingsBackupResult::SourceMissing;
  if (IsSameSettingsFile(live, target)) return SettingsBackupResult::TargetIsLive;
  std::string bytes;
  if (!ReadWholeFile(live, &bytes)) return SettingsBackupResult::CopyFailed;
  return WriteFileAtomically(target, bytes, false) == AtomicWriteResult::Ok ? SettingsBackupResult::Copied
                                                                            : SettingsBackupResult::CopyFailed;
}
