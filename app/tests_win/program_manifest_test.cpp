// The program's embedded manifest: Orvik_V6.exe declares itself DPI aware,
// so a 1920 x 1080 screen at a display scale above 100 % is still measured
// as 1920 x 1080 and gets the reference layout, and it asks for the common
// controls that the settings window's cue texts need.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// The test program is built beside Orvik_V6.exe.
std::wstring ProgramExe() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.find_last_of(L"\\/")) + L"\\Orvik_V6.exe";
}

std::string EmbeddedManifest(const std::wstring& exe) {
  HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) return {};
  std::string text;
  if (HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
    if (HGLOBAL data = LoadResource(module, res)) {
      text.assign(static_cast<const char*>(LockResource(data)), SizeofResource(module, res));
    }
  }
  FreeLibrary(module);
  return text;
}

TEST(ProgramManifest, DeclaresDpiAwarenessAndCommonControls) {
  const std::string manifest = EmbeddedManifest(ProgramExe());
  ASSERT_FALSE(manifest.empty()) << "Orvik_V6.exe has no embedded manifest";
  EXPECT_NE(manifest.find("<dpiAware"), std::string::npos);
  EXPECT_NE(manifest.find(">true</dpiAware>"), std::string::npos);
  EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
}

TEST(ProgramManifest, CarriesTheProgramIcon) {
  HMODULE module = LoadLibraryExW(ProgramExe().c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)), nullptr);  // RT_GROUP_ICON
  FreeLibrary(module);
}

}  // namespace
