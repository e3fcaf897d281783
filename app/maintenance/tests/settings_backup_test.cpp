/*
 * Checks how settings backups are named, copied and refused, using real files in a temporary
 * folder. SetUp writes a live file of awkward bytes under data, the tests pass explicit source and
 * target paths to BackUpSettingsFile, and ReadAll fetches the results for a byte comparison.
 * TearDown removes the folder again.
 */
#include "settings_backup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Binary mode keeps line ends and zero bytes as stored. A file that cannot be opened reads as an
// empty string.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream read;
  read << in.rdbuf();
  return read.str();
}

class SettingsBackup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix keeps test runs at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("orvik_backup_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_ / "data");
    live_ = dir_ / "data" / "ConfigQ7.xml";
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // test copies it.
    std::ofstream(live_, std::ios::binary) << bytes_;
  }
  void TearDown() override {
    std::error_code ec;
    // With an error code the removal does not throw, so a failed cleanup does not fail the test.
    fs::remove_all(dir_, ec);
  }
  // The explicit length carries the string past the embedded zero byte, where it would otherwise
  // end.
  const std::string bytes_ = std::string("<?xml?>\r\n\0binary\xff", 18);
  fs::path dir_, live_;
};

}  // namespace

TEST(SettingsBackupName, IsDatedToTheMinute) {
  EXPECT_EQ(SettingsBackupName(2026, 3, 7, 9, 5), L"ConfigQ7_yedek_20260307_0905.xml");
  EXPECT_EQ(SettingsBackupName(1999, 12, 31, 23, 59), L"ConfigQ7_yedek_19991231_2359.xml");
}

TEST_F(SettingsBackup, CopiesTheLiveFileAndReplacesTheTarget) {
  // A file of that name elsewhere (beside the program, say) is not what is copied.
  std::ofstream(dir_ / "ConfigQ7.xml", std::ios::binary) << "an older copy beside the program";
  // Longer than the live file, so a copy that did not truncate the target would leave a tail
  // behind.
  std::ofstream(dir_ / "old.xml", std::ios::binary) << "a much longer older backup text that must go";
  EXPECT_EQ(BackUpSettingsFile(live_, dir_ / "old.xml"), SettingsBackupResult::Copied);
  EXPECT_EQ(ReadAll(dir_ / "old.xml"), bytes_);
}

TEST_F(SettingsBackup, RefusalsLeaveEveryFileAsItWas) {
  struct Case {
    const char* what;
    fs::path live;
    fs::path target;
    SettingsBackupResult result;
  };
  // The second spelling resolves to the live file although its text differs, so comparing path
  // strings would miss it.
  const Case cases[] = {
      {"the live file itself", live_, live_, SettingsBackupResult::TargetIsLive},
      {"the live file by another spelling", live_, dir_ / "data" / "." / ".." / "data" / "ConfigQ7.xml",
       SettingsBackupResult::TargetIsLive},
      {"no live file", dir_ / "data" / "missing.xml", dir_ / "b.xml", SettingsBackupResult::SourceMissing},
      {"a folder that does not exist", live_, dir_ / "no_such_folder" / "b.xml", SettingsBackupResult::CopyFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BackUpSettingsFile(c.live, c.target), c.result);
    EXPECT_EQ(ReadAll(live_), bytes_);
    EXPECT_FALSE(fs::exists(dir_ / "b.xml"));
  }
  // An equal file name in another folder does not make it the live file.
  EXPECT_FALSE(IsSameSettingsFile(live_, dir_ / "ConfigQ7.xml"));
}
