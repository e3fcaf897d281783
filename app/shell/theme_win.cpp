// Theme state: the dark-mode flag, the shared GDI+ brushes of the current
// palette, the main window class's background brush, the edit-control brush
// and the screen size, the last two made before the main function runs.
// The brushes are GDI+ objects, so they are made only after GDI+ started
// (ApplyThemePalette) and deleted before it shuts down
// (ReleaseThemeObjects). GUI thread only.
#include "theme_win.h"

#include <memory>

#include "window_tree_win.h"

namespace {

struct ThemeState {
  bool darkMode = true;                                // dark theme selected
  std::unique_ptr<Gdiplus::SolidBrush> background;     // palette slot 0
  std::unique_ptr<Gdiplus::SolidBrush> foreground;     // palette slot 1
  HBRUSH editControlBrush = nullptr;                   // RGB 204, 204, 204
  ScreenSizeRecord screen{};                           // px, before main
};

ThemeState& State() {
  static ThemeState state;
  return state;
}

// A brush whose construction failed (GDI+ not started, out of memory) is
// not kept: readers then take their fallbacks.
std::unique_ptr<Gdiplus::SolidBrush> MakeBrush(Gdiplus::ARGB colour) {
  auto brush = std::make_unique<Gdiplus::SolidBrush>(Gdiplus::Color(colour));
  if (brush->GetLastStatus() != Gdiplus::Ok) return nullptr;
  return brush;
}

COLORREF RgbOf(Gdiplus::ARGB colour) {
  return RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
}

// Filled before the main function: the window tree lays itself out from the
// screen size and the main window hands out the edit brush from its first
// message on.
const bool kPreparedBeforeMain = [] {
  ThemeState& s = State();
  s.screen.width = static_cast<uint16_t>(GetSystemMetrics(SM_CXSCREEN));
  s.screen.height = static_cast<uint16_t>(GetSystemMetrics(SM_CYSCREEN));
  s.editControlBrush = CreateSolidBrush(RGB(204, 204, 204));
  return true;
}();

}  // namespace

bool DarkMode() { return State().darkMode; }

void SetDarkMode(bool dark) { State().darkMode = dark; }

void ApplyThemePaletteTo(const ThemePalette& palette, HWND main_window) {
  ThemeState& s = State();
  s.foreground.reset();
  s.background.reset();
  s.foreground = MakeBrush(palette.slot[1]);
  s.background = MakeBrush(palette.slot[0]);
  if (main_window && IsWindow(main_window)) {
    HBRUSH fresh = CreateClassBackgroundBrush(palette);
    if (fresh) {
      auto old = reinterpret_cast<HBRUSH>(
          SetClassLongPtrW(main_window, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(fresh)));
      if (old) DeleteObject(old);
    }
  }
}

void ApplyThemePalette(const ThemePalette& palette) { ApplyThemePaletteTo(palette, AppWindows().MainWindow); }

Gdiplus::SolidBrush* BackgroundBrush() { return State().background.get(); }

Gdiplus::SolidBrush* ForegroundBrush() { return State().foreground.get(); }

Gdiplus::ARGB PanelBackgroundColour() {
  Gdiplus::SolidBrush* brush = BackgroundBrush();
  if (!brush) return kFallbackBackgroundColour;
  Gdiplus::Color colour;
  if (brush->GetColor(&colour) != Gdiplus::Ok) return kFallbackBackgroundColour;
  return colour.GetValue();
}

// In thousandths, so a luma of exactly 128 compares equal and counts as
// dark whatever the floating-point rounding of 0.299, 0.587 and 0.114.
bool IsLightBackground(Gdiplus::ARGB colour) {
  const uint32_t r = (colour >> 16) & 0xFF;
  const uint32_t g = (colour >> 8) & 0xFF;
  const uint32_t b = colour & 0xFF;
  return 299 * r + 587 * g + 114 * b > 128000;
}

bool PanelBackgroundIsLight() { return IsLightBackground(PanelBackgroundColour()); }

HBRUSH CreateClassBackgroundBrush(const ThemePalette& palette) { return CreateSolidBrush(RgbOf(palette.slot[0])); }

HBRUSH EditControlBrush() { return State().editControlBrush; }

void DeleteEditControlBrush() {
  ThemeState& s = State();
  if (s.editControlBrush) DeleteObject(s.editControlBrush);
  s.editControlBrush = nullptr;
}

void ReleaseThemeObjects() {
  ThemeState& s = State();
  s.foreground.reset();
  s.background.reset();
}

ScreenSizeRecord& ScreenSize() { return State().screen; }
