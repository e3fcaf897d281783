// The main panel's button painters: the action button (START/PAUSE, STOP,
// simulation, fit) with its glyphs, the axis-coloured toggle of the zero
// buttons and the three-state segment of the tool buttons. Stateless; they
// draw into the panel's back buffer during a paint. GUI thread only.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <string>

#include "machine_state.h"  // PanelRect

// What every painter takes from the paint.
struct ButtonPaint {
  Gdiplus::Graphics* g = nullptr;
  float s = 1.0f;
  bool light = false;
  const Gdiplus::Font* font = nullptr;  // the button font
  const Gdiplus::StringFormat* centred = nullptr;
  const Gdiplus::StringFormat* nearFormat = nullptr;
};

void DrawActionButton(const ButtonPaint& p, bool hovered, bool pressed, Gdiplus::ARGB top, Gdiplus::ARGB bottom,
                      const std::wstring& caption, int glyph, const PanelRect& r);
void DrawButtonGlyph(const ButtonPaint& p, int kind, float size, Gdiplus::ARGB colour, float x, float y);
void DrawToggleButton(const ButtonPaint& p, bool hovered, bool pressed, Gdiplus::ARGB colour,
                      const std::wstring& caption, const PanelRect& r);
void DrawSegmentButton(const ButtonPaint& p, bool hovered, int state, const std::wstring& caption, bool enabled,
                       const PanelRect& r);
