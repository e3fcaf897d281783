// The drawing kit's one way to draw a caption: measured as drawn, shrunk
// until it fits its box, aligned in it, with every glyph the face lacks
// ("▶", "■", "→", "✓" under a stand-in for Segoe UI) taken from a face that
// has it. Every painted caption of the program goes through here, so a test
// can record what each drew against its box (StartCaptionRecording). GUI
// thread only (GDI+ must be started).
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <string>
#include <vector>

#include "caption_fit.h"

// One coloured piece of a caption ("RPM:" grey, then the speed in blue).
struct CaptionPiece {
  std::wstring text;
  Gdiplus::ARGB colour;
};

// The caption's width and em height in px as DrawCaption draws it at font,
// before any shrinking (no padding: the ink's advance).
Gdiplus::SizeF MeasureCaption(Gdiplus::Graphics& g, const std::wstring& text, const Gdiplus::Font& font);

// Draws text in box, shrunk when it is wider than the box or its em height
// taller, aligned on each axis; returns the rectangle the text took.
CaptionBox DrawCaption(Gdiplus::Graphics& g, const std::wstring& text, const Gdiplus::Font& font, Gdiplus::ARGB colour,
                       const Gdiplus::RectF& box, CaptionAlign h = CaptionAlign::Centre,
                       CaptionAlign v = CaptionAlign::Centre);
// The pieces side by side as one caption, fitted and aligned as a whole.
CaptionBox DrawCaptionPieces(Gdiplus::Graphics& g, const std::vector<CaptionPiece>& pieces, const Gdiplus::Font& font,
                             const Gdiplus::RectF& box, CaptionAlign h = CaptionAlign::Centre,
                             CaptionAlign v = CaptionAlign::Centre);

// A free label at an anchor point (a name beside a marker in the preview):
// its box is the text's own size, placed so that the anchor is its near
// edge, far edge or centre on each axis.
CaptionBox DrawCaptionAt(Gdiplus::Graphics& g, const std::wstring& text, const Gdiplus::Font& font,
                         Gdiplus::ARGB colour, const Gdiplus::PointF& anchor, CaptionAlign h, CaptionAlign v);

// A paragraph word-wrapped in box (near-aligned, from the top), shrunk
// until its lines fit the box's height. Drawn in one face: the font's own,
// or a symbol-rich face when the font lacks one of its glyphs.
CaptionBox DrawWrappedCaption(Gdiplus::Graphics& g, const std::wstring& text, const Gdiplus::Font& font,
                              Gdiplus::ARGB colour, const Gdiplus::RectF& box);

// The GDI twin of DrawCaption for windows drawn with GDI (the settings
// window): text in rc with the DrawText format, in font or, when its face
// lacks a glyph of text, the same font in a face that has it; a single line
// wider than rc, or wrapped lines taller than rc, are drawn in a smaller
// copy of the font. Text colour and background mode are the caller's.
void DrawGdiCaption(HDC dc, const wchar_t* text, HFONT font, const RECT& rc, UINT format);

// A caption's box from its left edge to the right end of what it may use.
inline Gdiplus::RectF CaptionSpan(float left, float top, float right, float height) {
  return Gdiplus::RectF(left, top, right > left ? right - left : 0.0f, height);
}

// --- What a test sees -------------------------------------------------------

// From now on every caption, mark and cover is recorded (device pixels of
// the Graphics drawn on) until StopCaptionRecording hands them over.
void StartCaptionRecording();
std::vector<CaptionRecord> StopCaptionRecording();
// Whether a recording runs (a painter that keeps drawn pixels draws anew
// then, so that what it draws is recorded).
bool CaptionRecordingOn();
// A painter notes a face that hides what lies under it (a card, a key) and
// a thing that must stay in sight (the tool); nothing happens unless a
// recording runs.
void NoteCaptionCover(Gdiplus::Graphics& g, const std::wstring& what, const Gdiplus::RectF& r);
void NoteCaptionMark(Gdiplus::Graphics& g, const std::wstring& what, const Gdiplus::RectF& r);
