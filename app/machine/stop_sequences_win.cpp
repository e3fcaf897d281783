// The window side of the home-all completion: the alarm overlay and the
// alarm-source popup are hidden. The logic is stop_sequences.cpp's.
// GUI thread only.
#include <windows.h>

#include "stop_sequences.h"
#include "window_tree_win.h"

namespace {

void HideAlarmWindows() {
  const AppWindowHandles& windows = AppWindows();
  if (windows.AlarmOverlay) ShowWindow(windows.AlarmOverlay, SW_HIDE);
  if (windows.AlarmSourcePopup) ShowWindow(windows.AlarmSourcePopup, SW_HIDE);
}

}  // namespace

void InstallStopSequenceWindowHooks() {
  SetHomeAllHideAlarmWindowsHook(&HideAlarmWindows);
}
