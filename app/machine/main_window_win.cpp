// MainWndProc: rescales the whole layout on WM_SIZE, offers the window keys
// F2 (1366 x 768 window), F3 (maximised) and F4 (theme), refuses to close
// during a firmware update and asks first while the machine is busy, and on
// WM_DESTROY shuts the program down in a fixed order (monitor, the stops and
// the connection, timers, libraries, hook thread, quit). Its two timers run
// the settings push after a connection and the supervisor tick, whose boxes
// it shows once the tick has re-armed; it shows the version-mismatch
// warning. Every message runs inside one exception guard. GUI thread only.
#include "main_window_win.h"

#include <objidl.h>

#include <cstdio>
#include <exception>

#include "card_link_state_win.h"
#include "config_file.h"
#include "config_report_win.h"
#include "settings_load_win.h"
#include "settings_push.h"
#include "start_sequence.h"  // ShowInvalidFileMessage
#include "supervisor_tick.h"
#include "firmware_update_win.h"
#include "keyboard_hook_win.h"
#include "keyboard_jog.h"
#include "library_binding_win.h"
#include "machine_inputs_win.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "production_counters.h"
#include "message_box_win.h"
#include "theme_win.h"
#include "ui_texts.h"
#include "window_tree_win.h"

namespace {

constexpr DWORD kFirmwareWorkerJoinMs = 3000;
constexpr UINT kSupervisorPeriodMs = 50;

// The settings push's hooks: the main window's timers, the load with its
// boxes and the report of a file that could not be read.
void StopCardSetupTimer() { KillTimer(AppWindows().MainWindow, TIMER_CARD_SETUP); }
bool LoadSettingsForPush() {
  LoadSettingsIntoWindow();
  return ConfigHealth() != ConfigFileStatus::Damaged;
}
void ReportPushLoadFailure() { ShowInvalidFileMessage(); }
void StartSupervisorTimer() { SetTimer(AppWindows().MainWindow, TIMER_SUPERVISOR, kSupervisorPeriodMs, nullptr); }

void OnSize(LPARAM lparam) {
  ApplyLayoutScale(static_cast<int32_t>(LOWORD(lparam)), static_cast<int32_t>(HIWORD(lparam)));
}

bool OnClose(HWND window) {
  if (IsFirmwareUpdateBusy()) {
    ThemedMessageBox(window,
                     UiPick(L"Firmware güncellemesi sürüyor. Bitmeden program kapatılamaz.",
                            L"A firmware update is in progress. The program cannot be closed until it finishes."),
                     UiPick(L"Firmware Güncelleme", L"Firmware Update"), MB_ICONWARNING);
    return false;
  }
  if (MachineBusy()) {
    const std::wstring text =
        ReasonText(BusyReason()) + UiPick(L"\n\nMakine durdurulup program kapatılsın mı?",
                                          L"\n\nStop the machine and close the program?");
    if (ThemedMessageBox(window, text.c_str(), UiPick(L"Kapat", L"Close"),
                         MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
      return false;
  }
  DestroyWindow(window);
  return true;
}

void OnDestroy(HWND window) {
  SaveProductionCounters();
  if (HWND settings = AppWindows().SettingsWindow) KillTimer(settings, TIMER_BOOT_WAIT);
  CancelFirmwareWorker(kFirmwareWorkerJoinMs);
  StopCardLinkMonitor();
  DestroyCardMsgWindow();
  // An axis still jogged by a held key stops, and the stops are seen to go
  // out, before the link goes.
  SoftStopHeldJogKeys();
  if (CardLinkState().Connected) {
    CloseLinkWithStops(StopCause::Shutdown);
  } else if (CardApi().CONNECT_TO_CLOSE) {
    CardApi().CONNECT_TO_CLOSE();
  }
  KillTimer(window, TIMER_CARD_SETUP);
  KillTimer(window, TIMER_SUPERVISOR);
  DeleteEditControlBrush();
  UnloadLibraries();
  StopKeyboardHookThread();
  DestroyJogKeyWindow();
  PostQuitMessage(0);
}

void OnKeyDown(HWND window, WPARAM key) {
  switch (key) {
    case VK_F2:
      ShowWindow(window, SW_SHOWNORMAL);
      SetWindowPos(window, nullptr, 0, 0, 1366, 768, SWP_NOMOVE | SWP_NOZORDER);
      break;
    case VK_F3:
      ShowWindow(window, SW_MAXIMIZE);
      break;
    case VK_F4:
      SetDarkMode(!DarkMode());
      ReportConfigWrite(window, SaveDarkModeToConfig(DarkMode()));
      ApplyThemePalette(DarkMode() ? DarkPalette : LightPalette);
      // The supervisor tick would repaint the panels, but it runs only while
      // the card is connected, so the tree is redrawn here.
      RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
      break;
    default:
      break;
  }
}

void OnTimer(HWND window, UINT_PTR id) {
  if (id == TIMER_CARD_SETUP) {
    static const SettingsPushHooks hooks = {StopCardSetupTimer, LoadSettingsForPush, ReportPushLoadFailure,
                                            StartSupervisorTimer};
    RunSettingsPush(hooks);
  } else if (id == TIMER_SUPERVISOR) {
    // One-shot: a tick never overlaps the next; only a lost link leaves it
    // stopped (the tick itself turns every fault into the stop path). The
    // boxes the tick raised are shown after the re-arm, so the next ticks
    // run while one is open.
    KillTimer(window, TIMER_SUPERVISOR);
    if (RunSupervisorTick()) SetTimer(window, TIMER_SUPERVISOR, kSupervisorPeriodMs, nullptr);
    RunAfterTickWork();
  }
}

}  // namespace

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  try {
    switch (message) {
      case WM_SIZE:
        OnSize(lparam);
        break;
      case WM_CLOSE:
        OnClose(window);
        return 0;
      case WM_DESTROY:
        OnDestroy(window);
        break;
      case WM_KEYDOWN:
        OnKeyDown(window, wparam);
        break;
      case WM_CTLCOLOREDIT: {
        HDC dc = reinterpret_cast<HDC>(wparam);
        SetTextColor(dc, RGB(255, 255, 255));
        SetBkColor(dc, RGB(255, 255, 255));
        return reinterpret_cast<LRESULT>(EditControlBrush());
      }
      case WM_TIMER:
        OnTimer(window, static_cast<UINT_PTR>(wparam));
        break;
      case MSG_VERSION_MISMATCH:
        ShowVersionMismatchBox(window);
        return 0;
      default:
        break;
    }
  } catch (const std::exception&) {
    ShowInvalidFileMessage();
  }
  return DefWindowProcW(window, message, wparam, lparam);
}
