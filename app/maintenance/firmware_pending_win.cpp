// Stand-ins for the firmware page's control until the firmware update
// lands: the page can always be left, shows nothing, and its buttons do
// nothing; the version line is the program's and the card library's.
#include "firmware_update_win.h"

#include "card_calls.h"
#include "ui_texts.h"
#include "version_line.h"

namespace {
bool g_link_hold = false;  // FirmwareLinkHold
}  // namespace

bool FirmwareTabCanLeave() { return true; }
void UpdateFirmwareTabControls() {}
void ResetFirmwarePanel() {}
void PaintFirmwarePage(HDC) {}

std::wstring BuildVersionLine() {
  VersionLineInputs in;
  in.Language = UiLanguage();
  if (Card().GET_DLL_VERSION) {
    in.DllVersionKnown = true;
    in.DllVersion = Card().GET_DLL_VERSION();
  }
  return FormatVersionLine(in);
}

void OnBootModeWaitTimer() {}
void OnFirmwarePageCommand(HWND, int, bool) {}
void OnFirmwareRefresh(HWND host) {
  if (host) InvalidateRect(host, nullptr, FALSE);
}
void SetFirmwareLinkHold(bool hold) { g_link_hold = hold; }
