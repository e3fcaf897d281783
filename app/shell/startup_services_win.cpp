// Start-up's calls into the data paths and the recent-files list. GUI thread.
#include "startup_services_win.h"

#include <windows.h>

#include <filesystem>
#include <system_error>

#include "data_paths.h"
#include "recent_files.h"

void FixDataPathsAtStartUp() {
  std::error_code ec;
  const std::filesystem::path working = std::filesystem::current_path(ec);
  wchar_t exe[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  const std::filesystem::path program =
      n > 0 && n < MAX_PATH ? std::filesystem::path(exe).parent_path() : std::filesystem::path();
  InitDataPaths(ec ? std::filesystem::path(L".") : working, program);
}

// A missing or damaged list starts the program with what could be read of
// it; the damaged file is kept aside by the next save.
void LoadRecentFilesAtStartUp() { LoadRecentFilesXml(); }
