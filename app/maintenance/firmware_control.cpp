// The firmware update's GUI side; see firmware_control.h. Owns the prompt,
// the firmware source of this run, the boot-mode hold, the image checked
// for the next update and the boot-mode wait's times. GUI thread only.
#include "firmware_control.h"

#include "firmware_image.h"
#include "firmware_upload.h"

namespace {

// The GUI thread's whole memory of an update. prepared lives from a passed check in
// BeginFirmwareUpdate until the operator declines, the machine turns out busy, or
// StartFirmwareWorker hands it on. link_hold outlasts the upload itself, because the card may stay
// in boot mode until the operator answers the result prompt.
struct ControlState {
  FirmwarePromptRecord prompt;
  FirmwareSourceRecord source;
  bool link_hold = false;        // FirmwareLinkHold
  // Set when a worker is about to start and cleared by the first OnFirmwareUpdateDone that finds
  // no update running, so each run gives one result prompt however often that method is called.
  bool result_pending = false;   // FirmwareResultPending
  uint32_t boot_wait_start = 0;  // ms
  uint32_t x10_inactive_since = 0;  // ms, 0 while X10 reads active
  // The image BeginFirmwareUpdate checked, kept for the update it confirms.
  std::shared_ptr<const PreparedFirmware> prepared;
};
ControlState g;
FirmwareControlHooks h;

// A hook left null is skipped without a sign, so a test may set just the hooks it looks at.
template <typename F, typename... A>
void Call(F f, A... a) {
  if (f) f(a...);
}
// Without a clock hook the time stands at 0, and neither the settle time nor the timeout of the
// boot wait can run out.
uint32_t Now() { return h.Now ? h.Now() : 0; }
bool English() { return h.Language && h.Language() == 1; }
// English comes first here, while Pick in firmware_image.cpp takes Turkish first; swapped
// arguments would still compile.
std::wstring T(const wchar_t* english, const wchar_t* turkish) { return English() ? english : turkish; }
// In this and the next four predicates an unset hook reads as false: no card, no monitor, machine
// idle, page hidden, no lost link.
bool Connected() { return h.CardConnected && h.CardConnected(); }
bool MonitorRunning() { return h.LinkMonitorRunning && h.LinkMonitorRunning(); }
bool MachineBusy() { return h.MachineBusy && h.MachineBusy(); }
bool PageShown() { return h.FirmwarePageShown && h.FirmwarePageShown(); }
bool LostOnPage() { return h.LostOnFirmwarePage && h.LostOnFirmwarePage(); }

void ShowMachineBusy() {
  ShowFirmwarePrompt(kPromptWarning,
                     T(L"Firmware cannot be updated while the machine is running.\nStop it first.",
                       L"Makine çalışırken firmware güncellenemez.\nÖnce durdurun."),
                     kButtonsOk, kActionNone);
}

// A link lost while the page owned the card holds reconnects until the
// update has ended and the page is left, or until the operator gives the
// card back on the page. The loss started no link monitor; this does,
// unless the card may still be in boot mode (the page's prompt starts it then).
void ReleaseLostLinkHold(bool given_back) {
  // A release refused here because an update runs is tried again by EndBootWait and
  // OnFirmwareUpdateDone, which call this after the busy flag has dropped.
  if (!LostOnPage() || FirmwareUpdateBusy().load() != 0) return;
  if (!given_back && PageShown()) return;
  Call(h.ClearLostOnFirmwarePage);
  // The lost mark is cleared even while link_hold stands; then only the monitor's start is left
  // out, and the answer to the page's prompt starts it.
  if (!g.link_hold && !Connected() && !MonitorRunning()) Call(h.StartLinkMonitor);
}
// The serial goes up on clearing too, since PlanFirmwareRefresh knows a prompt's coming or going
// only by a changed number and then repaints the whole page.
void ClearPrompt() {
  g.prompt.Text.clear();
  g.prompt.Kind = kPromptNone;
  g.prompt.Buttons = kButtonsOk;
  g.prompt.Action = kActionNone;
  ++g.prompt.Serial;
  Call(h.PostRefresh);
}

// The wait ends without a hand-over; the card link stays as it was.
void EndBootWait(const std::wstring& line) {
  // The timer stops first so that no further tick works on a wait that has ended. The busy flag
  // must be 0 before ReleaseLostLinkHold, which returns at once while an update runs.
  Call(h.StopBootWaitTimer);
  g.link_hold = false;
  FwResetProgress(kFwIdle, 0, false);
  FwLogAppend(line);
  FirmwareUpdateBusy().exchange(0);
  Call(h.PostRefresh);
  ReleaseLostLinkHold(false);
}

// Both ways out of the boot wait that lead to an upload pass through here: the link dropped, or
// X10 stayed inactive long enough. The busy flag and link_hold stay set, as the update goes on in
// the worker.
void HandOver(const std::wstring& line) {
  Call(h.StopBootWaitTimer);
  Call(h.StopMainTimers);
  // The inactive X10 reads as an emergency stop while the application runs.
  Call(h.ClearEStopAlarm);
  FwLogAppend(line);
  // Set before the worker starts, so the value is in place from its first step. The path in
  // WaitForBootModeStart that begins without a link sets 0 instead, as nobody saw that card leave
  // application mode.
  CardLeftApplicationMode().exchange(1);
  StartFirmwareWorker();
}

}  // namespace

const FirmwarePromptRecord& FirmwarePrompt() { return g.prompt; }
void SetFirmwareControlHooks(const FirmwareControlHooks& hooks) { h = hooks; }
FirmwareSourceRecord& FirmwareSource() { return g.source; }
bool FirmwareLinkHold() { return g.link_hold; }
void SetFirmwareLinkHold(bool hold) { g.link_hold = hold; }

bool FirmwareHoldsReconnect() { return FirmwareUpdateBusy().load() != 0 || g.link_hold || LostOnPage(); }

void OnFirmwarePageLeft() { ReleaseLostLinkHold(false); }

// Replaces whatever prompt stands, its pending action included. The serial rises even when the
// text is the same, so a repeated refusal still counts as a new prompt.
void ShowFirmwarePrompt(int kind, const std::wstring& text, int buttons, int action) {
  g.prompt.Kind = kind;
  g.prompt.Text = text;
  g.prompt.Buttons = buttons;
  g.prompt.Action = action;
  ++g.prompt.Serial;
  Call(h.PostRefresh);
}

// Runs the checks in order and stops at the first refusal, whose prompt carries kActionNone so
// that its OK button only closes it. Nothing here sets the busy flag or link_hold; that waits for
// the operator's Yes, which leads through OnFirmwarePromptButton to WaitForBootModeStart.
void BeginFirmwareUpdate() {
  if (FirmwareUpdateBusy().load() == 1) return;
  if (g.source.SelectedHexPath.empty() && !g.source.UseEmbeddedFirmware) {
    ShowFirmwarePrompt(kPromptInfo, T(L"Select a .hex file first.", L"Önce bir .hex dosyası seçin."), kButtonsOk, kActionNone);
    return;
  }
  if (MachineBusy()) {
    ShowMachineBusy();
    return;
  }
  // A missing hook refuses here, unlike the key check below, where a missing hook lets the update
  // go on.
  if (!h.BindWinsock || !h.BindWinsock()) {
    ShowFirmwarePrompt(kPromptError,
                       T(L"The Windows network library (ws2_32.dll) could not be started.",
                         L"Windows ağ kitaplığı (ws2_32.dll) başlatılamadı."),
                       kButtonsOk, kActionNone);
    return;
  }
  // Only a malformed key stops the update; every other state, an absent key among them, passes.
  if (h.InstallationKey && h.InstallationKey() == UploadKeyState::Malformed) {
    ShowFirmwarePrompt(kPromptError,
                       T(L"The upload key in Installation.xml is not 32 hexadecimal digits.\nCorrect the file; nothing "
                         L"was sent to the card.",
                         L"Installation.xml içindeki yükleme anahtarı 32 onaltılık haneden oluşmuyor.\nDosyayı "
                         L"düzeltin; karta hiçbir şey gönderilmedi."),
                       kButtonsOk, kActionNone);
    return;
  }
  // Everything the upload would check of the image is checked here, before
  // the card is asked into boot mode; what passes is what will be sent.
  auto prepared = std::make_shared<PreparedFirmware>();
  std::wstring error;
  if (!PrepareFirmwareImage(g.source.UseEmbeddedFirmware, g.source.SelectedHexPath, English() ? 1 : 0,
                            prepared.get(), &error)) {
    // An error about the built-in image stands alone, because the heading speaks of a HEX file the
    // operator chose.
    ShowFirmwarePrompt(kPromptError,
                       g.source.UseEmbeddedFirmware
                           ? error
                           : T(L"The HEX file is corrupt or incomplete:\n\n", L"HEX dosyası bozuk veya eksik:\n\n") + error,
                       kButtonsOk, kActionNone);
    return;
  }
  // Stored only after it has passed and before the question is shown, since WaitForBootModeStart
  // does nothing without it.
  g.prepared = std::move(prepared);
  ShowFirmwarePrompt(
      kPromptWarning,
      T(L"The card firmware will be updated.\n\n1) Pressing Yes closes the machine connection.\n2) Then set input X10 "
        L"(APP/BOOT) INACTIVE (remove its power):\n    the card enters boot mode and the upload starts automatically.\n3) "
        L"When it finishes, set X10 ACTIVE again: the card returns to application mode.\n\nDo NOT turn off the card or "
        L"unplug the Ethernet cable during the update.\n\nContinue?",
        L"Kartın firmware'i güncellenecek.\n\n1) Evet'e basınca makine bağlantısı kesilir.\n2) Ardından X10 (APP/BOOT) "
        L"girişini PASİF yapın (enerjisini kesin):\n    kart boot moduna geçer ve yükleme kendiliğinden başlar.\n3) Yükleme "
        L"bitince X10'u tekrar AKTİF yapın: kart uygulama moduna geçer.\n\nİşlem sırasında kartın enerjisini KESMEYİN, "
        L"Ethernet kablosunu ÇEKMEYİN.\n\nDevam edilsin mi?"),
      kButtonsYesNo, kActionConfirmUpdate);
}

// Starts the confirmed update. With a link it arms the timer and leaves the rest to
// OnBootModeWaitTimer; without one there is no X10 to watch, so the worker starts at once and
// looks for a card that may already be in boot mode.
void WaitForBootModeStart() {
  if (FirmwareUpdateBusy().load() == 1 || !g.prepared) return;
  // The confirmation may have stood open while the machine started something.
  if (MachineBusy()) {
    g.prepared.reset();
    ShowMachineBusy();
    return;
  }
  FwResetProgress(kFwWaitingForBootMode, 0, true);
  // A cancel left from an earlier run would end this wait on its first tick. It is cleared before
  // busy becomes 1, because the Cancel button sets it only while busy is 1.
  FirmwareCancelRequested().exchange(0);
  FirmwareUpdateBusy().exchange(1);
  // The hold is set before the monitor is stopped, so at no point is the monitor stopped without
  // the reason being on record.
  g.link_hold = true;
  Call(h.StopLinkMonitor);
  FwLogAppend(T(L">>> Set input X10 (APP/BOOT) INACTIVE (remove its power) <<<",
                L">>> X10 (APP/BOOT) girişini PASİF yapın (enerjisini kesin) <<<"));
  if (!Connected()) {
    CardLeftApplicationMode().exchange(0);
    StartFirmwareWorker();
    return;
  }
  g.boot_wait_start = Now();
  g.x10_inactive_since = 0;
  Call(h.StartBootWaitTimer);
  FwLogAppend(T(L"Waiting for the card to leave application mode...", L"Kartın uygulama modundan çıkması bekleniyor..."));
}

// One tick of the wait, tested in a fixed order: cancel, lost link, settled X10, timeout. A cancel
// therefore wins over a hand-over due on the same tick, and a hand-over wins over the timeout.
void OnBootModeWaitTimer() {
  if (FirmwareCancelRequested().load() != 0) {
    EndBootWait(T(L"Cancelled.", L"İptal edildi."));
    return;
  }
  if (!Connected()) {
    HandOver(T(L"The card left application mode.", L"Kart uygulama modundan çıktı."));
    return;
  }
  // The unsigned differences below stay right when the millisecond clock wraps: from 0xFFFFFF00 to
  // 0x00000100 gives 0x200, that is 512 ms.
  const uint32_t now = Now();
  // Without a hook the input reads as active, so only a cancel, a lost link or the timeout can end
  // the wait.
  const int x10 = h.ReadX10 ? h.ReadX10() : 1;
  // The input must stay at 0 without a break. Seen first at 10000 ms with ticks every 250 ms, it
  // gives 1500 at 11500, which is not yet over the limit, and hands over at 11750. Any other
  // reading in between starts the count anew.
  if (x10 == 0) {
    if (g.x10_inactive_since == 0) {
      // 0 means "active"; a wrapped clock at exactly 0 is taken as 1 ms later.
      g.x10_inactive_since = now == 0 ? 1 : now;
    } else if (now - g.x10_inactive_since > kX10InactiveSettleMs) {
      HandOver(T(L"The card is ready for upload.", L"Kart yükleme için hazır."));
      return;
    }
  } else {
    g.x10_inactive_since = 0;
  }
  if (now - g.boot_wait_start > kBootWaitTimeoutMs) {
    EndBootWait(T(L"Timeout: X10 was not set inactive. The card is in application mode, connection kept.",
                  L"Zaman aşımı: X10 pasif yapılmadı. Kart uygulama modunda, bağlantı korunuyor."));
  }
}

// Reached from HandOver and straight from WaitForBootModeStart, so it stops the main timers itself
// although HandOver has already done so. The link is still open when X10 settled before the card
// dropped it, and it is closed before the worker starts.
void StartFirmwareWorker() {
  Call(h.StopMainTimers);
  if (Connected()) Call(h.CloseCardLink);
  Call(h.RedrawStatusHeader);
  // Set before the start is tried, so a worker that could not be started also ends in the failure
  // prompt of OnFirmwareUpdateDone.
  g.result_pending = true;
  // The state gives up its share of the image here. A retry must pass through BeginFirmwareUpdate
  // again, which reads and checks the image afresh.
  std::shared_ptr<const PreparedFirmware> firmware = std::move(g.prepared);
  g.prepared.reset();
  if (!h.StartWorker || !h.StartWorker(std::move(firmware))) {
    FirmwareUpdateBusy().exchange(0);
    int stage = 0;
    std::vector<std::wstring> none;
    // The stage is read before the reset overwrites it; the refresh below is posted only when the
    // failure is a change of stage.
    FwGetProgress(&stage, nullptr, none, 0);
    FwResetProgress(kFwFailed, -1, false);
    FwLogAppend(T(L"Worker thread could not be started.", L"İş parçacığı başlatılamadı."));
    if (stage != kFwFailed) Call(h.PostRefresh);
  }
}

// Ignored while the update still runs or when its result was already shown. Otherwise it turns the
// final stage into a prompt whose action decides what the operator's answer does to the link.
void OnFirmwareUpdateDone() {
  if (!g.result_pending || FirmwareUpdateBusy().load() != 0) return;
  g.result_pending = false;
  int stage = 0;
  std::vector<std::wstring> lines;
  FwGetProgress(&stage, nullptr, lines, 4);
  if (stage == kFwSucceeded) {
    ShowFirmwarePrompt(kPromptSuccess,
                       T(L"Firmware uploaded successfully.\n\nNow set input X10 (APP/BOOT) ACTIVE again.\nPress OK once the "
                         L"card is in application mode; the program reconnects automatically.",
                         L"Firmware başarıyla yüklendi.\n\nŞimdi X10 (APP/BOOT) girişini tekrar AKTİF yapın.\nKart uygulama "
                         L"moduna geçince Tamam'a basın; program karta otomatik bağlanır."),
                       kButtonsOk, kActionUpdateSucceeded);
    // If the page was left during the upload, OnFirmwarePageLeft could release nothing; this
    // second try covers that order of events.
    ReleaseLostLinkHold(false);
    return;
  }
  std::wstring text =
      T(L"Firmware upload failed.\n\nRetry: leave X10 inactive and press Write again.\nCancel: set X10 ACTIVE. If the card "
        L"has a verified program it starts; otherwise it stays in boot mode\n(ERROR LED blinks fast) and waits for a new "
        L"upload.\n\nLast log:",
        L"Firmware yüklenemedi.\n\nYeniden Dene: X10'u pasif bırakın ve Yükle'ye tekrar basın.\nİptal: X10'u AKTİF yapın. "
        L"Kartta doğrulanmış bir program varsa açılır; yoksa kart boot modunda\nkalır (ERROR LED hızlı yanıp söner) ve "
        L"yeniden yükleme bekler.\n\nSon kayıt:");
  for (const auto& line : lines) text += L"\n\u2022 " + line;
  ShowFirmwarePrompt(kPromptError, text, kButtonsRetryCancel, kActionUpdateFailed);
  ReleaseLostLinkHold(false);
}

// Refuses only when no update runs, the card may be in boot mode, and neither a link nor the
// monitor exists to bring it back. During an update it allows leaving and keeps the hold.
bool FirmwareTabCanLeave() {
  // A link lost on the page leaves the card in an unknown mode, as a page
  // shown without a card does.
  if ((g.link_hold || LostOnPage()) && FirmwareUpdateBusy().load() == 0) {
    if (!Connected() && !MonitorRunning()) {
      ShowFirmwarePrompt(
          kPromptWarning,
          T(L"The card is not connected; it may be in boot mode.\n\nSet input X10 (APP/BOOT) ACTIVE. Press OK once the card is "
            L"in application mode; the program reconnects automatically. Then you can leave this tab.",
            L"Kart bağlantısı yok; kart boot modunda olabilir.\n\nX10 (APP/BOOT) girişini AKTİF yapın. Kart uygulama moduna "
            L"geçince Tamam'a basın; program karta otomatik bağlanır. Sonra sekmeden çıkabilirsiniz."),
          kButtonsOk, kActionCardNotConnected);
      Call(h.Beep);
      return false;
    }
    // A link or a running monitor shows the card is being looked after, so the hold has no more
    // use. The lost mark is left for OnFirmwarePageLeft.
    g.link_hold = false;
  }
  return true;
}

void OnFirmwareWriteButton() {
  if (!h.SettingsUnlocked || !h.SettingsUnlocked()) {
    ShowFirmwarePrompt(kPromptInfo, T(L"Unlock first to update the firmware.", L"Firmware güncellemek için önce kilidi açın."),
                       kButtonsOk, kActionNone);
    return;
  }
  BeginFirmwareUpdate();
}

// Only files a request. During the boot wait the next timer tick picks it up and ends the wait
// through EndBootWait.
void OnFirmwareCancelButton() {
  if (FirmwareUpdateBusy().load() == 1) FirmwareCancelRequested().exchange(1);
}

void OnFirmwarePromptButton(bool first) {
  // The action is copied before ClearPrompt resets it. Clearing comes before the switch because a
  // handler may raise a new prompt, as WaitForBootModeStart does for a busy machine, and a later
  // clear would wipe it.
  const int action = g.prompt.Action;
  ClearPrompt();
  switch (action) {
    case kActionConfirmUpdate:
      if (first)
        WaitForBootModeStart();
      else
        g.prepared.reset();
      break;
    case kActionUpdateSucceeded:
      if (first) {
        // The hold goes first, since FirmwareHoldsReconnect would otherwise still tell the monitor
        // not to reconnect. ReleaseLostLinkHold(true) then drops the lost mark although the page
        // is still shown.
        g.link_hold = false;
        Call(h.StartLinkMonitor);
        ReleaseLostLinkHold(true);
      }
      break;
    case kActionUpdateFailed:
      // Retry changes nothing but the closed prompt: link_hold stays, so the card is left in boot
      // mode until Write is pressed again. Cancel gives the card back to the monitor.
      if (!first) {
        g.link_hold = false;
        Call(h.StartLinkMonitor);
        ReleaseLostLinkHold(true);
      }
      break;
    case kActionCardNotConnected:
      if (first) {
        g.link_hold = false;
        if (!Connected() && !MonitorRunning()) Call(h.StartLinkMonitor);
        ReleaseLostLinkHold(true);
      }
      break;
    default:
      break;
  }
}

std::wstring FormatFirmwareVersionLabel() {
  const wchar_t* embedded_date = BuiltInFirmware().Date;
  if (!g.source.UseEmbeddedFirmware && !g.source.SelectedHexPath.empty()) {
    return T(L"Card firmware   ·  ", L"Kart yazılımı   ·  ") + g.source.DeveloperHexDate +
           T(L"   (new build)", L"   (yeni derleme)");
  }
  std::wstring label = T(L"Card firmware   ·  ", L"Kart yazılımı   ·  ") + (embedded_date ? embedded_date : L"");
  if (label.size() > 159) label.resize(159);
  return label;
}

void ResetFirmwarePanel() {
  // Once the built-in image is the source, later calls do nothing, so the progress and log of a
  // finished update stay on the page. With a developer HEX each idle call starts the log afresh.
  if (FirmwareUpdateBusy().load() != 0 || g.source.UseEmbeddedFirmware) return;
  FwResetProgress(kFwIdle, 0, true);
  if (g.source.SelectedHexPath.empty()) g.source.UseEmbeddedFirmware = true;
  FwLogAppend(FormatFirmwareVersionLabel());
  if (!g.source.SelectedHexPath.empty() && !g.source.DeveloperFirmwareNote.empty()) {
    FwLogAppend(g.source.DeveloperFirmwareNote);
  }
}

// Derives the buttons' state anew from the lock, the busy flag, the prompt and the source. A
// standing prompt disables both Write and Cancel until it is answered, even when the page that
// would show its buttons is hidden.
FirmwareTabControlsState FirmwareTabControls() {
  FirmwareTabControlsState s;
  const bool busy = FirmwareUpdateBusy().load() != 0;
  const bool prompt = g.prompt.Kind != kPromptNone;
  s.WriteEnabled = h.SettingsUnlocked && h.SettingsUnlocked() && !busy && !prompt &&
                   (g.source.UseEmbeddedFirmware || !g.source.SelectedHexPath.empty());
  s.CancelEnabled = busy && !prompt;
  if (prompt && h.FirmwarePageShown && h.FirmwarePageShown()) {
    s.PromptButtonsShown = true;
    s.SecondShown = g.prompt.Buttons != kButtonsOk;
    if (g.prompt.Buttons == kButtonsYesNo) {
      s.FirstCaption = T(L"Yes", L"Evet");
      s.SecondCaption = T(L"No", L"Hayır");
    } else if (g.prompt.Buttons == kButtonsRetryCancel) {
      s.FirstCaption = T(L"Retry", L"Yeniden Dene");
      s.SecondCaption = T(L"Cancel", L"İptal");
    } else {
      s.FirstCaption = T(L"OK", L"Tamam");
    }
  }
  return s;
}

// The busy, cancel and left-application flags live outside the state struct and need their own
// reset. The hooks go too, so a test must set them again afterwards.
void ResetFirmwareControlForTest() {
  g = ControlState{};
  h = FirmwareControlHooks{};
  FirmwareUpdateBusy().exchange(0);
  FirmwareCancelRequested().exchange(0);
  CardLeftApplicationMode().exchange(0);
  FwResetProgress(kFwIdle, 0, true);
}
