// Files for the tests of the program exports: a G-code file in the temp
// folder under the running test's name.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>

// The running test's full name as a file name part: ctest runs each test in
// a process of its own, side by side, so the name keeps their files apart.
inline std::string RunningTestName() {
  const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = t ? std::string(t->test_suite_name()) + "_" + t->name() : "none";
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

// A G-code file in the temp folder, removed with the object.
class TempProgram {
 public:
  explicit TempProgram(const std::string& text, const char* name = "program") {
    path_ = (std::filesystem::temp_directory_path() / ("orvik_export_" + RunningTestName() + "_" + std::string(name) +
                                                       "_" + std::to_string(++counter_) + ".nc"))
                .string();
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    if (f) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
  ~TempProgram() { std::remove(path_.c_str()); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
  static inline int counter_ = 0;
};

