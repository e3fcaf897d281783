// The feed panel's window: message decoding over feed_panel_logic and the
// painting of the feed line, the override, the slider with its scale, the
// measured-feed bar and the wave. A button window: the default button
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
#include "feed_panel_logic.h"
#include "fonts_win.h"
#include "machine_state.h"
#include "spindle_panel_logic.h"
#include "theme_win.h"
#include "ui_texts.h"
#include "window_tree_win.h"
#include "panel_paint_kit_win.h"

using namespace Gdiplus;

namespace {

OffscreenCache g_back_buffer;  // the panel's back buffer, kept for the process

// The layout is computed afresh for every message instead of being stored, so a hit test always
// sees the current window size and override.
FeedPanelLayout LayoutOf(HWND window) {
  RECT rc{};
  GetClientRect(window, &rc);
  return ComputeFeedPanelLayout(rc.right, rc.bottom, GetUiScale());
}

// Every paint with a positive feed also moves the wave on by one step, so the animation runs at
// the rate of the repaints. While the feed stands the phase is kept, and the wave later resumes
// from it.
void Paint(HDC dc, int w, int h) {
  const FeedPanelLayout l = ComputeFeedPanelLayout(w, h, GetUiScale());
  const float s = static_cast<float>(l.s);
  FeedPanelStateRecord& st = FeedPanelState();
  // A negative reading becomes 0 here as well; otherwise the unsigned print below would show it as
  // a huge number.
  const int32_t feed = std::max<int32_t>(0, MachineStatus().MeasuredFeed);
  const bool moving = feed > 0;
  if (moving) st.WavePhase = AdvanceWavePhase(st.WavePhase, feed);
  const uint16_t emax = FeedEffectiveMax();

  Graphics g(dc);
  g.SetSmoothingMode(SmoothingModeAntiAlias);
  g.SetPixelOffsetMode(PixelOffsetModeHighQuality);
  g.SetTextRenderingHint(TextRenderingHintClearTypeGridFit);
  const ARGB bg = PanelBackgroundColour();
  const bool light = IsLightBackground(bg);
  g.Clear(Color(bg));

  PaintSmallPanelFrame(g, w, h, 12, light);

  // The faint wide line goes under the narrow one as a glow and is left out at standstill, where
  // the narrow line itself turns faint.
  if (moving) DrawRoundLine(g, 0x4600B4FF, 9, 10, 10, 10, h - 10.0f);
  DrawRoundLine(g, moving ? 0xFF00B4FF : 0x4600B4FF, 4, 10, 10, 10, h - 10.0f);

  const ARGB grey = light ? 0xFF64707D : 0xFF96A5B4;
  // The top line, right to left: the title with its lamp, then "Max" up to
  // the lamp and the feed up to "Max", each in a box of its own.
  float lampLeft = static_cast<float>(w);
  {
    // The title has to be drawn first: its measured box places the lamp, and the lamp's left edge
    // then bounds the "Max" text.
    auto font = PanelFont(10, s);
    const CaptionBox title = DrawCaption(g, UiText(17), *font, light ? 0xFF0082C8 : 0xFF64C8FF,
                                         RectF(w - 160 * s, 8 * s, 145 * s, 20 * s), CaptionAlign::Far);
    const float d = 8 * s;
    const float x = title.x - d - 2 * s, y = title.y + (title.h - d) / 2;
    if (moving) {
      SolidBrush halo{Color(0x5000FF8C)};
      g.FillEllipse(&halo, x - 3, y - 3, d + 6, d + 6);
    }
    SolidBrush lamp{Color(moving ? 0xFF00E678 : 0xFF5A626E)};
    g.FillEllipse(&lamp, x, y, d, d);
    // The 3 px of the halo are taken off whether or not it is lit, so "Max" keeps its room when
    // the feed starts or stops.
    lampLeft = x - 3;
  }
  {
    auto font = PanelFont(11.5f, s);
    const float line = 20 * s;
    // "Max" starts at a fixed offset so that it does not shift with the digits of the feed. At
    // scale 1 the track starts at 18, the feed gets 18 to 114 and "Max" begins at 118.
    const float maxX = l.L + 100 * s;
    wchar_t label[64], buf[32];
    std::swprintf(label, 64, L"%ls:", UiText(18).c_str());
    std::swprintf(buf, 32, L"%u", static_cast<unsigned>(feed));
    DrawCaptionPieces(g, {{label, grey}, {buf, light ? 0xFFBE8200 : 0xFFFFDC64}}, *font,
                      CaptionSpan(static_cast<float>(l.L), 6 * s, maxX - 4 * s, line), CaptionAlign::Near);
    std::swprintf(buf, 32, L"Max: %u", static_cast<unsigned>(emax));
    DrawCaption(g, buf, *font, grey, CaptionSpan(maxX, 6 * s, lampLeft - 3 * s, line), CaptionAlign::Near);
  }
  {
    auto big = PanelFont(24, s);
    auto sign = PanelFont(14, s);
    wchar_t buf[16];
    std::swprintf(buf, 16, L"%u", static_cast<unsigned>(OperatorControls().FeedOverride));
    DrawPercentWithSign(g, buf, *big, *sign, light ? 0xFF191E28 : 0xFFFFFFFF, 0xFF00B4FF,
                        RectF(w - 150 * s, 26 * s, 135 * s, 36 * s), s);
  }
  // A pen spreads to both sides of its line, so the track is drawn along its middle: at scale 1,
  // top 72 and thickness 6 give 75.
  const float cy = l.ty + l.T / 2.0f;
  const float L = static_cast<float>(l.L), R = static_cast<float>(l.R), T = static_cast<float>(l.T);
  DrawRoundLine(g, light ? 0xFFD2DAE2 : 0xFF222A37, T, L, cy, R, cy);
  if (l.knobX > l.L) DrawRoundLine(g, 0x4600B4FF, T, L, cy, static_cast<float>(l.knobX), cy);
  {
    const float y1 = l.ty + l.T + 4 * s;
    Pen minor(Color(light ? 0x5A646E7D : 0x3C96A5B4), 1);
    Pen major(Color(light ? 0x78646E7D : 0x5A96A5B4), 1);
    Pen hundred(Color(0xFF00B4FF), 1.5f);
    auto label = PanelFont(7.5f, s);
    // The ticks use the same value / 200 x N mapping as the knob, so the knob's centre stands over
    // the tick of its value. With N = 400, 100 % lies 200 px from the left end. The longer
    // unlabelled ticks are 25, 75, 125 and 175.
    for (int v = 5; v <= 200; v += 5) {
      const float x = L + v / 200.0f * l.N;
      const bool labelled = v == 10 || v == 50 || v == 100 || v == 150 || v == 200;
      if (!labelled) {
        const bool quarter = v % 25 == 0;
        g.DrawLine(quarter ? &major : &minor, x, y1, x, y1 + (quarter ? 6 : 4) * s);
        continue;
      }
      const float y2 = l.ty + l.T + (v == 100 ? 9 : 7) * s;
      g.DrawLine(v == 100 ? &hundred : &major, x, y1, x, y2);
      wchar_t buf[8];
      std::swprintf(buf, 8, L"%d", v);
      DrawCaption(g, buf, *label, grey, RectF(x - 14 * s, y2, 28 * s, 14 * s), CaptionAlign::Centre,
                  CaptionAlign::Near);
    }
  }
  // The bar end is already capped at the knob, so a feed above the effective maximum does not run
  // past it. A result equal to the left end means there is no bar to draw.
  const int m = FeedMeasuredBarEnd(l);
  if (m > l.L) {
    // The gradient spans the whole track, not the bar, so a given x keeps its colour and a longer
    // bar only uncovers more of it.
    LinearGradientBrush fill(PointF(L - 1, 0), PointF(R + 1, 0), Color(0xFF008CE6), Color(0xFF50DCFF));
    Pen bar(&fill, T);  // the measured feed's gradient
    bar.SetStartCap(LineCapRound);
    bar.SetEndCap(LineCapRound);
    g.DrawLine(&bar, L, cy, static_cast<float>(m), cy);
  }
  {
    // The knob grows by 30 % during a drag, at scale 1 from 18 to 23.4 px. It comes after the
    // track and the bar so that it covers their ends.
    float k = std::max(12.0f, 18 * s);
    if (st.SliderDragging) k *= 1.3f;
    const float kx = static_cast<float>(l.knobX);
    SolidBrush halo{Color(st.SliderDragging ? 0x5A : 0x3C, 0x00, 0xC8, 0xFF)};
    g.FillEllipse(&halo, kx - k / 2, cy - k / 2, k, k);
    const float inner = 0.72f * k;
    SolidBrush shadow{Color(0x46000000)};
    g.FillEllipse(&shadow, kx - inner / 2, cy - inner / 2 + 1.5f, inner, inner);
    SolidBrush knob{Color(0xFF00B4FF)};
    g.FillEllipse(&knob, kx - inner / 2, cy - inner / 2, inner, inner);
    const float c = std::max(5.0f, 7 * s);
    SolidBrush white{Color(0xFFFFFFFF)};
    g.FillEllipse(&white, kx - c / 2, cy - c / 2, c, c);
  }
  {
    // At standstill the amplitude is 0 and the points form a flat line on the baseline. At full
    // feed and scale 1 the amplitude is 18.75 px and a wave is about 90 px long.
    const FeedWaveShape wave = FeedWave(s);
    const float base = static_cast<float>(l.waveBaseline);
    const float a = static_cast<float>(wave.amplitude);
    std::vector<PointF> pts;
    for (float t = 0; t <= R - L; t += 0.5f)
      pts.emplace_back(L + t, base + a * static_cast<float>(std::sin(t * wave.k + st.WavePhase)));
    // In a very narrow window the right end can lie left of the left end; the loop then yields no
    // points and nothing is drawn.
    if (pts.size() >= 2) {
      auto stroke = [&](ARGB colour, float width) {
        Pen pen(Color(colour), width);
        pen.SetLineJoin(LineJoinRound);
        pen.SetStartCap(LineCapRound);
        pen.SetEndCap(LineCapRound);
        g.DrawLines(&pen, pts.data(), static_cast<INT>(pts.size()));
      };
      if (moving) {
        // The two added corners lead the outline back below the curve, which closes the area under
        // the wave.
        std::vector<PointF> poly = pts;
        poly.emplace_back(R, h - 6.0f);
        poly.emplace_back(L, h - 6.0f);
        // The gradient starts 1 px above the crest and ends 1 px below the polygon, so the brush
        // does not begin to repeat inside the fill.
        LinearGradientBrush fill(PointF(0, base - a - 1), PointF(0, h - 5.0f), Color(0x4600B4D8), Color(0x0000B4D8));
        g.FillPolygon(&fill, poly.data(), static_cast<INT>(poly.size()), FillModeAlternate);
        stroke(0x2D00B4D8, 6 * s);
        stroke(0xFF00B4D8, 2 * s);
      } else {
        stroke(0x780096BE, 2 * s);
      }
    }
  }
}

void Invalidate(HWND window) { InvalidateRect(window, nullptr, FALSE); }

}  // namespace

LRESULT CALLBACK FeedPanelProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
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
      if (FeedPanelWantsHandCursor(LayoutOf(window), p.x, p.y)) {
        SetCursor(LoadCursor(nullptr, IDC_HAND));
        return TRUE;
      }
      return ButtonPanelDefault(window, message, wparam, lparam);
    }
    case WM_MOUSEMOVE:
      // While the mouse is captured x can be negative or beyond the window. GET_X_LPARAM keeps the
      // sign, and the slider logic clamps the value to the track.
      if (FeedPanelMouseMove(LayoutOf(window), GET_X_LPARAM(lparam), (wparam & MK_LBUTTON) != 0)) Invalidate(window);
      return ButtonPanelDefault(window, message, wparam, lparam);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      bool capture = false;
      if (FeedPanelPress(LayoutOf(window), GET_X_LPARAM(lparam), &capture)) Invalidate(window);
      // As a push button would: any press holds the mouse, so a drag from beside the track works.
      SetCapture(window);
      return ButtonPanelDefault(window, message, wparam, lparam);
    }
    case WM_LBUTTONUP:
      // The drag ends before the capture is released: ReleaseCapture sends WM_CAPTURECHANGED at
      // once, and that case then finds no drag left to end.
      if (FeedPanelButtonUp()) Invalidate(window);
      if (GetCapture() == window) ReleaseCapture();
      return ButtonPanelDefault(window, message, wparam, lparam);
    case WM_CAPTURECHANGED:
      // Another window taking the capture ends the drag too; the override stays at the last value
      // set.
      if (FeedPanelCaptureLost()) Invalidate(window);
      return ButtonPanelDefault(window, message, wparam, lparam);
    case WM_NCDESTROY:
      // The subclass is identified by the procedure together with id 0, so the installing call has
      // to use the same pair.
      RemoveWindowSubclass(window, FeedPanelProc, 0);
      return ButtonPanelDefault(window, message, wparam, lparam);
    default:
      return ButtonPanelDefault(window, message, wparam, lparam);
  }
}
