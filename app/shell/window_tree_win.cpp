// Start-up of the window tree: InitInstance creates every window of the
// operator program in its fixed order with its class, style, id and
// reference rectangle, installs the panel procedures, starts the keyboard
// hook and the splash, loads the settings and makes the first connection.
// It also owns the recorded layout (ChildLayoutList) and the one scale
// factor that the main window applies on every resize. GUI thread only.
#include "window_tree_win.h"

#include <objidl.h>

#include <commctrl.h>

#include "alarm_windows_win.h"
#include "card_link_state_win.h"
#include "keyboard_hook_win.h"
#include "machine_startup_win.h"
#include "layout_scale.h"
#include "panel_procs_win.h"
#include "parallel_tasks.h"
#include "settings_load_win.h"
#include "settings_window_win.h"
#include "side_menu_win.h"
#include "splash_win.h"
#include "startup_services_win.h"
#include "status_header_win.h"
#include "theme_win.h"
#include "ui_texts.h"

namespace {

struct LayoutState {
  std::vector<ChildRect> children;  // ChildLayoutList: depth first, parent before children
  int32_t base_width = 1920;        // LayoutBaseWidth, px
  int32_t base_height = 1080;       // height of the reference layout, px
  bool captured = false;            // LayoutCaptured
  double scale = 1.0;               // UiScale: client size / reference layout
};
LayoutState g_layout;

AppWindowHandles g_windows;  // every window of the tree, null until made

HWND CreateChild(const wchar_t* cls, const wchar_t* text, DWORD style, const LayoutRect& r, int id,
                 HINSTANCE instance) {
  return CreateWindowExW(0, cls, text, style, r.x, r.y, r.width, r.height, g_windows.MainWindow,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
}

HWND CreateOwned(const wchar_t* cls, const wchar_t* text, const LayoutRect& r, HINSTANCE instance) {
  return CreateWindowExW(0, cls, text, 0, r.x, r.y, r.width, r.height, g_windows.MainWindow, nullptr,
                         instance, nullptr);
}

void Subclass(HWND window, SUBCLASSPROC proc) {
  if (window) SetWindowSubclass(window, proc, 0, 0);
}

void CreatePanels(HINSTANCE instance, const ReferenceLayout& l) {
  const DWORD child = WS_CHILD | WS_VISIBLE;
  g_windows.StatusHeader = CreateChild(L"Button", L"CONNECT", child, l.status_header, kIdStatusHeader, instance);
  Subclass(g_windows.StatusHeader, StatusHeaderSubclassProc);

  g_windows.SideButtonStrip = CreateChild(L"Button", L"", child | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | BS_LEFT,
                                          l.side_button_strip, kIdSideButtonStrip, instance);
  Subclass(g_windows.SideButtonStrip, SideStripProc);

  g_windows.MainPanel = CreateChild(L"STATIC", L"", child | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | SS_NOTIFY,
                                    l.main_panel, kIdMainPanel, instance);
  Subclass(g_windows.MainPanel, MainPanelSubclassProc);
  // The preview's drawing threads start with its panel: started by the
  // first paint of a program, they cost that paint some 10 ms under Wine.
  ParallelTaskThreads();

  LoadRecentFilesAtStartUp();

  g_windows.MenuButton = CreateChild(L"STATIC", L"", child | WS_CLIPSIBLINGS | SS_NOTIFY, l.menu_button, 0, instance);
  if (g_windows.MenuButton) {
    SetWindowRgn(g_windows.MenuButton, CreateRoundRectRgn(0, 0, 351, 41, 24, 24), TRUE);
    Subclass(g_windows.MenuButton, MenuButtonSubclassProc);
    SetWindowPos(g_windows.MenuButton, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
  }

  WNDCLASSEXW side{};
  side.cbSize = sizeof side;
  side.lpfnWndProc = SideMenuWndProc;
  side.hInstance = instance;
  side.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  side.lpszClassName = kSideMenuClass;
  RegisterClassExW(&side);
  g_windows.SideMenuWindow = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, kSideMenuClass, L"", WS_POPUP,
                                             0, 0, 10, 10, g_windows.MainWindow, nullptr, instance, nullptr);

  g_windows.JogPanel = CreateChild(L"STATIC", L"", child | SS_NOTIFY, l.jog_panel, kIdJogPanel, instance);
  Subclass(g_windows.JogPanel, JogPanelProc);
  g_windows.SpindlePanel = CreateChild(L"Button", L"", child, l.spindle_panel, kIdSpindlePanel, instance);
  Subclass(g_windows.SpindlePanel, SpindlePanelProc);
  g_windows.FeedPanel = CreateChild(L"Button", L"", child, l.feed_panel, kIdFeedPanel, instance);
  Subclass(g_windows.FeedPanel, FeedPanelProc);
  g_windows.ProgramPanel = CreateChild(L"BUTTON", L"", child, l.program_panel, kIdProgramPanel, instance);
  Subclass(g_windows.ProgramPanel, ProgramPanelProc);
}

// Captures the reference layout once, right after the tree is built and
// before anything can open a modal box, and applies it to the main window's
// present size. Captured later (after the settings load, as the start-up
// order would have it), a first-start warning box would let the splash show
// the main window while resizes are still ignored, and the tree would stay
// unscaled on any screen but the reference one.
void CaptureLayout() {
  if (g_layout.captured) return;
  ScreenSizeRecord& screen = ScreenSize();
  const int sw = GetSystemMetrics(SM_CXSCREEN);
  const int sh = GetSystemMetrics(SM_CYSCREEN);
  screen.width = static_cast<uint16_t>(sw);
  screen.height = static_cast<uint16_t>(sh);
  g_layout.base_width = LayoutBaseWidthFor(sw, sh);
  g_layout.base_height = LayoutBaseHeightFor(sw, sh);
  g_layout.children.clear();
  CollectChildRects(g_windows.MainWindow);
  g_layout.captured = true;
  RECT client{};
  GetClientRect(g_windows.MainWindow, &client);
  ApplyLayoutScale(client.right - client.left, client.bottom - client.top);
}

}  // namespace

AppWindowHandles& AppWindows() { return g_windows; }

BOOL InitInstance(HINSTANCE instance) {
  const ScreenSizeRecord screen = ScreenSize();
  const ReferenceLayout l = ReferenceLayoutFor(screen.width, screen.height);

  g_windows.MainWindow = CreateWindowExW(0, kMainWindowClass, kMainWindowTitle, WS_POPUP, 0, 0, screen.width,
                                         screen.height, nullptr, nullptr, instance, nullptr);
  if (!g_windows.MainWindow) {
    GetLastError();
    MessageBoxW(nullptr, L"Window creation failed", L"Window Creation Failed", MB_ICONERROR);
    return FALSE;
  }

  g_windows.SplashWindow = CreateOwned(L"STATIC", L"TALVEX CNC CONTROLLER", l.splash, instance);
  Subclass(g_windows.SplashWindow, SplashWndProc);

  CreateSettingsWindow();

  g_windows.AlarmOverlay = CreateOwned(L"static", L"", l.alarm_overlay, instance);
  Subclass(g_windows.AlarmOverlay, AlarmOverlayWndProc);
  g_windows.AlarmSourcePopup =
      CreateOwned(L"static", UiEnglish() ? L"WARNING..!" : L"UYARI..!", l.alarm_source_popup, instance);
  Subclass(g_windows.AlarmSourcePopup, AlarmSourceWndProc);

  CreatePanels(instance, l);

  StartKeyboardHook(instance);

  CaptureLayout();

  if (g_windows.SplashWindow) {
    ShowWindow(g_windows.SplashWindow, SW_SHOWNORMAL);
    UpdateWindow(g_windows.SplashWindow);
    SetTimer(g_windows.SplashWindow, TIMER_SPLASH_STEP, kSplashStepMs, nullptr);
    SetTimer(g_windows.SplashWindow, TIMER_SPLASH_END, kSplashEndMs, nullptr);
  }

  LoadSettingsIntoWindow();
  InstallMachineOperations();

  MakeFirstConnection();
  return TRUE;
}

void CollectChildRects(HWND parent) {
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    g_layout.children.push_back({child, r.left, r.top, r.right - r.left, r.bottom - r.top});
    CollectChildRects(child);
  }
}

void ApplyLayoutScale(int32_t client_width, int32_t client_height) {
  if (!g_layout.captured || client_width <= 0 || client_height <= 0) return;
  g_layout.scale =
      ChooseUiScale(client_width, client_height, g_layout.base_width, g_layout.base_height, g_layout.scale);
  for (const ChildRect& c : g_layout.children) {
    const LayoutRect r = ScaleLayoutRect({c.x, c.y, c.width, c.height}, g_layout.scale);
    MoveWindow(c.window, r.x, r.y, r.width, r.height, TRUE);
  }
  // A window that only shrinks gets no new invalid area, and the panel
  // classes do not redraw on size, so the whole tree is repainted once.
  if (g_windows.MainWindow) {
    RedrawWindow(g_windows.MainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
  }
  RescaleSettingsFonts();
}

bool IsLayoutCaptured() { return g_layout.captured; }
int32_t GetLayoutBaseWidth() { return g_layout.base_width; }
int32_t GetLayoutBaseHeight() { return g_layout.base_height; }
double GetUiScale() { return g_layout.scale; }
void SetUiScaleForTest(double scale) { g_layout.scale = scale; }
const std::vector<ChildRect>& GetChildLayoutList() { return g_layout.children; }
