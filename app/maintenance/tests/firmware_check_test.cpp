// The developer-mode firmware check: the walk up to the project folder and
// what a developer HEX at the fixed path does to this run's firmware source,
// the header and the note. Real files in a scratch folder.
#include "firmware_check.h"

#include "hex_test_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "crc_xtea.h"
#include "firmware_control.h"
#include "firmware_image.h"
#include "intel_hex.h"

namespace firmware_check_tests {

namespace fs = std::filesystem;

// --- The walk over a made-up tree ----------------------------------------------

std::function<bool(const std::wstring&)> Having(std::set<std::wstring> files) {
  // The set is copied into the returned function, which outlives this call. Paths match as exact
  // text, so the walk must join folder and file name with the separators it was given.
  return [files](const std::wstring& path) { return files.count(path) != 0; };
}

TEST(FindProjectFolder, FoundInTheProgramsFolderOrUpToFiveAbove) {
  const std::wstring exe = L"C:\\src\\p1\\p2\\p3\\p4\\p5\\Orvik_V6.exe";
  const struct {
    std::wstring project_file;
    std::wstring found;
  } cases[] = {
      {L"C:\\src\\p1\\p2\\p3\\p4\\p5\\Orvik_V6.cmake", L"C:\\src\\p1\\p2\\p3\\p4\\p5\\"},
      {L"C:\\src\\p1\\p2\\p3\\Orvik_V6.cmake", L"C:\\src\\p1\\p2\\p3\\"},
      {L"C:\\src\\Orvik_V6.cmake", L"C:\\src\\"},                        // five above
      {L"C:\\Orvik_V6.cmake", L""},                                      // six above
      {L"C:\\src\\p1\\Orvik_V6\\Orvik_V6.cmake", L"C:\\src\\p1\\Orvik_V6\\"},
      {L"C:\\src\\Orvik_V6\\Orvik_V6.cmake", L"C:\\src\\Orvik_V6\\"},
      {L"C:\\Orvik_V6\\Orvik_V6.cmake", L""},
      {L"C:\\src\\p1\\p2\\Orvik_V6\\other.cmake", L""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FindProjectFolderFrom(exe, Having({c.project_file})), c.found) << std::string(c.project_file.begin(), c.project_file.end());
}

TEST(FindProjectFolder, NearestFolderWinsAndForwardSlashesWork) {
  // Both folders hold the project file; the walk goes upward from bin, so build is met before src.
  EXPECT_EQ(FindProjectFolderFrom(L"/w/src/build/bin/x", Having({L"/w/src/Orvik_V6.cmake", L"/w/src/build/Orvik_V6.cmake"})),
            L"/w/src/build/");
  EXPECT_EQ(FindProjectFolderFrom(L"/w/src/build/bin/x", Having({L"/w/src/Orvik_V6/Orvik_V6.cmake"})), L"/w/src/Orvik_V6/");
  // Either slash ends a folder, and the result keeps the path's own characters, including the
  // trailing separator to which callers append a file name.
  EXPECT_EQ(FindProjectFolderFrom(L"C:\\w/bin\\x.exe", Having({L"C:\\w/Orvik_V6.cmake"})), L"C:\\w/");
}

TEST(FindProjectFolder, PathsWithoutFoldersOrAtTheRootEndQuietly) {
  int asked = 0;
  const auto none = [&](const std::wstring&) { ++asked; return false; };
  EXPECT_EQ(FindProjectFolderFrom(L"", none), L"");
  EXPECT_EQ(FindProjectFolderFrom(L"Orvik_V6.exe", none), L"");
  // A path without a separator names no folder, so the walk must end before asking about a single
  // file.
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(FindProjectFolderFrom(L"/Orvik_V6.exe", none), L"");
  EXPECT_EQ(FindProjectFolderFrom(L"C:\\Orvik_V6.exe", none), L"");
  EXPECT_EQ(FindProjectFolderFrom(L"/bin/Orvik_V6.exe", Having({L"/Orvik_V6.cmake"})), L"/") << "the root is a folder too";
}

// The source tree's own layout: a build's bin folder inside the tree finds
// the folder that holds the firmware header.
TEST(FindProjectFolder, ThisBuildFindsTheFirmwareFolderOfItsSourceTree) {
  std::error_code ec;
  // This link exists on Linux; elsewhere the error code is set and the test is skipped instead of
  // failing.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) GTEST_SKIP() << "no path of the running program here";
  const fs::path firmware_dir = fs::path(ORVIK_FIRMWARE_HEX).parent_path();
  const fs::path source = firmware_dir.parent_path();
  const auto rel = fs::relative(self, source, ec);
  // A relative path that starts with ".." leaves the source tree, and then the upward walk has no
  // reason to meet the firmware folder.
  if (ec || rel.empty() || *rel.begin() == "..") GTEST_SKIP() << "the build is outside the source tree";
  const std::wstring found = FindProjectFolderFrom(self.wstring(), PathExists);
  ASSERT_FALSE(found.empty());
  // Compares the folders themselves, not their spelling, since found ends in a separator and may
  // be written differently.
  EXPECT_TRUE(fs::equivalent(fs::path(found), firmware_dir));
  EXPECT_TRUE(PathExists(found + L"FirmwareImage.h"));
}

// --- The check over real files --------------------------------------------------------

// A HEX of length bytes (i * 7 + seed) in 16-byte records.
std::string HexText(uint32_t length, uint8_t seed) {
  std::string text;
  // A length of 41 gives records at 0, 16 and 32 with 16, 16 and 9 bytes. No extended address
  // records are written, so lengths have to stay within the 64 KiB that a record's 16-bit address
  // can reach.
  for (uint32_t at = 0; at < length; at += 16) {
    std::vector<uint8_t> data;
    // The cast keeps the low byte: with seed 3, byte 40 is 283, stored as 27.
    for (uint32_t i = at; i < length && i < at + 16; ++i) data.push_back(static_cast<uint8_t>(i * 7 + seed));
    text += HexRecordLine(at, 0, data);
  }
  return text + kHexEndRecord;
}

// Gives each test a scratch folder and a prepared check_. The result of a check lands in
// FirmwareSource(), which is shared by the whole program, so the usual order is: write the HEX,
// call EmbeddedInUse, run the check, then look at the source, the note and the header.
class DeveloperCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset before and after each test, so that a switch to a HEX made by one test cannot leak
    // into the next.
    ResetFirmwareControlForTest();
    dir_ = fs::temp_directory_path() /
           ("orvik_fwcheck_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir_ / "project");
    hex_ = (dir_ / "Plenar Q7.hex").wstring();
    // The trailing slash is part of the contract, as the header's name is appended straight to the
    // folder.
    project_ = (dir_ / "project").wstring() + L"/";
    Write(dir_ / "project" / "Orvik_V6.cmake", "# project\n");
    check_.Enabled = true;
    check_.HexPath = hex_;
    // With 1 the reader's reasons come in English, with 0 in Turkish; the note's own wording is
    // Turkish in both cases.
    check_.Language = 1;
    // What the program would have built in: some other image.
    check_.EmbeddedLength = 41;
    // 41 is also the byte count the tests hand to HexText. Where the reader reports that same
    // length, only the CRC tells the two images apart.
    check_.EmbeddedCrc32 = 0x12345678;
    check_.FindProjectFolder = [this] { return project_; };
  }
  void TearDown() override {
    // The error code overloads keep a failed clean-up from throwing out of TearDown.
    std::error_code ec;
    fs::permissions(dir_, fs::perms::all, ec);
    fs::remove_all(dir_, ec);
    ResetFirmwareControlForTest();
  }
  static void Write(const fs::path& path, const std::string& text) {
    // Binary mode keeps line ends as they are, and the stream is closed on return, so the check
    // reads a complete file.
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The source as a start-up leaves it before the check.
  void EmbeddedInUse() {
    FirmwareSource().UseEmbeddedFirmware = true;
    FirmwareSource().SelectedHexPath.clear();
    FirmwareSource().DeveloperHexDate.clear();
    // A leftover note is planted on purpose: tests that expect an empty one thereby prove that the
    // check clears it, even when it has nothing to do.
    FirmwareSource().DeveloperFirmwareNote = L"from an earlier start";
  }
  // Leaves the note out, because a HEX that fails to read keeps the embedded image but still
  // reports why.
  void ExpectEmbeddedStillInUse() {
    EXPECT_TRUE(FirmwareSource().UseEmbeddedFirmware);
    EXPECT_TRUE(FirmwareSource().SelectedHexPath.empty());
    EXPECT_TRUE(FirmwareSource().DeveloperHexDate.empty());
  }
  std::wstring Note() const { return FirmwareSource().DeveloperFirmwareNote; }

  fs::path dir_;
  std::wstring hex_, project_;
  DeveloperFirmwareCheck check_;
};

TEST_F(DeveloperCheck, NoDeveloperFileIsSilent) {
  EmbeddedInUse();
  RunDeveloperFirmwareCheck(check_);
  EXPECT_EQ(Note(), L"");
  ExpectEmbeddedStillInUse();
  EXPECT_FALSE(fs::exists(dir_ / "project" / "FirmwareImage.h"));
}

TEST_F(DeveloperCheck, WithoutTheDeveloperSwitchAHexAtThePathIsNotLookedAt) {
  Write(hex_, HexText(41, 3));
  check_.Enabled = false;
  int looked = 0;
  // Answers true, so if the check did ask, it would go on to the valid HEX and the later
  // expectations would fail as well. The count of 0 shows that the switch is tested before the
  // path.
  check_.Exists = [&looked](const std::wstring&) { return ++looked, true; };
  EmbeddedInUse();
  RunDeveloperFirmwareCheck(check_);
  EXPECT_EQ(looked, 0);
  EXPECT_EQ(Note(), L"");
  ExpectEmbeddedStillInUse();
  EXPECT_FALSE(fs::exists(dir_ / "project" / "FirmwareImage.h"));
}

TEST_F(DeveloperCheck, AHalfWrittenBuildOutputIsNotTakenForNewFirmware) {
  std::string text = HexText(41, 3);
  // Cuts exactly at the end record, so the remaining data lines are whole with correct sums and
  // only the missing last line can give the file away. The record must be in the text: resize
  // would throw on the npos of a failed search.
  text.resize(text.rfind(":00000001FF"));  // the linker has not written its last line yet
  Write(hex_, text);
  EmbeddedInUse();
  RunDeveloperFirmwareCheck(check_);
  EXPECT_EQ(Note(), L"[Geliştirici] Atmel hex okunamadı: File incomplete: HEX end record (:00000001FF) missing.");
  ExpectEmbeddedStillInUse();
  EXPECT_FALSE(fs::exists(dir_ / "project" / "FirmwareImage.h")) << "no header from an incomplete image";
}

TEST_F(DeveloperCheck, HexEqualToTheEmbeddedImageChangesNothing) {
  Write(hex_, HexText(41, 3));
  FlashImage image;
  uint32_t length = 0;
  std::wstring error;
  ASSERT_TRUE(ReadIntelHexImage(hex_, image, length, error, 1));
  // Length and CRC are taken from the reader, not from the literal 41, so the comparison uses the
  // same measure of the image as the check.
  check_.EmbeddedLength = length;
  check_.EmbeddedCrc32 = Crc32(image.data(), length);
  EmbeddedInUse();
  RunDeveloperFirmwareCheck(check_);
  EXPECT_EQ(Note(), L"");
  ExpectEmbeddedStillInUse();
  EXPECT_FALSE(fs::exists(dir_ / "project" / "FirmwareImage.h"));
}

TEST_F(DeveloperCheck, UnreadableHexKeepsTheEmbeddedImageAndSaysWhy) {
  std::string text = HexText(41, 3);
  // Index 10 is the second digit of the first data byte, after the colon, two length, four address
  // and two type digits. The choice always yields a different digit: here 03 becomes 00 while the
  // line's sum stays as it was.
  text[10] = text[10] == '0' ? '1' : '0';  // a data digit of line 1: its sum no longer fits
  Write(hex_, text);
  EmbeddedInUse();
  RunDeveloperFirmwareCheck(check_);
  // A search limited to position 0 works as "starts with"; what follows the colon is left open.
  EXPECT_EQ(Note().rfind(L"[Geliştirici] Atmel hex okunamadı: HEX line checksum failed: ", 0), 0u) << std::string(Note().begin(), Note().end());
  ExpectEmbeddedStillInUse();
}

TEST_F(DeveloperCheck, NewFirmwareWithoutAProjectFolderIsStillUsed) {
  Write(hex_, HexText(41, 3));
  // An empty folder means none was found. It costs only the header update; the run still switches
  // to the HEX.
  check_.FindProjectFolder = [] { return std::wstring(); };
  EmbeddedInUse();
  RunDeveloperFirmwareCheck(check_);
  EXPECT_EQ(Note(), L"[Geliştirici] Yeni firmware kullanılıyor; proje klasörü bulunamadığı için FirmwareImage.h güncellenmedi.");
  EXPECT_FALSE(FirmwareSource().UseEmbeddedFirmware);
  EXPECT_EQ(FirmwareSource().SelectedHexPath, hex_);
  const std::string date = FileDateText(hex_);
  // Without this, two empty dates would compare equal and prove nothing. Widening character by
  // character is enough as long as the date text is ASCII.
  ASSERT_FALSE(date.empty());
  EXPECT_EQ(FirmwareSource().DeveloperHexDate, std::wstring(date.begin(), date.end()));
}

TEST_F(DeveloperCheck, NewFirmwareRegeneratesTheHeaderOnceAndLeavesAnIdenticalOneAlone) {
  Write(hex_, HexText(41, 3));
  EmbeddedInUse();
  RunDeveloperFirmwareCheck(check_);
  const std::wstring updated = L"[Geliştirici] Yeni firmware kullanılıyor; FirmwareImage.h güncellendi (sürüm için yeniden derleyin).";
  EXPECT_EQ(Note(), updated);
  EXPECT_FALSE(FirmwareSource().UseEmbeddedFirmware);
  EXPECT_EQ(FirmwareSource().SelectedHexPath, hex_);

  const fs::path header = dir_ / "project" / "FirmwareImage.h";
  FlashImage image;
  uint32_t length = 0;
  std::wstring error;
  ASSERT_TRUE(ReadIntelHexImage(hex_, image, length, error, 1));
  // The expected text is built from a separate reading of the same HEX, so the test follows the
  // header format without holding a copy of it.
  EXPECT_EQ(Read(header), BuildFirmwareImageHeader(image, length, FileDateText(hex_)));

  // The next start: same HEX, the header is current and keeps its file time.
  const auto old_time = fs::last_write_time(header) - std::chrono::hours(1);
  // Moved back a full hour, so a rewrite would show even on a file system with coarse times.
  fs::last_write_time(header, old_time);
  RunDeveloperFirmwareCheck(check_);
  // check_ still holds the old embedded length and CRC, so the HEX counts as new again. The note
  // reads the same whether the header was written or found to be current.
  EXPECT_EQ(Note(), updated);
  EXPECT_EQ(fs::last_write_time(header), old_time);
}

TEST_F(DeveloperCheck, HeaderThatCannotBeWrittenIsInTheNote) {
  Write(hex_, HexText(41, 3));
  // A directory with the header's name makes the write fail without relying on permissions, which
  // would not stop a test run as root.
  fs::create_directories(dir_ / "project" / "FirmwareImage.h");  // no file can take its place
  EmbeddedInUse();
  RunDeveloperFirmwareCheck(check_);
  EXPECT_EQ(Note(), L"[Geliştirici] Yeni firmware kullanılıyor; FirmwareImage.h YAZILAMADI: "
                    L"FirmwareImage.h could not be written (file in use / permission?).");
  EXPECT_FALSE(FirmwareSource().UseEmbeddedFirmware) << "the switch comes before the header";
  EXPECT_EQ(FirmwareSource().SelectedHexPath, hex_);

  // Changes the reason after the colon only; the Turkish sentence before it stays the same.
  check_.Language = 0;
  RunDeveloperFirmwareCheck(check_);
  EXPECT_EQ(Note(), L"[Geliştirici] Yeni firmware kullanılıyor; FirmwareImage.h YAZILAMADI: "
                    L"FirmwareImage.h yazılamadı (dosya açık / izin?).");
}

}  // namespace firmware_check_tests
