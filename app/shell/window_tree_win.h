// The operator program's window tree: the handles of every window, the
// start-up that builds the tree (InitInstance), and the recorded reference
// layout with the one scale factor that the main window applies on every
// resize. Owns the handles, ChildLayoutList, LayoutBaseWidth, LayoutCaptured
// and UiScale; the procedures of the windows belong to their panels.
// GUI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

// Process-wide window handles, written once while the tree is built (the
// settings window by CreateSettingsWindow) and read by whoever shows, hides,
// moves or redraws a window. A window that failed to be created stays null.
struct AppWindowHandles {
  HWND MainWindow = nullptr;
  HWND SplashWindow = nullptr;
  HWND SettingsWindow = nullptr;
  HWND AlarmOverlay = nullptr;
  HWND AlarmSourcePopup = nullptr;
  HWND StatusHeader = nullptr;
  HWND SideButtonStrip = nullptr;
  HWND MainPanel = nullptr;
  HWND MenuButton = nullptr;
  HWND SideMenuWindow = nullptr;
  HWND JogPanel = nullptr;
  HWND SpindlePanel = nullptr;
  HWND FeedPanel = nullptr;
  HWND ProgramPanel = nullptr;
  HWND JogKeyWindow = nullptr;
};
AppWindowHandles& AppWindows();

// Control ids of the tree's children (none for the MENU button).
constexpr int kIdStatusHeader = 1030;
constexpr int kIdSideButtonStrip = 1302;
constexpr int kIdMainPanel = 1504;
constexpr int kIdJogPanel = 1031;
constexpr int kIdSpindlePanel = 1505;
constexpr int kIdFeedPanel = 1505;  // the same id as the spindle panel
constexpr int kIdProgramPanel = 1508;

inline constexpr wchar_t kMainWindowClass[] = L"WinDrawWin32Class";
inline constexpr wchar_t kMainWindowTitle[] = L"TALVEX PROGRAMER V1.0";

// Layout record of one descendant of the main window, in the client
// coordinates of its direct parent as laid out for the reference screen.
struct ChildRect {
  HWND window;
  int32_t x, y, width, height;  // px
};

// Builds the whole tree, starts the keyboard hook and the splash, loads the
// settings and makes the first connection attempt. TRUE when the main
// window exists. Called once by wWinMain.
BOOL InitInstance(HINSTANCE instance);

// Appends the records of all descendants of parent, depth first.
void CollectChildRects(HWND parent);

// Main window resize: the scale for the new client size (kept while the
// window is minimised), every recorded child moved to its scaled rectangle,
// then the settings fonts. Does nothing before the layout is captured.
void ApplyLayoutScale(int32_t client_width, int32_t client_height);

bool IsLayoutCaptured();
int32_t GetLayoutBaseWidth();
int32_t GetLayoutBaseHeight();
double GetUiScale();  // UiScale: 1.0 on the reference screen
// UiScale for a test that paints a panel alone, without a captured tree.
void SetUiScaleForTest(double scale);
const std::vector<ChildRect>& GetChildLayoutList();
