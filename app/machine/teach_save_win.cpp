// SaveTeachProgram: asks for the file with the common save dialog and
// writes the teach program through teach_mode's atomic write, so a failed
// write leaves the old file (or none) rather than a cut one. GUI thread only.
#include "teach_save_win.h"

#include <commdlg.h>

#include <cwchar>

#include "message_box_win.h"
#include "teach_mode.h"
#include "ui_texts.h"

namespace {

constexpr DWORD kFileNameChars = 260;

const wchar_t* Caption() { return UiPick(L"Öğrenme Modu", L"Teach Mode"); }

// Label and pattern pairs, each ended by a null, the list by a second one.
std::wstring FilterText() {
  const wchar_t* const parts[] = {
      UiPick(L"G-Kod (*.nc)", L"G-Code (*.nc)"), L"*.nc",   L"TAP (*.tap)", L"*.tap",
      UiPick(L"Metin (*.txt)", L"Text (*.txt)"), L"*.txt",  UiPick(L"Tüm Dosyalar", L"All Files"), L"*.*",
  };
  std::wstring filter;
  for (const wchar_t* part : parts) {
    filter += part;
    filter.push_back(L'\0');
  }
  filter.push_back(L'\0');
  return filter;
}

}  // namespace

bool SaveTeachProgram(HWND owner, std::wstring& path) {
  if (TeachLines().empty()) {
    ThemedMessageBox(owner, UiPick(L"Kaydedilecek satır yok.", L"There are no lines to save."), Caption(),
                     MB_ICONINFORMATION);
    return false;
  }
  wchar_t file[kFileNameChars] = {};
  wcsncpy(file, UiPick(L"örnek.nc", L"sample.nc"), kFileNameChars - 1);
  const std::wstring filter = FilterText();
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.c_str();
  ofn.lpstrFile = file;
  ofn.nMaxFile = kFileNameChars;
  ofn.lpstrDefExt = L"nc";
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
  if (!GetSaveFileNameW(&ofn)) return false;
  if (!WriteTeachProgramFile(std::filesystem::path(file))) {
    ThemedMessageBox(owner, UiPick(L"Dosya oluşturulamadı.", L"The file could not be created."), Caption(),
                     MB_ICONERROR);
    return false;
  }
  path = file;
  return true;
}
