// The one place where a settings-file write result becomes text for the
// operator: an event-log line that stays in the panel's history and a box
// that cannot be missed. GUI thread only.
#include "config_report_win.h"

#include "event_log.h"
#include "message_box_win.h"
#include "ui_texts.h"

void ReportConfigWrite(HWND owner, ConfigWriteResult result) {
  if (result == ConfigWriteResult::Ok) return;
  const int32_t language = UiLanguage();
  const wchar_t* text = ConfigWriteResultText(result, language);
  AddEventLogLine(text, kEventError);
  ThemedMessageBox(owner, text, language == 1 ? L"Settings" : L"Ayarlar", MB_OK | MB_ICONWARNING);
}
