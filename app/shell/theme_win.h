// Theme state of the operator program: the dark-mode flag, the dark and
// light palettes, the shared GDI+ background and foreground brushes, the
// main window class's background brush, the edit-control brush and the
// screen size taken before the main function runs. The drawing kit (paths,
// back buffers) is in draw_kit_win.h. GUI thread only.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstdint>

// The colours of one theme, ARGB (alpha in the top byte).
struct ThemePalette {
  Gdiplus::ARGB slot[2];  // 0 background, 1 foreground (text)
};

inline constexpr ThemePalette DarkPalette{{0xFF0C0F14u, 0xFFCCCCCCu}};
inline constexpr ThemePalette LightPalette{{0xFFEBEBEBu, 0xFF1E1E1Eu}};

// Panels clear with this when the background brush is missing or unreadable.
inline constexpr Gdiplus::ARGB kFallbackBackgroundColour = 0xFF181A1Du;

// True selects the dark theme; initially true.
bool DarkMode();
void SetDarkMode(bool dark);

// Recreates the background and foreground brushes from the palette and,
// when the main window exists, replaces its class background brush.
void ApplyThemePalette(const ThemePalette& palette);
// The same against an explicit main window (none: brushes only).
void ApplyThemePaletteTo(const ThemePalette& palette, HWND main_window);

// The shared brushes; null before the first ApplyThemePalette or when a
// brush could not be made. Owned here: never delete them.
Gdiplus::SolidBrush* BackgroundBrush();
Gdiplus::SolidBrush* ForegroundBrush();

// BackgroundBrush's colour, or kFallbackBackgroundColour.
Gdiplus::ARGB PanelBackgroundColour();
// 0.299 R + 0.587 G + 0.114 B > 128 (exactly 128 counts as dark).
bool IsLightBackground(Gdiplus::ARGB colour);
// IsLightBackground (PanelBackgroundColour ()).
bool PanelBackgroundIsLight();

// A new GDI brush of the palette's background red, green and blue (alpha
// dropped), for the main window class; the class owns it.
HBRUSH CreateClassBackgroundBrush(const ThemePalette& palette);

// The grey (204, 204, 204) brush of the main window's edit controls, made
// before the main function; deleted by DeleteEditControlBrush at the end.
HBRUSH EditControlBrush();
void DeleteEditControlBrush();

// Deletes the shared GDI+ brushes. The main function calls it after the
// message loop and before GdiplusShutdown.
void ReleaseThemeObjects();

// The primary screen's size before the main function, then four 16-bit
// fields that the window tree may use as scratch space while laying out.
struct ScreenSizeRecord {
  uint16_t width;       // px
  uint16_t height;      // px
  uint16_t scratch[4];  // 0 at start
};
ScreenSizeRecord& ScreenSize();
