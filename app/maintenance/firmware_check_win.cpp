// The developer-mode firmware check on Windows: the running program's path
// and the file attributes the project-folder walk asks for; the decisions
// are firmware_check.h's. GUI thread, once at start-up, before the settings
// window can start an update.
#include "firmware_check_win.h"

#include <windows.h>

#include "data_paths.h"
#include "firmware_check.h"
#include "firmware_image.h"
#include "installation_file.h"
#include "ui_texts.h"

namespace {

bool AttributesReadable(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

std::wstring FindProjectFolder() {
  wchar_t path[MAX_PATH + 1] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A path cut at the buffer's end is no path to walk.
  if (n == 0 || n >= MAX_PATH) return {};
  return FindProjectFolderFrom(std::wstring(path, n), AttributesReadable);
}

void CheckDeveloperFirmware() {
  const EmbeddedFirmwareImage embedded = BuiltInFirmware();
  DeveloperFirmwareCheck check;
  check.Enabled = ReadInstallationDeveloperMode(InstallationFilePath());
  check.EmbeddedLength = embedded.Length;
  check.EmbeddedCrc32 = embedded.Crc32;
  check.Language = UiLanguage();
  check.Exists = AttributesReadable;
  check.FindProjectFolder = FindProjectFolder;
  RunDeveloperFirmwareCheck(check);
}
