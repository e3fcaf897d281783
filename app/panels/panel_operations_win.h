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

#include "raster_canvas.h"
#include "toolpath_layers.h"

// --- toolpath_view_win.cpp -------------------------------------------------
// Built per paint over a device context holding the bitmap the preview
// covers: the graphics object and the two path pens it owns, the bitmap's
// size, the bitmap's pixels when the caller has them (a DIB section of its
// own: the live lines and the graphics then draw on them directly), and the
// panel frame drawn with the preview (a plain clear in the panel background
// colour unless the caller sets one).
struct ViewPaintContext {
  Gdiplus::Graphics* graphics = nullptr;
  Gdiplus::Bitmap* surface = nullptr;  // over pixels: what graphics draws on when they are given
  Gdiplus::Pen* pens[2] = {};
  HDC dc = nullptr;
  int32_t width = 0, height = 0;  // px
  RasterCanvas pixels;            // empty: only dc
  PreviewFrame frame;
};
ViewPaintContext CreateViewPaintContext(HDC dc, const RasterCanvas* pixels = nullptr);
void DestroyViewPaintContext(ViewPaintContext& ctx);
// The whole preview over the context's bitmap: the kept scene and progress
// layers (drawn again only when what they show changed), then the tool,
// the marker, the trail and the other live parts over them. False when a
// layer's drawing gave way to a waiting mouse button (paint_interlude.h):
// the preview shows as far as it got and wants another paint.
bool PaintToolpathView(ViewPaintContext& ctx);
// How long the last PaintToolpathView spent on its kept layers (next to
// nothing when they were kept as they were), ms.
double LastPreviewLayersMs();
// A clock for the parts of a paint, ms.
double PaintClockMs();

// --- main_panel_win.cpp ------------------------------------------------------
// Where the main panel's last paint spent its time, ms: the paint benchmark
// prints it.
struct MainPanelPaintParts {
  bool Full = false;    // a full paint (else readout only)
  double Layers = 0;    // the preview's kept layers drawn again
  double Preview = 0;   // the whole preview, its layers included
  double Readout = 0;   // the readout card, tool buttons and event log
  double Controls = 0;  // buttons, cube, cards and the extents box
  double Copy = 0;      // the back buffer to the screen
};
const MainPanelPaintParts& LastMainPanelPaintParts();

// --- view_cube_win.cpp -------------------------------------------------------
void PaintViewCube(Gdiplus::Graphics& g, int hoveredItem, bool darkBackground, double cx, double cy, double size,
                   float scale);

// --- spindle_model_win.cpp ---------------------------------------------------
// The faces and lines go to canvas (the pixels g draws on) when given, else through g.
void DrawSpindleModel(Gdiplus::Graphics& g, RasterCanvas* canvas, double x, double y, double z);

// --- program_listing_win.cpp -------------------------------------------------
void DrawGCodeLineColored(Gdiplus::Graphics& g, const std::wstring& line, float x, const Gdiplus::Font& font,
                          float y, const Gdiplus::Brush& defaultBrush, bool current, bool past);
