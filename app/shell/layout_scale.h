// Layout arithmetic of the operator window tree: which reference layout a
// screen gets, the reference rectangles of the tree's windows, the one
// scale factor for a client size and the rescale of one rectangle.
// Pure functions over plain numbers (no Win32), so they build anywhere and
// a test calls them directly. The window tree and the main window's
// resize handling are the only users; they run on the GUI thread.
#pragma once

#include <algorithm>
#include <cstdint>

struct LayoutRect {
  int32_t x = 0;  // px, in the client coordinates of the window's parent
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// Reference layouts: a landscape one laid out for 1920 x 1080 and a portrait
// one for 1080 x 1920. The same test picks both the tree's layout and the
// base of the scale, so a screen never gets one layout scaled by the other's
// width (a 768 x 1366 screen would push the program panel off screen).
inline bool IsPortraitScreen(int32_t width, int32_t height) { return !(height < width); }

inline int32_t LayoutBaseWidthFor(int32_t width, int32_t height) {
  return IsPortraitScreen(width, height) ? 1080 : 1920;
}

inline int32_t LayoutBaseHeightFor(int32_t width, int32_t height) {
  return IsPortraitScreen(width, height) ? 1920 : 1080;
}

// The rectangles of the window tree on its reference screen. Owned windows
// (splash, alarm windows) are in screen pixels and never rescaled; the
// children are in the main window's client pixels.
struct ReferenceLayout {
  LayoutRect splash;
  LayoutRect alarm_overlay;
  LayoutRect alarm_source_popup;
  LayoutRect status_header;
  LayoutRect side_button_strip;
  LayoutRect main_panel;
  LayoutRect menu_button;
  LayoutRect jog_panel;
  LayoutRect spindle_panel;
  LayoutRect feed_panel;
  LayoutRect program_panel;
};

inline ReferenceLayout ReferenceLayoutFor(int32_t screen_width, int32_t screen_height) {
  const bool portrait = IsPortraitScreen(screen_width, screen_height);
  ReferenceLayout l;
  if (screen_width == 1920 && screen_height == 1080) {
    l.splash = {460, 90, 1000, 700};
  } else if (screen_width == 1080 && screen_height == 1920) {
    l.splash = {40, 510, 1000, 700};
  } else {
    l.splash = {180, 60, 1000, 700};
  }
  l.alarm_overlay = {50, 200, 680, 500};
  l.alarm_source_popup = {300, 300, 350, 300};
  l.status_header = {0, 0, portrait ? 1080 : 1920, 26};
  l.side_button_strip = {0, 750, 110, 320};
  l.main_panel = {0, 30, 1080, 715};
  l.menu_button = {2, 32, 350, 40};
  l.jog_panel = {115, 750, 610, 320};
  l.spindle_panel = {730, 750, 350, 157};
  l.feed_panel = {730, 913, 350, 157};
  l.program_panel = portrait ? LayoutRect{0, 1080, 1080, 840} : LayoutRect{1085, 30, 830, 1040};
  return l;
}

// The scale that keeps the whole reference layout inside the client area:
// the smaller of the width and height ratios. A client area without width
// or height (a minimised window) keeps the previous scale, so nothing is
// moved to size zero and no reader divides by a zero scale.
inline double ChooseUiScale(int32_t client_width, int32_t client_height, int32_t base_width,
                            int32_t base_height, double previous) {
  if (client_width <= 0 || client_height <= 0 || base_width <= 0 || base_height <= 0) {
    return previous;
  }
  return std::min(static_cast<double>(client_width) / base_width,
                  static_cast<double>(client_height) / base_height);
}

// Each product truncated towards zero, as the rectangles were recorded.
inline LayoutRect ScaleLayoutRect(const LayoutRect& r, double scale) {
  return {static_cast<int32_t>(r.x * scale), static_cast<int32_t>(r.y * scale),
          static_cast<int32_t>(r.width * scale), static_cast<int32_t>(r.height * scale)};
}
