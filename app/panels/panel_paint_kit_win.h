// Small GDI+ helpers the painted panels share: a colour with another alpha,
// the panel font at a scale, text measuring and drawing at a point, a line
// with round caps, and the rounded frame every small panel draws around
// itself. GUI thread only.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstdint>
#include <memory>

Gdiplus::ARGB WithAlpha(Gdiplus::ARGB colour, BYTE alpha);
// "Segoe UI" bold of points x s (the shell's font cache stands in for a missing face).
std::unique_ptr<Gdiplus::Font> PanelFont(float points, double s);
Gdiplus::SizeF MeasureText(Gdiplus::Graphics& g, const wchar_t* text, const Gdiplus::Font& font);
void DrawTextAt(Gdiplus::Graphics& g, const wchar_t* text, const Gdiplus::Font& font, Gdiplus::ARGB colour, float x,
                float y);
void DrawRoundLine(Gdiplus::Graphics& g, Gdiplus::ARGB colour, float width, float x1, float y1, float x2, float y2);
// A big number right-aligned in box with its "%" sign in the smaller font
// just left of it, bottom-aligned, both fitted to the box.
void DrawPercentWithSign(Gdiplus::Graphics& g, const wchar_t* number, const Gdiplus::Font& big,
                         const Gdiplus::Font& sign, Gdiplus::ARGB numberColour, Gdiplus::ARGB signColour,
                         const Gdiplus::RectF& box, double s);
// The panel's rounded frame over its whole client (w x h) with the light or
// dark gradient and border.
void PaintSmallPanelFrame(Gdiplus::Graphics& g, int w, int h, int32_t radius, bool light);
