// MainWndProc: rescales the whole layout on WM_SIZE, offers the window keys
// F2 (1366 x 768 window), F3 (maximised) and F4 (theme), refuses to close
// during a firmware update, and on WM_DESTROY shuts the program down in a
// fixed order (monitor, connection, timers, libraries, hook thread, quit).
// Its two timers run the settings push after a connection and the
// supervisor tick, and it shows the version-mismatch warning. Every message
// runs inside one exception guard. GUI thread only.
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
  DestroyWindow(window);
  return true;
}

void OnDestroy(HWND window) {
  SaveProductionCounters();
  if (HWND settings = AppWindows().SettingsWindow) KillTimer(settings, TIMER_BOOT_WAIT);
  CancelFirmwareWorker(kFirmwareWorkerJoinMs);
  StopCardLinkMonitor();
  DestroyCardMsgWindow();
  // An axis still jogged by a held key stops before the link goes.
  SoftStopHeldJogKeys();
  if (CardApi().CONNECT_TO_CLOSE) CardApi().CONNECT_TO_CLOSE();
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
    // One-shot: a tick never overlaps the next, and a tick that ends early
    // (link lost, or an exception reported by the guard) is not re-armed.
    KillTimer(window, TIMER_SUPERVISOR);
    if (RunSupervisorTick()) SetTimer(window, TIMER_SUPERVISOR, kSupervisorPeriodMs, nullptr);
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
