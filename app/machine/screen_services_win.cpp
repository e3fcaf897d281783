// Screen() over the window tree: each panel id names its window in
// AppWindows(), read at the time of the call, so a window that does not
// exist (yet) is simply not redrawn; the readout of the main panel is the
// rectangle the panel records for the supervisor.
#include "screen_services_win.h"

#include <windows.h>

#include "machine_state.h"
#include "message_box_win.h"
#include "supervisor_tick.h"
#include "theme_win.h"
#include "window_tree_win.h"

namespace {

HWND PanelWindow(PanelId panel) {
  const AppWindowHandles& w = AppWindows();
  switch (panel) {
    case PanelId::Main:
    case PanelId::MainDro:
      return w.MainPanel;
    case PanelId::Program:
      return w.ProgramPanel;
    case PanelId::Spindle:
      return w.SpindlePanel;
    case PanelId::Feed:
      return w.FeedPanel;
    case PanelId::Jog:
      return w.JogPanel;
    case PanelId::SideStrip:
      return w.SideButtonStrip;
    case PanelId::StatusHeader:
      return w.StatusHeader;
    case PanelId::Settings:
      return w.SettingsWindow;
  }
  return nullptr;
}

void RedrawPanelWindow(PanelId panel, bool erase) {
  HWND window = PanelWindow(panel);
  if (!window) return;
  const UINT flags = RDW_INVALIDATE | (erase ? RDW_ERASE : 0u);
  if (panel != PanelId::MainDro) {
    RedrawWindow(window, nullptr, nullptr, flags);
    return;
  }
  const PanelRect& dro = MainPanelRepaintState().DroRect;
  if (dro.right <= dro.left) return;
  const RECT rect{dro.left, dro.top, dro.right, dro.bottom};
  RedrawWindow(window, &rect, nullptr, flags);
}

void Beep() { MessageBeep(MB_ICONEXCLAMATION); }

int Box(const std::wstring& text, const std::wstring& caption, uint32_t flags) {
  return ThemedMessageBox(AppWindows().MainWindow, text.c_str(), caption.c_str(), flags);
}

bool ThemeIsDark() { return DarkMode(); }

}  // namespace

void InstallScreenServices() {
  ScreenServices& screen = Screen();
  screen.Redraw = RedrawPanelWindow;
  screen.Beep = Beep;
  screen.Box = Box;
  SupervisorPanelValues().DarkMode = ThemeIsDark;
}
