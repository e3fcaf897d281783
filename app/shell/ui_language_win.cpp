// The window side of the language switch: the language and label table are
// ui_texts' (ApplyUiLanguage); this file re-sets the captions that do not
// repaint by themselves and redraws the main window tree so every painted
// panel picks up the new texts. Saves nothing. GUI thread only.
#include "ui_language_win.h"

#include "settings_window_win.h"
#include "ui_texts.h"
#include "window_tree_win.h"

void SetUiLanguageFor(int32_t language, HWND alarm_source_popup, HWND main_window) {
  ApplyUiLanguage(language);
  RelabelSettingsWindow();
  if (alarm_source_popup && IsWindow(alarm_source_popup)) {
    SetWindowTextW(alarm_source_popup, UiLanguage() == 1 ? L"WARNING..!" : L"UYARI..!");
  }
  if (main_window && IsWindow(main_window)) {
    RedrawWindow(main_window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }
}

void SetUiLanguage(int32_t language) {
  const AppWindowHandles& windows = AppWindows();
  SetUiLanguageFor(language, windows.AlarmSourcePopup, windows.MainWindow);
}
