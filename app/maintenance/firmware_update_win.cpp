/*
 * Runs the firmware upload on its own thread and ties the update's logic to Win32, the card link
 * and the windows. InstallFirmwareControl keeps two callbacks and fills the hook table. Through
 * the StartWorker hook the logic hands over a prepared image, which goes into g_source before the
 * thread starts; the thread then calls RunFirmwareUpload over a WinBootLink. Progress comes back
 * as a message posted to the settings window. At shutdown CancelFirmwareWorker raises the cancel
 * flag and waits a limited time.
 */
#include "firmware_update_win.h"

#include "boot_link_win.h"
#include "card_calls.h"
#include "card_link_state_win.h"
#include "data_paths.h"
#include "firmware_upload.h"
#include "installation_file.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "main_window_win.h"
#include "ui_texts.h"
#include "window_tree_win.h"

namespace {

HANDLE g_worker = nullptr;
bool (*g_unlocked)() = nullptr;
bool (*g_page_shown)() = nullptr;
FirmwareUploadSource g_source;  // read by the worker; written only before it starts

// The boot socket as the worker's link.
class WinBootLink final : public FirmwareUploadLink {
 public:
  bool StartSockets() override { return BindWinsock() && StartBootSocketLibrary(); }
  bool Connect(int* error) override { return ConnectBootloader(error); }
  bool Exchange(BootFrame& request, BootFrame& reply, BootExchangeMode mode) override {
    return BootFrameExchange(request, reply, mode == BootExchangeMode::ReadBack);
  }
  void Close() override { CloseBootLink(); }
  void CleanUpSockets() override { CleanUpBootSocketLibrary(); }
  void SleepMs(uint32_t ms) override { Sleep(ms); }
  // The tick count wraps after about 49.7 days; the upload code compares times by unsigned
  // subtraction, which stays right across the wrap.
  uint32_t NowMs() override { return GetTickCount(); }
};

DWORD WINAPI FirmwareUploadThread(LPVOID) {
  WinBootLink link;
  RunFirmwareUpload(link, g_source);
  return 0;
}

void PostRefresh() {
  // Posted rather than sent: the worker must not wait for the GUI thread, which may itself be
  // waiting for the worker in CancelFirmwareWorker.
  if (HWND settings = AppWindows().SettingsWindow) PostMessageW(settings, WM_FIRMWARE_REFRESH, 0, 0);
}

// The installation's key, read from Installation.xml on the worker's
// thread at the moment the loader asks for it.
bool ReadUploadKey(uint32_t key[4]) { return ReadInstallationUploadKey(InstallationFilePath(), key); }

bool StartWorker(std::shared_ptr<const PreparedFirmware> firmware) {
  g_source.Firmware = std::move(firmware);
  // Label and language are fixed here, so a language switch during the upload does not mix the
  // worker's log lines.
  g_source.VersionLabel = FormatFirmwareVersionLabel();
  g_source.Language = UiLanguage();
  g_source.UploadKey = ReadUploadKey;
  // The handle outlives its thread so that CancelFirmwareWorker can wait on it; it is released
  // only here or there.
  if (g_worker) CloseHandle(g_worker);
  g_worker = CreateThread(nullptr, 0, FirmwareUploadThread, nullptr, 0, nullptr);
  return g_worker != nullptr;
}

}  // namespace

void InstallFirmwareControl(bool (*settings_unlocked)(), bool (*page_shown)()) {
  g_unlocked = settings_unlocked;
  g_page_shown = page_shown;
  SetFirmwareRefreshNotifier(PostRefresh);
  // The same clock as WinBootLink::NowMs, because FwSetProgress and the worker share one time
  // stamp for the refresh limit.
  SetFirmwareProgressClock([]() -> uint32_t { return GetTickCount(); });
  FirmwareControlHooks h;
  h.Language = [] { return UiLanguage(); };
  h.Now = [] { return NowMs(); };
  h.CardConnected = [] { return CardLinkState().Connected; };
  h.LinkMonitorRunning = [] { return CardLinkState().MonitorRunning; };
  h.MachineBusy = MachineBusy;
  // A callback that was not given counts as a closed lock, and for the next hook as a page not
  // shown.
  h.SettingsUnlocked = [] { return g_unlocked && g_unlocked(); };
  h.FirmwarePageShown = [] { return g_page_shown && g_page_shown(); };
  // When the library has no INPUT_X, the input reads as 1.
  h.ReadX10 = [] { return Card().INPUT_X ? Card().INPUT_X(0, 10) : 1; };
  h.BindWinsock = BindWinsock;
  h.InstallationKey = [] { return ReadInstallationFile(InstallationFilePath()).KeyState; };
  h.StartBootWaitTimer = [] { SetTimer(AppWindows().SettingsWindow, TIMER_BOOT_WAIT, 250, nullptr); };
  h.StopBootWaitTimer = [] { KillTimer(AppWindows().SettingsWindow, TIMER_BOOT_WAIT); };
  h.StopMainTimers = [] {
    KillTimer(AppWindows().MainWindow, TIMER_CARD_SETUP);
    KillTimer(AppWindows().MainWindow, TIMER_SUPERVISOR);
  };
  h.CloseCardLink = [] {
    if (Card().CONNECT_TO_CLOSE) Card().CONNECT_TO_CLOSE();
    // Cleared even when the library offers no close call, so the link counts as down either way.
    CardLinkState().Connected = false;
  };
  h.StartLinkMonitor = StartCardLinkMonitor;
  h.StopLinkMonitor = StopCardLinkMonitor;
  h.ClearEStopAlarm = [] {
    AlarmFlags().EStopActive = 0;
    if (AppWindows().AlarmOverlay) ShowWindow(AppWindows().AlarmOverlay, SW_HIDE);
  };
  h.RedrawStatusHeader = [] {
    if (AppWindows().StatusHeader) InvalidateRect(AppWindows().StatusHeader, nullptr, FALSE);
  };
  h.StartWorker = StartWorker;
  h.Beep = [] { MessageBeep(MB_ICONEXCLAMATION); };
  h.PostRefresh = PostRefresh;
  h.LostOnFirmwarePage = [] { return CardLinkState().LostOnFirmwarePage; };
  h.ClearLostOnFirmwarePage = [] { CardLinkState().LostOnFirmwarePage = false; };
  SetFirmwareControlHooks(h);
}

bool IsFirmwareUpdateBusy() { return FirmwareUpdateBusy().load() != 0; }

// The flag is raised before the wait, or the worker would have no reason to end early. Closing the
// handle does not stop a thread that outlasts wait_ms; that one runs on until it sees the flag.
void CancelFirmwareWorker(DWORD wait_ms) {
  if (!g_worker) return;
  FirmwareCancelRequested().exchange(1);
  WaitForSingleObject(g_worker, wait_ms);
  CloseHandle(g_worker);
  g_worker = nullptr;
}
