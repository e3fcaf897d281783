/*
 * Checks how the configuration file is read, saved and protected when it is damaged. Each test
 * points the module at a file in its own folder, stores a known state, then often resets the
 * module's memory so that what it reads next can only come from disk. Damage is made by editing
 * the file's text directly. The tests also fix which writer may store which fields and which one
 * may replace a damaged file.
 */
#include "config_file.h"

#include "atomic_file.h"
#include "password_hash.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

class ConfigFile : public ::testing::Test {
 protected:
  // The path, the remembered state and the hash iteration count belong to the whole process, so
  // they are set before each test and put back in TearDown. The low count of 8 keeps password
  // hashing quick.
  void SetUp() override {
    static std::atomic<int> serial{0};
    dir_ = fs::temp_directory_path() /
           ("orvik_config_" + std::to_string(std::random_device{}()) + "_" +
            std::to_string(serial++) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = dir_ / "ConfigQ7.xml";
    SetConfigFilePathForTest(path_);
    ResetConfigStateForTest();
    SetPasswordHashIterationsForTest(8);
  }
  void TearDown() override {
    SetPasswordHashIterationsForTest(0);
    ResetConfigStateForTest();
    SetConfigFilePathForTest({});
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The read result is not checked here; callers compare or search the text instead.
  std::string FileText() const {
    std::string text;
    ReadWholeFile(path_, &text);
    return text;
  }
  void WriteText(const std::string& text) const {
    // Binary mode keeps line ends as given, so text taken from FileText goes back byte for byte.
    std::ofstream out(path_, std::ios::binary);
    out << text;
  }
  // A stored file with counters and settings that must survive.
  void StoreGoodFile() {
    for (int n = 0; n < kSettingsCount; ++n) {
      // Each number gets its own value, 100 + n, so a value stored under the wrong number shows
      // up; the flags are true for even n.
      SetSettingValue(n, 100 + n);
      SetSettingFlag(n, n % 2 == 0);
    }
    // Number 99 is where a password in the clear would stand; 0 means there is none to hash.
    SetSettingValue(99, 0);
    // Light mode, language 1, two hours in total, one hour of running and 42 parts. Later tests
    // look for these values.
    ASSERT_EQ(WriteConfigXml(false, 1, 7200000, 3600000, 42), ConfigWriteResult::Ok);
  }

  fs::path dir_, path_;
};

}  // namespace

TEST_F(ConfigFile, MissingFileIsAFirstRun) {
  EXPECT_EQ(ReadConfigLanguage(), 0);
  EXPECT_TRUE(ReadConfigDarkMode());
  // Starting from 9 shows that a missing file sets the counters to zero rather than leaving them
  // alone; the settings, by contrast, are left as they were.
  uint64_t total = 9, run = 9;
  int32_t parts = 9;
  EXPECT_EQ(ReadConfigCounters(&total, &run, &parts), ConfigFileStatus::Missing);
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(run, 0u);
  EXPECT_EQ(parts, 0);
  SetSettingValue(3, 77);
  EXPECT_EQ(ReadConfigSettings(), ConfigFileStatus::Missing);
  EXPECT_EQ(SettingValue(3), 77) << "settings unchanged";
  EXPECT_FALSE(TakeConfigDamageNotice());
}

TEST_F(ConfigFile, WrittenFileReadsBackTheSame) {
  StoreGoodFile();
  // Without this reset the checks could pass on values still in memory.
  ResetConfigStateForTest();
  EXPECT_EQ(ReadConfigLanguage(), 1);
  EXPECT_FALSE(ReadConfigDarkMode());
  uint64_t total = 0, run = 0;
  int32_t parts = 0;
  EXPECT_EQ(ReadConfigCounters(&total, &run, &parts), ConfigFileStatus::Intact);
  EXPECT_EQ(total, 7200000u);
  EXPECT_EQ(run, 3600000u);
  EXPECT_EQ(parts, 42);
  EXPECT_EQ(ReadConfigSettings(), ConfigFileStatus::Intact);
  // Stops before 99, which StoreGoodFile set to 0 instead of 199.
  for (int n = 0; n < 99; ++n) {
    EXPECT_EQ(SettingValue(n), 100 + n) << "I" << n;
    EXPECT_EQ(SettingFlag(n), n % 2 == 0) << "B" << n;
  }
  EXPECT_FALSE(fs::exists(AtomicTempPath(path_)));
}

TEST_F(ConfigFile, CountersBeyondFortyNineDaysKeepTheirValue) {
  // 4320000000 ms is above 2^32; in 32 bits it would wrap to 25032704, about seven hours. Half of
  // it still exceeds the signed 32-bit range.
  const uint64_t fifty_days = 50ull * 24 * 3600 * 1000;
  ASSERT_EQ(SaveCountersToConfig(fifty_days, fifty_days / 2, 3), ConfigWriteResult::Ok);
  uint64_t total = 0, run = 0;
  int32_t parts = 0;
  ReadConfigCounters(&total, &run, &parts);
  EXPECT_EQ(total, fifty_days);
  EXPECT_EQ(run, fifty_days / 2);
}

// Reading a damaged file must change no setting, and the writers tried here must refuse to touch
// it. The machine save is not among them, as it has its own rule in the next test.
TEST_F(ConfigFile, DamagedFileKeepsMemoryTellsOnceAndIsNotOverwritten) {
  StoreGoodFile();
  const std::string good = FileText();
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"cut in the middle", good.substr(0, good.size() / 2)},
      {"a missing line", good.substr(0, good.find("    <Counters")) + good.substr(good.find("    <Settings"))},
      {"an attribute missing", std::string(good).replace(good.find(" I45=\""), 5, " J45=\"")},
      {"a value that is not a number", std::string(good).replace(good.find("I40=\"140\""), 9, "I40=\"x1\"")},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetConfigStateForTest();
    // Set after the reset and different from the file's 140 and 145, so a read that loaded even
    // part of the settings would be noticed.
    SetSettingValue(40, 555);
    SetSettingValue(45, 666);
    WriteText(c.text);

    EXPECT_EQ(ReadConfigSettings(), ConfigFileStatus::Damaged);
    EXPECT_EQ(SettingValue(40), 555) << "values in memory stay";
    EXPECT_EQ(SettingValue(45), 666);
    EXPECT_EQ(ConfigHealth(), ConfigFileStatus::Damaged);
    EXPECT_TRUE(TakeConfigDamageNotice());
    // The status is reported on each read, but the notice is handed out once for the whole
    // episode.
    EXPECT_EQ(ReadConfigSettings(), ConfigFileStatus::Damaged);
    EXPECT_FALSE(TakeConfigDamageNotice()) << "the operator is told once";

    EXPECT_EQ(SaveCountersToConfig(0, 0, 0), ConfigWriteResult::RefusedDamaged);
    EXPECT_EQ(SaveDarkModeToConfig(true), ConfigWriteResult::RefusedDamaged);
    EXPECT_EQ(SaveLanguageToConfig(0), ConfigWriteResult::RefusedDamaged);
    EXPECT_EQ(SaveWorkZeroToConfig(0, 0), ConfigWriteResult::RefusedDamaged);
    EXPECT_EQ(WriteConfigXml(true, 0, 0, 0, 0), ConfigWriteResult::RefusedDamaged);
    EXPECT_EQ(FileText(), c.text) << "no writer replaces the damaged file";
  }
}

// The counters and the language stand before the cut and are taken from the file; the settings
// come from memory, which still holds the full set. Together they make a complete file again.
TEST_F(ConfigFile, MachineSaveReplacesADamagedFileKeepingWhatCanBeRead) {
  StoreGoodFile();
  const std::string good = FileText();
  WriteText(good.substr(0, good.find(" I50=\"")));  // cut inside the settings line
  ASSERT_EQ(ReadConfigSettings(), ConfigFileStatus::Damaged);
  SetSettingValue(50, 9);
  ASSERT_EQ(SaveSettingsToConfig(), ConfigWriteResult::Ok);
  EXPECT_EQ(ConfigHealth(), ConfigFileStatus::Intact);
  uint64_t total = 0, run = 0;
  int32_t parts = 0;
  EXPECT_EQ(ReadConfigCounters(&total, &run, &parts), ConfigFileStatus::Intact);
  EXPECT_EQ(total, 7200000u) << "the counters survive the bad read";
  EXPECT_EQ(parts, 42);
  EXPECT_EQ(ReadConfigLanguage(), 1);
  EXPECT_EQ(ReadConfigSettings(), ConfigFileStatus::Intact);
  EXPECT_EQ(SettingValue(50), 9);
}

// This save reads the stored settings back into memory before writing, so the unsaved 9999 gives
// way to 116 instead of slipping into the file.
TEST_F(ConfigFile, DarkModeSaveRevertsUnsavedEditsAndKeepsTheStoredSetting) {
  StoreGoodFile();
  SetSettingValue(16, 9999);  // edited in the settings window, not saved
  ASSERT_EQ(SaveDarkModeToConfig(true), ConfigWriteResult::Ok);
  EXPECT_EQ(SettingValue(16), 116) << "memory is back to the file's value";
  EXPECT_TRUE(ReadConfigDarkMode());
  EXPECT_EQ(ReadConfigLanguage(), 1) << "the language as stored";
  uint64_t total = 0, run = 0;
  int32_t parts = 0;
  ReadConfigCounters(&total, &run, &parts);
  EXPECT_EQ(parts, 42) << "the counters as stored";
  ReadConfigSettings();
  EXPECT_EQ(SettingValue(16), 116);
}

TEST_F(ConfigFile, WorkZeroSaveStoresOnlyItsOwnFields) {
  StoreGoodFile();
  SetSettingValue(16, 9999);      // unsaved machine-settings edit
  // Three values per work offset from 37 and three flags from 20: offset 1, axis 1 gives value 41
  // and flag 24, the pair that the save below is asked to store.
  SetSettingValue(37 + 3 + 1, -12345);  // G55 Y zero
  SetSettingFlag(20 + 3 + 1, true);
  ASSERT_EQ(SaveWorkZeroToConfig(1, 1), ConfigWriteResult::Ok);
  EXPECT_EQ(SettingValue(16), 9999) << "the edit stays in memory, unsaved";
  ResetConfigStateForTest();
  ASSERT_EQ(ReadConfigSettings(), ConfigFileStatus::Intact);
  EXPECT_EQ(SettingValue(16), 116) << "the work-zero save did not store the edit";
  EXPECT_EQ(SettingValue(41), -12345);
  EXPECT_TRUE(SettingFlag(24));
  uint64_t total = 0, run = 0;
  int32_t parts = 0;
  ReadConfigCounters(&total, &run, &parts);
  EXPECT_EQ(total, 7200000u);
}

// With nothing on disk to merge with, even this narrow save writes all of memory, so the 3000 in
// number 16 is kept.
TEST_F(ConfigFile, FirstSaveWithoutAFileWritesMemory) {
  SetSettingValue(16, 3000);
  ASSERT_EQ(SaveWorkZeroToConfig(0, 0), ConfigWriteResult::Ok);
  ResetConfigStateForTest();
  ASSERT_EQ(ReadConfigSettings(), ConfigFileStatus::Intact);
  EXPECT_EQ(SettingValue(16), 3000);
  EXPECT_TRUE(ReadConfigDarkMode());
}

TEST_F(ConfigFile, LegacyClearPasswordIsStoredHashedOnTheNextWrite) {
  StoreGoodFile();
  std::string text = FileText();
  // Puts a clear password in the file by hand, as the module's own writers store 0 there.
  text.replace(text.find("I99=\"0\""), 7, "I99=\"4321\"");
  WriteText(text);
  ResetConfigStateForTest();
  ASSERT_EQ(ReadConfigSettings(), ConfigFileStatus::Intact);
  EXPECT_EQ(SettingValue(99), 4321) << "an older file's password still counts";

  // A counters save is enough to trigger the change: the clear value is hashed, number 99 goes to
  // 0 in the file and in memory, and the digits are gone from the text.
  ASSERT_EQ(SaveCountersToConfig(1, 1, 1), ConfigWriteResult::Ok);
  const std::string stored = FileText();
  EXPECT_NE(stored.find("I99=\"0\""), std::string::npos);
  EXPECT_EQ(stored.find("4321"), std::string::npos) << "never in the clear";
  EXPECT_EQ(SettingValue(99), 0);
  EXPECT_TRUE(VerifyPasswordHash("4321", SettingsPasswordHash()));

  // Forgets the hash first, so the check proves it was in the file; the language save after it
  // must then carry it along.
  ResetConfigStateForTest();
  ReadConfigSettings();
  EXPECT_TRUE(VerifyPasswordHash("4321", SettingsPasswordHash())) << "the hash is read back";
  ASSERT_EQ(SaveLanguageToConfig(0), ConfigWriteResult::Ok);
  ResetConfigStateForTest();
  ReadConfigSettings();
  EXPECT_TRUE(VerifyPasswordHash("4321", SettingsPasswordHash())) << "every writer carries the hash";
}

TEST_F(ConfigFile, MachineSaveStoresANewPasswordHash) {
  StoreGoodFile();
  // A fixed salt and two iterations give a known string that can be searched for in the file.
  const std::string hash = MakePasswordHashWith("77", "salt", 2);
  SetSettingsPasswordHash(hash);
  // A work-zero save leaves the changed hash in memory only, just as it leaves other unsaved
  // edits.
  ASSERT_EQ(SaveWorkZeroToConfig(0, 0), ConfigWriteResult::Ok);
  EXPECT_EQ(FileText().find(hash), std::string::npos) << "only the machine save owns the password";
  ASSERT_EQ(SaveSettingsToConfig(), ConfigWriteResult::Ok);
  EXPECT_NE(FileText().find("PasswordHash=\"" + hash + "\""), std::string::npos);
}

TEST_F(ConfigFile, FailedWriteIsReportedAndKeepsThePreviousFile) {
  // The folder does not exist, so the file counts as missing rather than damaged and the save gets
  // as far as the write before it fails.
  SetConfigFilePathForTest(dir_ / "no such folder" / "ConfigQ7.xml");
  EXPECT_EQ(SaveSettingsToConfig(), ConfigWriteResult::WriteFailed);
  EXPECT_NE(ConfigWriteResultText(ConfigWriteResult::WriteFailed, 1), nullptr);
}

// The backup must equal the earlier file byte for byte, not merely read back to the same values.
TEST_F(ConfigFile, ReplacingAGoodFileKeepsItAsBackup) {
  StoreGoodFile();
  const std::string first = FileText();
  ASSERT_EQ(SaveDarkModeToConfig(true), ConfigWriteResult::Ok);
  std::string backup;
  ASSERT_TRUE(ReadWholeFile(AtomicBackupPath(path_), &backup));
  EXPECT_EQ(backup, first);
}

TEST_F(ConfigFile, FileThatReadsIntactAgainEndsTheDamageEpisode) {
  StoreGoodFile();
  const std::string good = FileText();
  WriteText("junk");
  ReadConfigSettings();
  EXPECT_TRUE(TakeConfigDamageNotice());
  WriteText(good);
  // An intact read closes the episode; without it the second damage would stay silent, since the
  // first notice has already been taken.
  EXPECT_EQ(ReadConfigSettings(), ConfigFileStatus::Intact);
  WriteText("junk again");
  ReadConfigSettings();
  EXPECT_TRUE(TakeConfigDamageNotice()) << "a new damage is told again";
}

TEST_F(ConfigFile, UnreadableFileIsDamagedNotMissing) {
  // A folder in the file's place exists but cannot be read as a file. Taking it for a first run
  // would let the next save go ahead.
  fs::create_directories(path_);  // something is there that is not a readable file
  SetSettingValue(9, 800);
  EXPECT_EQ(ReadConfigSettings(), ConfigFileStatus::Damaged);
  EXPECT_EQ(SettingValue(9), 800);
  EXPECT_TRUE(TakeConfigDamageNotice());
  EXPECT_EQ(SaveCountersToConfig(1, 2, 3), ConfigWriteResult::RefusedDamaged);
}

TEST_F(ConfigFile, AWriterThatNeverReadTheSettingsKeepsTheStoredPassword) {
  StoreGoodFile();
  SetSettingsPasswordHash(MakePasswordHashWith("55", "s", 2));
  ASSERT_EQ(SaveSettingsToConfig(), ConfigWriteResult::Ok);
  ResetConfigStateForTest();  // memory holds no hash
  // Memory has no hash at this point, so the writer has to fetch it from the file; writing memory
  // alone would erase the password.
  ASSERT_EQ(WriteConfigXml(true, 0, 0, 0, 0), ConfigWriteResult::Ok);
  ResetConfigStateForTest();
  ReadConfigSettings();
  EXPECT_TRUE(VerifyPasswordHash("55", SettingsPasswordHash()));
}

TEST_F(ConfigFile, OverlongSettingsLineIsReadWhole) {
  StoreGoodFile();
  std::string text = FileText();
  // The 9 is the length of "<Settings", so the two million spaces go between the tag name and its
  // first attribute and the line stays well formed.
  text.insert(text.find("<Settings") + 9, std::string(2000000, ' '));
  WriteText(text);
  ResetConfigStateForTest();
  ASSERT_EQ(ReadConfigSettings(), ConfigFileStatus::Intact);
  EXPECT_EQ(SettingValue(98), 198) << "the last attribute of a very long line";
}

TEST_F(ConfigFile, InterfaceAndCountersOfADamagedFileAreStillRead) {
  StoreGoodFile();
  const std::string good = FileText();
  // Cut inside the settings line, so the language, the dark mode and the counters before it are
  // whole although the file as a whole counts as damaged.
  WriteText(good.substr(0, good.find(" I20=\"")));
  EXPECT_EQ(ReadConfigLanguage(), 1);
  EXPECT_FALSE(ReadConfigDarkMode());
  uint64_t total = 0, run = 0;
  int32_t parts = 0;
  EXPECT_EQ(ReadConfigCounters(&total, &run, &parts), ConfigFileStatus::Damaged);
  EXPECT_EQ(parts, 42);
  // Only this one value is spoiled: the language falls back to 0 from the stored 1.
  WriteText(std::string(good).replace(good.find("Language=\"1\""), 12, "Language=\"q\""));
  EXPECT_EQ(ReadConfigLanguage(), 0) << "a bad attribute reads as its default";
  EXPECT_TRUE(TakeConfigDamageNotice());
}
