// What the panels call of one another's painters and services: the toolpath
// view and the orientation cube that the main panel and the program panel
// paint, the spindle model the view draws, and the program listing's
// services. Each function is defined by the module named above its group.
// GUI thread only.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstdint>
#include <string>

// --- toolpath_view_win.cpp -------------------------------------------------
// Built per paint over a device context: the graphics object and the two
// path pens it owns.
struct ViewPaintContext {
  Gdiplus::Graphics* graphics = nullptr;
  Gdiplus::Pen* pens[2] = {};
};
ViewPaintContext CreateViewPaintContext(HDC dc);
void DestroyViewPaintContext(ViewPaintContext& ctx);
void PaintToolpathView(ViewPaintContext& ctx);

// --- view_cube_win.cpp -------------------------------------------------------
void PaintViewCube(Gdiplus::Graphics& g, int hoveredItem, bool darkBackground, double cx, double cy, double size,
                   float scale);

// --- spindle_model_win.cpp ---------------------------------------------------
void DrawSpindleModel(Gdiplus::Graphics& g, double x, double y, double z);

// --- program_listing_win.cpp -------------------------------------------------
void DrawGCodeLineColored(Gdiplus::Graphics& g, const std::wstring& line, float x, const Gdiplus::Font& font,
                          float y, const Gdiplus::Brush& defaultBrush, bool current, bool past);
