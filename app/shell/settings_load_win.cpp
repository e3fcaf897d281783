// LoadSettingsIntoWindow: the settings file into the run-time copies
// (runtime_settings), the notice of a damaged file and the once-per-run
// pulse/pitch warning box, and the settings window's fields, check boxes
// and home-corner radio buttons.
// Fields the settings window does not have (yet) are simply not filled.
// GUI thread only.
#include "settings_load_win.h"

#include <windows.h>

#include "config_file.h"
#include "message_box_win.h"
#include "runtime_settings.h"
#include "ui_texts.h"
#include "window_tree_win.h"

namespace {

constexpr int kFeedPotentiometerBox = 4007;
constexpr int kAutoFeedBox = 4008;
constexpr int kCornerTopRight = 4004;
constexpr int kCornerTopLeft = 4006;
constexpr int kCornerBottomRight = 4010;
constexpr int kCornerBottomLeft = 4005;

void Check(HWND window, int id, bool on) { CheckDlgButton(window, id, on ? BST_CHECKED : BST_UNCHECKED); }

}  // namespace

void LoadSettingsIntoWindow() {
  const RuntimeLoadResult result = LoadRuntimeSettings();
  // A damaged file leaves the settings as they were; the operator is told
  // once, before the pulse/pitch warning that the unread values may cause.
  if (TakeConfigDamageNotice()) {
    ThemedMessageBox(nullptr, ConfigDamagedText(UiLanguage()), PulsePitchWarningCaption(UiLanguage()),
                     MB_OK | MB_ICONWARNING);
  }
  if (result.ShowPulsePitchWarning) {
    ThemedMessageBox(nullptr, PulsePitchWarningText(UiLanguage()), PulsePitchWarningCaption(UiLanguage()),
                     MB_OK | MB_ICONWARNING);
  }
  HWND settings = AppWindows().SettingsWindow;
  if (!settings) return;
  for (const SettingsFieldText& field : SettingsWindowFieldTexts(SettingsSnapshot())) {
    if (HWND control = GetDlgItem(settings, field.id)) SetWindowTextW(control, field.text.c_str());
  }
  const RuntimeSettings& rt = CurrentRuntimeSettings();
  Check(settings, kFeedPotentiometerBox, rt.FeedPotentiometer);
  Check(settings, kAutoFeedBox, rt.AutoFeed);
  const HomeCornerFlags& c = rt.HomeCorner;
  Check(settings, kCornerTopRight, c.TopRight);
  Check(settings, kCornerTopLeft, c.TopLeft);
  Check(settings, kCornerBottomRight, c.BottomRight);
  Check(settings, kCornerBottomLeft, !c.TopRight && !c.TopLeft && !c.BottomRight);
}
