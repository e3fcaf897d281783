// Absolute paths of the data files. Owns the two folders captured at
// start-up; nothing here touches the files. Set on the GUI thread before
// any file is used; read-only afterwards.
#include "data_paths.h"

#include <system_error>

namespace fs = std::filesystem;

namespace {

struct DataFolders {
  fs::path data;     // the working directory at start-up
  fs::path program;  // the executable's folder
  bool set = false;  // InitDataPaths has run
};

DataFolders& Folders() {
  static DataFolders folders;
  return folders;
}

fs::path Absolute(const fs::path& p, const fs::path& base) {
  if (p.empty()) return base;
  if (p.is_absolute()) return p.lexically_normal();
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) abs = base / p;
  return abs.lexically_normal();
}

// Before InitDataPaths the folder of the first use is taken and kept, so
// even then a later change of the current folder moves nothing.
const DataFolders& Current() {
  DataFolders& f = Folders();
  if (!f.set) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    InitDataPaths(ec ? fs::path(".") : cwd, {});
  }
  return f;
}

}  // namespace

void InitDataPaths(const fs::path& working_dir, const fs::path& program_dir) {
  DataFolders& f = Folders();
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) cwd = ".";
  f.data = Absolute(working_dir, cwd);
  f.program = program_dir.empty() ? f.data : Absolute(program_dir, cwd);
  f.set = true;
}

bool DataPathsInitialised() { return Folders().set; }

const fs::path& DataFolder() { return Current().data; }

const fs::path& ProgramFolder() { return Current().program; }

fs::path ConfigFilePath() { return DataFolder() / "ConfigQ7.xml"; }

fs::path RecentFilesPath() { return DataFolder() / "RecentFiles.xml"; }

fs::path ToolChangePath() { return DataFolder() / "ToolChange.xml"; }

fs::path LogoImagePath() { return DataFolder() / "LOGO.png"; }

fs::path HandwheelImagePath() { return DataFolder() / "image" / "Handweel.png"; }

fs::path InstallationFilePath() { return ProgramFolder() / "Installation.xml"; }
