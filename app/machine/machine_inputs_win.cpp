// What the input checks ask of the windows: the link monitor, the main
// window's timers and messages, the alarm windows, whether the firmware
// page owns the card, and the toolpath view's work origin. Thin: every
// decision is made in machine_inputs.cpp. GUI thread only.
#include "machine_inputs_win.h"

#include "card_link_state_win.h"
#include "firmware_update_win.h"
#include "machine_inputs.h"
#include "machine_state.h"
#include "main_window_win.h"
#include "message_box_win.h"
#include "orbit_camera.h"
#include "settings_window_win.h"
#include "table_geometry.h"
#include "ui_texts.h"
#include "toolpath_geometry.h"  // CurrentWorkOriginXY
#include "window_tree_win.h"

namespace {

// KillTimer does not take back a WM_TIMER already in the queue, so one more tick can still arrive;
// CloseLostLink clears Connected first, and CheckLink then answers Lost.
void KillTickTimers() {
  if (HWND main = AppWindows().MainWindow) {
    KillTimer(main, TIMER_CARD_SETUP);
    KillTimer(main, TIMER_SUPERVISOR);
  }
}

void PostVersionMismatch() {
  // Posted, not sent: RunVersionCheck finishes its tick before the main window handles the
  // message.
  if (HWND main = AppWindows().MainWindow) PostMessageW(main, MSG_VERSION_MISMATCH, 0, 0);
}

bool FirmwarePageOwnsCard() {
  HWND settings = AppWindows().SettingsWindow;
  // The selected tab counts only while the window is visible; a running update counts even with
  // the settings window hidden.
  const bool firmware_page = settings && IsWindowVisible(settings) && GetSettingsTab() == kSettingsPageFirmware;
  return firmware_page || IsFirmwareUpdateBusy();
}

void ShowAlarmOverlay(bool show) {
  HWND overlay = AppWindows().AlarmOverlay;
  if (!overlay) return;
  ShowWindow(overlay, show ? SW_SHOW : SW_HIDE);
  // Paints now instead of waiting for the message queue to run empty.
  if (show) UpdateWindow(overlay);
}

bool AlarmOverlayVisible() {
  HWND overlay = AppWindows().AlarmOverlay;
  // A window merely covered by others still counts as visible, so CheckEmergencyStop does not show
  // it again every tick.
  return overlay && IsWindowVisible(overlay);
}

void ShowAlarmSourcePopup() {
  if (HWND popup = AppWindows().AlarmSourcePopup) {
    ShowWindow(popup, SW_SHOWNORMAL);
    UpdateWindow(popup);
  }
}

void HideAlarmWindows() {
  if (HWND overlay = AppWindows().AlarmOverlay) ShowWindow(overlay, SW_HIDE);
  if (HWND popup = AppWindows().AlarmSourcePopup) ShowWindow(popup, SW_HIDE);
}

void WorkOrigin(double* x, double* y) { CurrentWorkOriginXY(x, y); }

}  // namespace

void InstallMachineInputHooks() {
  // Members are set one by one, so hooks installed by other owners, such as ClearHeldJogKeys,
  // survive in either order.
  MachineInputHooks& h = InputHooks();
  h.StartLinkMonitor = StartCardLinkMonitor;
  h.KillTickTimers = KillTickTimers;
  h.PostVersionMismatch = PostVersionMismatch;
  h.FirmwarePageOwnsCard = FirmwarePageOwnsCard;
  h.ShowAlarmOverlay = ShowAlarmOverlay;
  h.AlarmOverlayVisible = AlarmOverlayVisible;
  h.ShowAlarmSourcePopup = ShowAlarmSourcePopup;
  h.HideAlarmWindows = HideAlarmWindows;
  h.GetWorkOriginXY = WorkOrigin;
  // Reports only a running update, not an open firmware page, unlike FirmwarePageOwnsCard.
  SetFirmwareUpdateProbe([] { return IsFirmwareUpdateBusy(); });
}

void ShowVersionMismatchBox(HWND owner) {
  const std::wstring text = VersionMismatchText(UiLanguage());
  ThemedMessageBox(owner, text.c_str(), UiPick(L"UYARI.!", L"WARNING!"), MB_ICONWARNING);
}
