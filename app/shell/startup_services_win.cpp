// Start-up's calls into the data paths and the recent-files list. The
// recent-files list is not in the program yet, so its load does nothing
// and the side menu starts with an empty list. GUI thread.
#include "startup_services_win.h"

#include <windows.h>

#include <filesystem>
#include <system_error>

#include "data_paths.h"

void FixDataPathsAtStartUp() {
  std::error_code ec;
  const std::filesystem::path working = std::filesystem::current_path(ec);
  wchar_t exe[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  const std::filesystem::path program =
      n > 0 && n < MAX_PATH ? std::filesystem::path(exe).parent_path() : std::filesystem::path();
  InitDataPaths(ec ? std::filesystem::path(L".") : working, program);
}

void LoadRecentFilesAtStartUp() {}
