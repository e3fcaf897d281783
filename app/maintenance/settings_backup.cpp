// Settings backup naming and copy; see settings_backup.h.
#include "settings_backup.h"

#include <cwchar>
#include <string>

#include "atomic_file.h"

std::wstring SettingsBackupName(int year, int month, int day, int hour, int minute) {
  wchar_t buffer[64];
  std::swprintf(buffer, 64, L"ConfigQ7_yedek_%04d%02d%02d_%02d%02d.xml", year, month, day, hour, minute);
  return buffer;
}

std::wstring SettingsBackupSource(const std::wstring& executablePath) {
  const size_t cut = executablePath.find_last_of(L"\\/");
  const std::wstring folder = cut == std::wstring::npos ? std::wstring() : executablePath.substr(0, cut + 1);
  return folder + L"ConfigQ7.xml";
}

bool CopySettingsBackup(const std::filesystem::path& source, const std::filesystem::path& target) {
  std::string bytes;
  if (!ReadWholeFile(source, &bytes)) return false;
  return WriteFileAtomically(target, bytes, false) == AtomicWriteResult::Ok;
}
