/*
 * Parses small Installation texts and compares the unlock code, upload key and developer mode that
 * come out. Most cases call ParseInstallationText directly, one table per setting, so no file is
 * needed. The last test writes a real file and goes through the three reader functions, first with
 * the file absent and then with all settings present. Throughout, a value that is missing or badly
 * formed must leave its setting unset, not half read.
 */
#include "installation_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

// Lower-case digits in the first half and upper-case in the second, so an accepted key proves both
// are read.
constexpr const char* kKeyText = "0123456789abcdefFEDCBA9876543210";
// Eight digits make one word with the first digit highest: "01234567" becomes 0x01234567.
constexpr std::array<uint32_t, 4> kKeyWords = {0x01234567u, 0x89ABCDEFu, 0xFEDCBA98u, 0x76543210u};

TEST(InstallationFile, UnlockCodeIsExactlyFourDigits) {
  struct Case {
    const char* text;
    std::optional<int32_t> code;
  };
  // Leading zeros count as digits, so "0042" is accepted and gives 42, while 471 and 47111 are
  // refused for their length. XUnlockCode must not match by its ending, and of two Installation
  // elements the later one wins.
  const Case cases[] = {
      {"<Installation UnlockCode=\"4711\" />", 4711},
      {"<?xml version=\"1.0\"?>\r\n<Installation Site=\"A\" UnlockCode=\"0042\" />\r\n", 42},
      {"<Installation UnlockCode=\"471\" />", std::nullopt},
      {"<Installation UnlockCode=\"47111\" />", std::nullopt},
      {"<Installation UnlockCode=\"47a1\" />", std::nullopt},
      {"<Installation UnlockCode=\"4711 />", std::nullopt},
      {"<Installation XUnlockCode=\"4711\" />", std::nullopt},
      {"<Other UnlockCode=\"4711\" />", std::nullopt},
      {"<Installation UnlockCode=\"1111\"/>\n<Installation UnlockCode=\"2222\"/>", 2222},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseInstallationText(c.text).UnlockCode, c.code) << c.text;
}

TEST(InstallationFile, UploadKeyIsThirtyTwoHexDigitsFourWordsMostSignificantFirst) {
  struct Case {
    std::string text;
    UploadKeyState state;
  };
  const std::string k = kKeyText;
  // Length and digits are both checked: 31 and 33 digits fail, and so does a leading blank that
  // brings the length to exactly 32. An empty attribute is Malformed, not Absent, so a spoilt key
  // can be told from none.
  const Case cases[] = {
      {"<Installation UploadKey=\"" + k + "\"/>", UploadKeyState::Present},
      {"<Installation UnlockCode=\"1234\" UploadKey=\"" + k + "\" DeveloperMode=\"0\"/>", UploadKeyState::Present},
      {"<Installation UploadKey=\"" + k.substr(0, 31) + "\"/>", UploadKeyState::Malformed},
      {"<Installation UploadKey=\"" + k + "0\"/>", UploadKeyState::Malformed},
      {"<Installation UploadKey=\"" + k.substr(0, 31) + "g\"/>", UploadKeyState::Malformed},
      {"<Installation UploadKey=\" " + k.substr(1) + "\"/>", UploadKeyState::Malformed},
      {"<Installation UploadKey=\"\"/>", UploadKeyState::Malformed},
      {"<Installation UnlockCode=\"1234\"/>", UploadKeyState::Absent},
      {"<Other UploadKey=\"" + k + "\"/>", UploadKeyState::Absent},
  };
  for (const Case& c : cases) {
    const InstallationSettings s = ParseInstallationText(c.text);
    EXPECT_EQ(s.KeyState, c.state) << c.text;
    if (c.state == UploadKeyState::Present) {
      EXPECT_EQ(s.UploadKey, kKeyWords) << c.text;
    } else {
      EXPECT_EQ(s.UploadKey, (std::array<uint32_t, 4>{})) << "nothing of a refused key is kept: " << c.text;
    }
  }
}

TEST(InstallationFile, DeveloperModeOnlyWithOne) {
  struct Case {
    const char* text;
    bool on;
  };
  // The whole value must be "1"; "11" starts with it and still leaves the mode off.
  const Case cases[] = {
      {"<Installation DeveloperMode=\"1\"/>", true},
      {"<Installation DeveloperMode=\"0\"/>", false},
      {"<Installation DeveloperMode=\"yes\"/>", false},
      {"<Installation DeveloperMode=\"11\"/>", false},
      {"<Installation UnlockCode=\"1234\"/>", false},
      {"<Other DeveloperMode=\"1\"/>", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseInstallationText(c.text).DeveloperMode, c.on) << c.text;
}

TEST(InstallationFile, ReadersOfTheFileBesideTheProgram) {
  // The random part keeps test runs that share the temp folder from using the same file.
  const fs::path file =
      fs::temp_directory_path() / ("orvik_installation_" + std::to_string(std::random_device{}()) + ".xml");
  // Filled with non-zero words so that the check after the failed read proves the buffer was
  // cleared.
  uint32_t key[4] = {1, 2, 3, 4};
  // No file: nothing configured, and the key buffer says so.
  EXPECT_EQ(ReadInstallationUnlockCode(file), std::nullopt);
  EXPECT_FALSE(ReadInstallationUploadKey(file, key));
  // The OR is zero just when all four words are.
  EXPECT_EQ(key[0] | key[1] | key[2] | key[3], 0u);
  EXPECT_FALSE(ReadInstallationDeveloperMode(file));
  {
    // The enclosing block closes the stream, so the whole text is on disk before the readers open
    // the file.
    std::ofstream out(file, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Installation UnlockCode=\"9876\" UploadKey=\"" << kKeyText
        << "\" DeveloperMode=\"1\"/>\r\n";
  }
  EXPECT_EQ(ReadInstallationUnlockCode(file), 9876);
  ASSERT_TRUE(ReadInstallationUploadKey(file, key));
  EXPECT_EQ((std::array<uint32_t, 4>{key[0], key[1], key[2], key[3]}), kKeyWords);
  EXPECT_TRUE(ReadInstallationDeveloperMode(file));
  fs::remove(file);
}

}  // namespace
