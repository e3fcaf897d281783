/*
 * Checks that writing a file in one step either replaces it completely or leaves the old one
 * alone. Each test works in its own temporary folder, writes through WriteFileAtomically and reads
 * back with ReadWholeFile. Side files are looked up through AtomicTempPath and AtomicBackupPath,
 * so the tests do not depend on how those are named.
 */
#include "atomic_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace {

class AtomicFile : public ::testing::Test {
 protected:
  // The random number separates processes and the serial separates tests within one, so parallel
  // runs do not share a folder.
  void SetUp() override {
    static std::atomic<int> serial{0};
    dir_ = fs::temp_directory_path() / ("orvik_atomic_" + std::to_string(std::random_device{}()) + "_" + std::to_string(serial++) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = dir_ / "RecentFiles.xml";
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code form does not throw when a file cannot be deleted.
    fs::remove_all(dir_, ec);
  }
  std::string Read(const fs::path& p) const {
    std::string s;
    EXPECT_TRUE(ReadWholeFile(p, &s)) << p;
    return s;
  }
  fs::path dir_, path_;
};

// Passed in place of the real rename to reach the failure branch without touching the disk.
bool FailingRename(const fs::path&, const fs::path&) { return false; }

}  // namespace

TEST_F(AtomicFile, WritesANewFileAndLeavesNoTemporary) {
  ASSERT_EQ(WriteFileAtomically(path_, "first\r\n", true), AtomicWriteResult::Ok);
  EXPECT_EQ(Read(path_), "first\r\n");
  EXPECT_FALSE(fs::exists(AtomicTempPath(path_)));
  EXPECT_FALSE(fs::exists(AtomicBackupPath(path_))) << "nothing to back up the first time";
}

TEST_F(AtomicFile, ReplacesTheOldFileKeepingItAsBackup) {
  ASSERT_EQ(WriteFileAtomically(path_, "old", true), AtomicWriteResult::Ok);
  ASSERT_EQ(WriteFileAtomically(path_, "new", true), AtomicWriteResult::Ok);
  EXPECT_EQ(Read(path_), "new");
  EXPECT_EQ(Read(AtomicBackupPath(path_)), "old");
  // With the flag false the backup is not renewed: it stays "old" although "new" was the content
  // replaced.
  ASSERT_EQ(WriteFileAtomically(path_, "newer", false), AtomicWriteResult::Ok);
  EXPECT_EQ(Read(AtomicBackupPath(path_)), "old") << "no backup asked, the old backup stays";
}

TEST_F(AtomicFile, FailedRenameLeavesTheOldFile) {
  ASSERT_EQ(WriteFileAtomically(path_, "good old content", false), AtomicWriteResult::Ok);
  EXPECT_EQ(WriteFileAtomically(path_, "new content", false, FailingRename), AtomicWriteResult::RenameFailed);
  EXPECT_EQ(Read(path_), "good old content");
  EXPECT_FALSE(fs::exists(AtomicTempPath(path_)));
}

TEST_F(AtomicFile, UnwritableFolderIsReportedNotTakenAsSuccess) {
  // The parent folder is absent and is not created, so the write already fails at the temporary
  // file.
  const fs::path nowhere = dir_ / "missing" / "ToolChange.xml";
  EXPECT_EQ(WriteFileAtomically(nowhere, "x", true), AtomicWriteResult::TempWriteFailed);
  EXPECT_FALSE(fs::exists(nowhere));
}

TEST_F(AtomicFile, ReadsLongContentWholeAndRefusesBeyondTheLimit) {
  const std::string big(1 << 20, 'x');
  ASSERT_EQ(WriteFileAtomically(path_, big, false), AtomicWriteResult::Ok);
  std::string back;
  ASSERT_TRUE(ReadWholeFile(path_, &back));
  EXPECT_EQ(back.size(), big.size());
  // 1048576 bytes against a limit of 1000: the read is refused and the string emptied, not left
  // with the earlier content.
  EXPECT_FALSE(ReadWholeFile(path_, &back, 1000));
  EXPECT_TRUE(back.empty());
  EXPECT_FALSE(ReadWholeFile(dir_ / "absent", &back));
}

TEST_F(AtomicFile, ExistenceOfFilesAndFolders) {
  EXPECT_FALSE(PathExists(path_));
  EXPECT_TRUE(PathExists(dir_));
  ASSERT_EQ(WriteFileAtomically(path_, "", false), AtomicWriteResult::Ok);
  EXPECT_TRUE(PathExists(path_));
  EXPECT_EQ(Read(path_), "");
}
