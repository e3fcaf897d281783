// Stand-ins for the painters whose modules are not in the program yet: each
// draws nothing. A module that lands removes its own stand-ins from this
// file.
#include "panel_operations_win.h"

// toolpath_view_win.cpp
ViewPaintContext CreateViewPaintContext(HDC) { return {}; }
void DestroyViewPaintContext(ViewPaintContext&) {}
void PaintToolpathView(ViewPaintContext&) {}

// view_cube_win.cpp
void PaintViewCube(Gdiplus::Graphics&, int, bool, double, double, double, float) {}

// spindle_model_win.cpp
void DrawSpindleModel(Gdiplus::Graphics&, double, double, double) {}

// program_listing_win.cpp
void DrawGCodeLineColored(Gdiplus::Graphics&, const std::wstring&, float, const Gdiplus::Font&, float,
                          const Gdiplus::Brush&, bool, bool) {}
