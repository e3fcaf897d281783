// The settings window's side of a stored work zero: the zero's field shows
// the new value. The logic is work_offsets.cpp's. GUI thread only.
#include <windows.h>

#include "window_tree_win.h"
#include "work_offsets.h"

namespace {

void ShowWorkZeroField(int controlId, const std::wstring& text) {
  HWND settings = AppWindows().SettingsWindow;
  if (!settings) return;
  if (HWND field = GetDlgItem(settings, controlId)) SetWindowTextW(field, text.c_str());
}

}  // namespace

void InstallWorkZeroFieldHook() { SetWorkZeroFieldHook(&ShowWorkZeroField); }
