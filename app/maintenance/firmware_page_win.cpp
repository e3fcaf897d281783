// The FIRMWARE page of the settings window joined to the update control
// (firmware_control.h): its buttons, the refresh the worker posts, the
// page's content (image, stage, progress, prompt, the newest log lines) and
// the version line. GUI thread only.
#include <windows.h>

#include <string>
#include <vector>

#include "card_calls.h"
#include "firmware_control.h"
#include "firmware_update_win.h"
#include "firmware_upload.h"
#include "machine_state.h"
#include "pendant.h"
#include "settings_window_win.h"
#include "ui_texts.h"
#include "version_line.h"
#include "window_tree_win.h"

namespace {

constexpr int kWrite = 4201, kCancel = 4202, kPromptFirst = 4204, kPromptSecond = 4205;
constexpr int kLogLinesShown = 12;

HWND PageItem(int id) {
  HWND settings = AppWindows().SettingsWindow;
  return settings ? GetDlgItem(settings, id) : nullptr;
}

void ShowItem(int id, bool shown, bool enabled) {
  if (HWND item = PageItem(id)) {
    EnableWindow(item, enabled ? TRUE : FALSE);
    ShowWindow(item, shown ? SW_SHOW : SW_HIDE);
  }
}

const wchar_t* StageText(int stage) {
  switch (stage) {
    case kFwWaitingForBootMode: return UiPick(L"Boot modu bekleniyor", L"Waiting for boot mode");
    case kFwPreparing: return UiPick(L"Hazırlanıyor", L"Preparing");
    case kFwWriting: return UiPick(L"Yazılıyor", L"Writing");
    case kFwVerifying: return UiPick(L"Doğrulanıyor", L"Verifying");
    case kFwSucceeded: return UiPick(L"Tamamlandı", L"Done");
    case kFwFailed: return UiPick(L"Başarısız", L"Failed");
    default: return UiPick(L"Hazır", L"Ready");
  }
}

void Text(HDC dc, int x, int y, const std::wstring& text, COLORREF colour) {
  SetTextColor(dc, colour);
  TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

}  // namespace

void UpdateFirmwareTabControls() {
  const bool page = GetSettingsTab() == kSettingsPageFirmware;
  const FirmwareTabControlsState c = FirmwareTabControls();
  ShowItem(kWrite, page, c.WriteEnabled);
  ShowItem(kCancel, page, c.CancelEnabled);
  ShowItem(kPromptFirst, page && c.PromptButtonsShown, true);
  ShowItem(kPromptSecond, page && c.PromptButtonsShown && c.SecondShown, true);
  if (HWND first = PageItem(kPromptFirst)) SetWindowTextW(first, c.FirstCaption.c_str());
  if (HWND second = PageItem(kPromptSecond)) SetWindowTextW(second, c.SecondCaption.c_str());
}

void OnFirmwarePageCommand(HWND host, int id, bool) {
  switch (id) {
    case kWrite:
      OnFirmwareWriteButton();
      PostMessageW(host, WM_FIRMWARE_REFRESH, 0, 0);
      break;
    case kCancel: OnFirmwareCancelButton(); break;
    case kPromptFirst: OnFirmwarePromptButton(true); break;
    case kPromptSecond: OnFirmwarePromptButton(false); break;
    default: return;
  }
  UpdateFirmwareTabControls();
  if (host) InvalidateRect(host, nullptr, FALSE);
}

void OnFirmwareRefresh(HWND host) {
  OnFirmwareUpdateDone();
  UpdateFirmwareTabControls();
  if (host) InvalidateRect(host, nullptr, FALSE);
}

void PaintFirmwarePage(HDC dc) {
  int stage = 0, percent = 0;
  std::vector<std::wstring> lines;
  FwGetProgress(&stage, &percent, lines, kLogLinesShown);
  SetBkMode(dc, TRANSPARENT);
  const COLORREF ink = RGB(30, 36, 44), muted = RGB(90, 100, 112);
  Text(dc, 45, 170, FormatFirmwareVersionLabel(), ink);
  Text(dc, 45, 200, std::wstring(StageText(stage)) + L"  " + std::to_wstring(percent) + L" %", ink);

  // Progress bar.
  RECT bar{45, 228, 680, 246};
  HBRUSH frame = CreateSolidBrush(RGB(200, 206, 214));
  FillRect(dc, &bar, frame);
  DeleteObject(frame);
  RECT done = bar;
  done.right = bar.left + (bar.right - bar.left) * (percent < 0 ? 0 : percent > 100 ? 100 : percent) / 100;
  HBRUSH fill = CreateSolidBrush(stage == kFwFailed ? RGB(200, 60, 60) : RGB(40, 150, 90));
  FillRect(dc, &done, fill);
  DeleteObject(fill);

  const FirmwarePromptRecord& prompt = FirmwarePrompt();
  int y = 262;
  if (!prompt.Text.empty()) {
    const COLORREF colour = prompt.Kind == kPromptError     ? RGB(190, 40, 40)
                            : prompt.Kind == kPromptSuccess ? RGB(30, 130, 70)
                            : prompt.Kind == kPromptWarning ? RGB(170, 110, 0)
                                                            : ink;
    RECT r{45, y, 680, y + 60};
    SetTextColor(dc, colour);
    DrawTextW(dc, prompt.Text.c_str(), static_cast<int>(prompt.Text.size()), &r, DT_WORDBREAK | DT_NOPREFIX);
    y += 66;
  }
  for (const std::wstring& line : lines) {
    if (y > 560) break;
    Text(dc, 45, y, line, muted);
    y += 18;
  }
}

std::wstring BuildVersionLine() {
  VersionLineInputs in;
  in.Language = UiLanguage();
  const CardLibraryEntries& card = Card();
  if (card.GET_DLL_VERSION) {
    in.DllVersionKnown = true;
    in.DllVersion = card.GET_DLL_VERSION();
  }
  if (CardLinkState().Connected && card.GET_CARD_VERSION) {
    in.CardVersionResult = card.GET_CARD_VERSION(in.CardApp, in.CardBoot);
  }
  in.PendantVersionText = PendantVersionText();
  return FormatVersionLine(in);
}
