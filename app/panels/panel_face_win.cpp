// The interim panel face: theme background, frame and caption, GDI only,
// into the panel's back buffer and copied in one transfer. GUI thread only.
#include "panel_face_win.h"

#include <objidl.h>

#include "theme_win.h"
#include "window_tree_win.h"

namespace {

// The two layouts hold red and blue at opposite ends, so the channels are repacked and alpha is
// dropped: 0xFF102030 becomes RGB(16, 32, 48), stored as 0x00302010.
COLORREF ToColorRef(Gdiplus::ARGB c) { return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

}  // namespace

void PaintPanelFace(HWND window, OffscreenCache& cache, const wchar_t* caption) {
  PaintWithBackBuffer(window, cache, [caption](HDC dc, int32_t w, int32_t h) {
    const Gdiplus::ARGB bg = PanelBackgroundColour();
    const bool light = IsLightBackground(bg);
    GdiObject<HBRUSH> fill(CreateSolidBrush(ToColorRef(bg)));
    RECT r{0, 0, w, h};
    FillRect(dc, &r, fill.get());
    // Declared before the selection that uses it: locals are destroyed in reverse order, so the
    // pen outlives select_pen.
    GdiObject<HPEN> pen(CreatePen(PS_SOLID, 1, light ? RGB(170, 176, 184) : RGB(58, 66, 78)));
    ScopedSelect select_pen(dc, pen.get());
    // With the null brush RoundRect draws only the outline and leaves the background fill intact.
    ScopedSelect select_brush(dc, GetStockObject(NULL_BRUSH));
    const double s = GetUiScale();
    const int radius = static_cast<int>(16 * s);
    RoundRect(dc, 2, 2, w - 2, h - 2, radius, radius);
    // Truncated, with a floor of 9 px: a scale of 0.4 gives 8.8, then 8, so 9 is used.
    const int font_px = static_cast<int>(22 * s) > 9 ? static_cast<int>(22 * s) : 9;
    GdiObject<HFONT> font(CreateFontW(-font_px, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                                      DEFAULT_PITCH | FF_SWISS, L"Segoe UI"));
    ScopedSelect select_font(dc, font.get());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, light ? RGB(30, 30, 30) : RGB(204, 204, 204));
    // DT_VCENTER works only together with DT_SINGLELINE; DT_NOPREFIX keeps an ampersand in the
    // caption visible.
    DrawTextW(dc, caption, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  });
}
