// A file on disk made the loaded program's file, as the loader leaves it:
// the path in CurrentProgramFile and ProgramPathAnsi, the text in
// ProgramLines and the identity the start and resume check against. Removed
// again when the holder goes. Native tests only.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "machine_state.h"
#include "program_loader.h"

class LoadedProgramFile {
 public:
  explicit LoadedProgramFile(const std::string& text = "G1 X1 F100\n") {
    static std::atomic<int> serial{0};
    path_ = std::filesystem::temp_directory_path() /
            ("orvik_loaded_" + std::to_string(std::random_device{}()) + "_" + std::to_string(serial++) + ".nc");
    Rewrite(text);
    CurrentProgramFile() = path_.wstring();
    std::snprintf(LoadedProgram().ProgramPathAnsi, sizeof LoadedProgram().ProgramPathAnsi, "%s",
                  path_.string().c_str());
    ResetLoadedFileForTest();
    EXPECT_TRUE(LoadProgramText(CurrentProgramFile()));
  }
  ~LoadedProgramFile() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  LoadedProgramFile(const LoadedProgramFile&) = delete;
  LoadedProgramFile& operator=(const LoadedProgramFile&) = delete;

  // The file changed behind the operator's back (the loaded copies keep the old text).
  void Rewrite(const std::string& text) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << text;
  }
  const std::filesystem::path& Path() const { return path_; }
  std::string Ansi() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};
