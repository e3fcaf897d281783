// A settings write that did not happen reaches the operator twice: as an
// error line in the event log and as a box; a good write stays silent.
#include "config_report_win.h"

#include <gtest/gtest.h>

#include <string>

#include "event_log.h"
#include "message_box_win.h"
#include "win_test_support.h"
#include "window_tree_win.h"

namespace {

int g_boxes_seen = 0;

// Answers every themed box of this thread with Enter, so the test never waits.
void CALLBACK AnswerBoxes(HWND, UINT, UINT_PTR, DWORD) {
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND w, LPARAM) -> BOOL {
        wchar_t cls[64] = {};
        GetClassNameW(w, cls, 64);
        if (std::wstring(cls) == kMessageBoxClass && IsWindowVisible(w) && IsWindowEnabled(w)) {
          ++g_boxes_seen;
          PostMessageW(w, WM_KEYDOWN, VK_RETURN, 0);
        }
        return TRUE;
      },
      0);
}

struct Case {
  ConfigWriteResult result;
  bool reported;
};

class ConfigReport : public testing::TestWithParam<Case> {};

TEST_P(ConfigReport, FailedOrRefusedWritesAreLoggedAndShown) {
  EnsureGdiplus();
  // The themed box draws over the main window; a bare one stands in for it.
  HWND main = CreateWindowExW(0, L"STATIC", L"main", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(main, nullptr);
  const HWND previous = AppWindows().MainWindow;
  AppWindows().MainWindow = main;
  ClearEventLogLines();
  g_boxes_seen = 0;
  const UINT_PTR timer = SetTimer(nullptr, 0, 20, AnswerBoxes);
  ReportConfigWrite(main, GetParam().result);
  KillTimer(nullptr, timer);
  AppWindows().MainWindow = previous;
  DestroyWindow(main);
  if (!GetParam().reported) {
    EXPECT_TRUE(EventLogLines().empty());
    EXPECT_EQ(g_boxes_seen, 0);
    return;
  }
  ASSERT_FALSE(EventLogLines().empty());
  EXPECT_NE(EventLogLines().back().find(L"ConfigQ7.xml"), std::wstring::npos);
  EXPECT_EQ(EventLogKinds().back(), kEventError);
  EXPECT_GE(g_boxes_seen, 1);
}

INSTANTIATE_TEST_SUITE_P(Results, ConfigReport,
                         testing::Values(Case{ConfigWriteResult::Ok, false},
                                         Case{ConfigWriteResult::WriteFailed, true},
                                         Case{ConfigWriteResult::RefusedDamaged, true}),
                         [](const testing::TestParamInfo<Case>& info) {
                           switch (info.param.result) {
                             case ConfigWriteResult::Ok: return std::string("Ok");
                             case ConfigWriteResult::WriteFailed: return std::string("WriteFailed");
                             case ConfigWriteResult::RefusedDamaged: return std::string("RefusedDamaged");
                           }
                           return std::string("Other");
                         });

}  // namespace
