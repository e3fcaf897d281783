// The spindle panel's window: message decoding over spindle_panel_logic and
// the painting of the START/STOP key, the speed line, the percent, the
// slider with its scale and the wave. A button window: the default button
// handling gets what the panel leaves. GUI thread only.
#include "panel_procs_win.h"

#include <windowsx.h>
#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "button_panel_guard_win.h"
#include "caption_fit_win.h"
#include "draw_kit_win.h"
#include "fonts_win.h"
#include "jog_panel_logic.h"
#include "machine_state.h"
#include "runtime_settings.h"
#include "spindle_panel_logic.h"
#include "theme_win.h"
#include "ui_texts.h"
#include "window_tree_win.h"
#include "panel_paint_kit_win.h"

using namespace Gdiplus;

namespace {

OffscreenCache g_back_buffer;  // the panel's back buffer, kept for the process

// Computed afresh for each message, so hit tests use the current size, scale and run state,
// through the same function that Paint uses.
SpindlePanelLayout LayoutOf(HWND window) {
  RECT rc{};
  GetClientRect(window, &rc);
  return ComputeSpindlePanelLayout(rc.right, rc.bottom, GetUiScale());
}

// Painting is not free of side effects: while the spindle turns, each call moves the wave phase on
// by one step, whatever caused the repaint.
void Paint(HDC dc, int w, int h) {
  const SpindlePanelLayout l = ComputeSpindlePanelLayout(w, h, GetUiScale());
  const float s = static_cast<float>(l.s);
  SpindlePanelStateRecord& st = SpindlePanelState();
  const OperatorControlsRecord& oc = OperatorControls();
  const uint32_t v = SpindleDisplayedSpeed();
  const bool turning = SpindleTurning();
  // Here this only dims the button and suppresses its glow and hover look; whether a click acts is
  // decided in SpindleStartStop.
  const bool cardIdle = CardRunState() == kCardIdle;
  if (turning) st.WavePhase = AdvanceWavePhase(st.WavePhase, v);

  Graphics g(dc);
  g.SetSmoothingMode(SmoothingModeAntiAlias);
  g.SetPixelOffsetMode(PixelOffsetModeHighQuality);
  g.SetTextRenderingHint(TextRenderingHintClearTypeGridFit);
  const ARGB bg = PanelBackgroundColour();
  const bool light = IsLightBackground(bg);
  g.Clear(Color(bg));

  PaintSmallPanelFrame(g, w, h, 10, light);

  // The wide translucent line goes first, as a glow beneath the solid one.
  if (turning) DrawRoundLine(g, 0x46FFA500, 9, 10, 10, 10, static_cast<float>(h - 10));
  DrawRoundLine(g, turning ? 0xFFFFA500 : 0x46FFA500, 4, 10, 10, 10, static_cast<float>(h - 10));

  // START/STOP
  auto button = CreateRoundRectPath(l.bx, l.by, l.bw, l.bh, 8);
  if (oc.SpindleOn && cardIdle) {
    // Maps the sine from -1..1 to 0..1 and then to an alpha of 45..80, so the glow pulses in step
    // with the wave and never vanishes.
    const int a = static_cast<int>((std::sin(st.WavePhase) * 0.5 + 0.5) * 35 + 45);
    Pen glow(Color(static_cast<BYTE>(a), 0x00, 0xFF, 0xDC), 6);
    glow.SetLineJoin(LineJoinRound);
    g.DrawPath(&glow, button.get());
  }
  {
    const bool hover = st.ButtonHover && cardIdle;
    ARGB top, bottom, outline;
    if (oc.SpindleOn) {
      top = hover ? 0xFF00A5B4 : 0xFF008294;
      bottom = hover ? 0xFF00788C : 0xFF00586A;
      outline = 0xFF00FFDC;
    } else {
      top = hover ? 0xFF484E5A : 0xFF323844;
      bottom = hover ? 0xFF343A46 : 0xFF22262F;
      outline = hover ? 0xFFFFA500 : 0xFF646E78;
    }
    if (!cardIdle) {
      top = WithAlpha(top, 0x8C);
      bottom = WithAlpha(bottom, 0x8C);
      outline = WithAlpha(outline, 0x5A);
    }
    // The gradient reaches 1 px beyond the button at both ends, because a GDI+ gradient brush
    // repeats outside its span and would show the wrong colour along an edge.
    LinearGradientBrush fill(PointF(0, l.by - 1.0f), PointF(0, static_cast<float>(l.by + l.bh + 1)), Color(top), Color(bottom));
    g.FillPath(&fill, button.get());
    Pen highlight(Color(0x23FFFFFF), 1);
    g.DrawLine(&highlight, l.bx + 8.0f, l.by + 1.5f, static_cast<float>(l.bx + l.bw - 8), l.by + 1.5f);
    Pen pen(Color(outline), 1.5f);
    g.DrawPath(&pen, button.get());

    auto font = PanelFont(13, s);
    const ARGB text = cardIdle ? 0xFFFFFFFF : 0x8CFFFFFF;
    const float fh = font->GetHeight(&g);
    const std::wstring& caption = UiText(oc.SpindleOn ? 16 : 15);
    const float inset = 4 * s;
    // The power symbol takes 18 * s above the caption. With s at 1 and a 20 px font, the button
    // must be at least 44 px high for both; a lower one shows the caption alone, centred.
    if (l.bh - 6 >= fh + 18 * s) {
      const float y0 = l.by + (l.bh - (fh + 18 * s)) / 2;
      const float d = 15 * s;
      const float x0 = l.bx + (l.bw - d) / 2;
      // Takes its opacity from the text colour's top byte, so symbol and caption fade together.
      const ARGB symbol = oc.SpindleOn ? WithAlpha(0x00B4FFF5, static_cast<BYTE>(text >> 24)) : text;
      Pen power(Color(symbol), 2 * s);
      power.SetStartCap(LineCapRound);
      power.SetEndCap(LineCapRound);
      // GDI+ angles run clockwise from the right, so the arc goes from 300 round to 240 degrees
      // and leaves a 60 degree gap at the top, where the upright stroke stands.
      g.DrawArc(&power, x0, y0, d, d, 300, 300);
      g.DrawLine(&power, x0 + d / 2, y0 - 1, x0 + d / 2, y0 + 0.45f * d);
      DrawCaption(g, caption, *font, text, RectF(l.bx + inset, y0 + 18 * s, l.bw - 2 * inset, fh));
    } else {
      DrawCaption(g, caption, *font, text, RectF(l.bx + inset, l.by + (l.bh - fh) / 2, l.bw - 2 * inset, fh));
    }
  }

  const ARGB grey = light ? 0xFF64707D : 0xFF96A5B4;
  // The top line, right to left: the title with its lamp, then "Max" up to
  // the lamp and the speed up to "Max", each in a box of its own.
  float lampLeft = static_cast<float>(w);
  {
    auto font = PanelFont(10, s);
    const CaptionBox title =
        DrawCaption(g, UiText(14), *font, 0xFFFFA500, RectF(w - 160 * s, 8 * s, 145 * s, 20 * s), CaptionAlign::Far);
    const float d = 8 * s;
    // Placed from the box DrawCaption returns, so the lamp follows the title's width in any
    // language.
    const float x = title.x - d - 2 * s, y = title.y + (title.h - d) / 2;
    if (turning) {
      SolidBrush halo{Color(0x5000FF8C)};
      g.FillEllipse(&halo, x - 3, y - 3, d + 6, d + 6);
    }
    SolidBrush lamp{Color(turning ? 0xFF00E678 : 0xFF5A626E)};
    g.FillEllipse(&lamp, x, y, d, d);
    // Reserves the 3 px halo even when the lamp is off, so the room for "Max" does not change when
    // the spindle starts.
    lampLeft = x - 3;
  }
  {
    auto font = PanelFont(11.5f, s);
    const float line = 20 * s;
    // Both boxes hang on the track's left end: with s at 1 and L at 130, the speed runs from 20 to
    // 116 and "Max" starts at 120.
    const float x = l.L - 110 * s, maxX = l.L - 10 * s;
    wchar_t buf[32];
    std::swprintf(buf, 32, L"%u", static_cast<unsigned>(v & 0xFFFF));
    DrawCaptionPieces(g, {{L"RPM:", grey}, {buf, light ? 0xFF0078BE : 0xFF64DCFF}}, *font,
                      CaptionSpan(x, 6 * s, maxX - 4 * s, line), CaptionAlign::Near);
    std::swprintf(buf, 32, L"Max: %u", static_cast<unsigned>(std::max<int32_t>(0, MotionParams().SpindleMax)));
    DrawCaption(g, buf, *font, grey, CaptionSpan(maxX, 6 * s, lampLeft - 3 * s, line), CaptionAlign::Near);
  }
  {
    auto big = PanelFont(26, s);
    auto sign = PanelFont(15, s);
    wchar_t buf[16];
    // Shows the stored percent as it is, while knobX is held to the track.
    std::swprintf(buf, 16, L"%u", static_cast<unsigned>(oc.SpindlePercent));
    DrawPercentWithSign(g, buf, *big, *sign, light ? 0xFF191E28 : 0xFFFFFFFF, 0xFFFFA500,
                        RectF(w - 150 * s, 26 * s, 135 * s, 36 * s), s);
  }

  // Groove, fill and knob all share this centre line.
  const float cy = l.ty + l.T / 2.0f;
  DrawRoundLine(g, light ? 0xFFD2DAE2 : 0xFF222A37, static_cast<float>(l.T), static_cast<float>(l.L), cy, static_cast<float>(l.R), cy);
  {
    const float y1 = l.ty + l.T + 4 * s;
    Pen minor(Color(light ? 0x5A646E7D : 0x3C96A5B4), 1);
    Pen major(Color(light ? 0x78646E7D : 0x5A96A5B4), 1);
    Pen normalEnd(Color(0xC8FFA500), 1.5f);
    auto label = PanelFont(7.5f, s);
    for (int value = 0; value <= l.Pmax; value += 5) {
      // Uses the same scale as the knob, so a knob at a given percent stands over its tick to
      // within a pixel.
      const float x = l.L + static_cast<float>(value) / l.Pmax * l.N;
      // Labels stand at 0, 25, 50, 75 and 100. On a 120 percent track the right end gets neither
      // label nor tick, since the minor branch stops short of Pmax.
      const bool isMajor = value % 25 == 0 && value <= 100;
      if (!isMajor) {
        if (value < l.Pmax) g.DrawLine(&minor, x, y1, x, y1 + 4 * s);
        continue;
      }
      // On the longer track 100 percent is no longer the right end, so it gets a longer, orange
      // tick; with N at 300 it stands at 250 px.
      const bool end = value == 100 && l.Pmax == 120;
      const float y2 = l.ty + l.T + (end ? 9 : 7) * s;
      g.DrawLine(end ? &normalEnd : &major, x, y1, x, y2);
      wchar_t buf[8];
      std::swprintf(buf, 8, L"%d", value);
      DrawCaption(g, buf, *label, grey, RectF(x - 14 * s, y2, 28 * s, 14 * s), CaptionAlign::Centre,
                  CaptionAlign::Near);
    }
  }
  if (l.knobX > l.L) {
    // The gradient spans the whole track rather than the filled part, so the colour at a given x
    // stays the same as the knob moves.
    LinearGradientBrush fill(PointF(l.L - 1.0f, 0), PointF(l.R + 1.0f, 0), Color(0xFFFF9600), Color(0xFFFFC328));
    Pen pen(&fill, static_cast<float>(l.T));
    pen.SetStartCap(LineCapRound);
    pen.SetEndCap(LineCapRound);
    g.DrawLine(&pen, static_cast<float>(l.L), cy, static_cast<float>(l.knobX), cy);
  }
  {
    float k = std::max(10.0f, 15 * s);
    // A drag enlarges halo and knob but not the white dot: with s at 1 the halo grows from 15 to
    // 20.25 px.
    if (st.SliderDragging) k *= 1.35f;
    const float kx = static_cast<float>(l.knobX);
    SolidBrush halo{Color(st.SliderDragging ? 0x5A : 0x3C, 0xFF, 0xA5, 0x00)};
    g.FillEllipse(&halo, kx - k / 2, cy - k / 2, k, k);
    const float inner = 0.72f * k;
    SolidBrush shadow{Color(0x46000000)};
    g.FillEllipse(&shadow, kx - inner / 2, cy - inner / 2 + 1.5f, inner, inner);
    SolidBrush knob{Color(0xFFFF9600)};
    g.FillEllipse(&knob, kx - inner / 2, cy - inner / 2, inner, inner);
    const float c = std::max(4.0f, 6 * s);
    SolidBrush white{Color(0xFFFFFFFF)};
    g.FillEllipse(&white, kx - c / 2, cy - c / 2, c, c);
  }
  {
    const float base = static_cast<float>(l.waveBaseline);
    const float span = static_cast<float>(l.R - l.L);
    std::vector<PointF> pts;
    if (turning && span > 0) {
      const double maxSpeed = MotionParams().SpindleMax;
      // Without a positive maximum the ratio is 0, which avoids dividing by zero; a speed above
      // the maximum counts as full.
      const double f = maxSpeed > 0 ? std::min(1.0, v / maxSpeed) : 0.0;
      // Radians per pixel, so a faster spindle draws shorter waves: about 419 px long near
      // standstill and about 90 px at full speed.
      const double k = 0.015 + 0.055 * f;
      const float a = 15 * s;
      // Two points per pixel keep the curve smooth; a 300 px span gives 601 points.
      for (float t = 0; t <= span; t += 0.5f)
        pts.emplace_back(l.L + t, base + a * static_cast<float>(std::sin(t * k + st.WavePhase)));
      // The fill needs the two bottom corners to close its shape. They go into a copy, so that the
      // strokes below follow only the curve.
      std::vector<PointF> poly = pts;
      poly.emplace_back(static_cast<float>(l.R), h - 6.0f);
      poly.emplace_back(static_cast<float>(l.L), h - 6.0f);
      LinearGradientBrush fill(PointF(0, base - a - 1), PointF(0, h - 5.0f), Color(0x46FFAA00), Color(0x00FFAA00));
      g.FillPolygon(&fill, poly.data(), static_cast<INT>(poly.size()), FillModeAlternate);
    } else {
      pts = {PointF(static_cast<float>(l.L), base), PointF(static_cast<float>(l.R), base)};
    }
    if (pts.size() >= 2) {
      auto stroke = [&](ARGB colour, float width) {
        Pen pen(Color(colour), width);
        pen.SetLineJoin(LineJoinRound);
        pen.SetStartCap(LineCapRound);
        pen.SetEndCap(LineCapRound);
        g.DrawLines(&pen, pts.data(), static_cast<INT>(pts.size()));
      };
      if (turning) {
        // The wide translucent stroke must come first, as it would otherwise tint the line drawn
        // over it.
        stroke(0x2DFFB400, 6 * s);
        stroke(0xFFFFB400, 2 * s);
      } else {
        stroke(0x6EB47800, 2 * s);
      }
    }
  }
}

// No background erase is asked for: Paint clears the whole surface itself, and WM_ERASEBKGND is
// answered as done, which avoids flicker.
void Invalidate(HWND window) { InvalidateRect(window, nullptr, FALSE); }

LRESULT OnLeftDown(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  bool capture = false;
  const bool repaint = SpindlePanelPress(LayoutOf(window), GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam), &capture);
  // With the capture the moves and the button-up keep arriving while the pointer is outside the
  // window, so a drag can end properly there.
  if (capture) SetCapture(window);
  if (repaint) Invalidate(window);
  const SpindlePanelLayout l = LayoutOf(window);
  const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
  // With the card idle, a press on the button is consumed even when the start was refused. With
  // the card busy, a refused start goes on to the default handling.
  const bool handled = (CardRunState() == kCardIdle && SpindleButtonHit(l, x, y)) || capture || repaint;
  return handled ? 0 : ButtonPanelDefault(window, message, wparam, lparam);
}

}  // namespace

LRESULT CALLBACK SpindlePanelProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
  switch (message) {
    case WM_PAINT:
      PaintWithBackBuffer(window, g_back_buffer, Paint);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SETCURSOR: {
      POINT p{};
      // WM_SETCURSOR carries no coordinates, so the pointer is asked for and converted to client
      // pixels.
      GetCursorPos(&p);
      ScreenToClient(window, &p);
      if (SpindlePanelWantsHandCursor(LayoutOf(window), p.x, p.y)) {
        SetCursor(LoadCursor(nullptr, IDC_HAND));
        return TRUE;
      }
      return ButtonPanelDefault(window, message, wparam, lparam);
    }
    case WM_MOUSEMOVE: {
      // The macros extract signed coordinates, which matters during a captured drag, when x can be
      // negative left of the window.
      if (SpindlePanelMouseMove(LayoutOf(window), GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam), (wparam & MK_LBUTTON) != 0))
        Invalidate(window);
      // A leave request is used up once WM_MOUSELEAVE has been sent, so it is renewed on each
      // move; without it the hover look would stick.
      TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, window, 0};
      TrackMouseEvent(&track);
      return ButtonPanelDefault(window, message, wparam, lparam);
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:  // a quick second press is a press
      return OnLeftDown(window, message, wparam, lparam);
    case WM_LBUTTONUP:
      if (SpindlePanelButtonUp()) {
        // ReleaseCapture sends WM_CAPTURECHANGED before it returns. The drag flag is already
        // cleared by then, so that handler does nothing more.
        if (GetCapture() == window) ReleaseCapture();
        Invalidate(window);
        return 0;
      }
      return ButtonPanelDefault(window, message, wparam, lparam);
    case WM_CAPTURECHANGED:
      // lparam is the window gaining the capture; this window taking it again must not end the
      // drag.
      if (reinterpret_cast<HWND>(lparam) != window && SpindlePanelCaptureLost()) Invalidate(window);
      return ButtonPanelDefault(window, message, wparam, lparam);
    case WM_MOUSELEAVE:
      if (SpindlePanelMouseLeave()) Invalidate(window);
      return ButtonPanelDefault(window, message, wparam, lparam);
    case WM_NCDESTROY:
      // The last message a window gets. The procedure and the id 0 together name the subclass to
      // remove.
      RemoveWindowSubclass(window, SpindlePanelProc, 0);
      return ButtonPanelDefault(window, message, wparam, lparam);
    default:
      return ButtonPanelDefault(window, message, wparam, lparam);
  }
}
