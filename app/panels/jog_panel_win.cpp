// The jog panel's window: message decoding over jog_panel_logic, the mouse
// capture of held keys and the dial, and the painting of the pad, dial,
// Z column, diagonal keys and step selector. GUI thread only.
#include "panel_procs_win.h"

#include <windowsx.h>
#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "caption_fit_win.h"
#include "draw_kit_win.h"
#include "fonts_win.h"
#include "jog_panel_logic.h"
#include "machine_state.h"
#include "message_box_win.h"
#include "theme_win.h"
#include "ui_texts.h"
#include "window_tree_win.h"
#include "panel_paint_kit_win.h"

using namespace Gdiplus;

namespace {

OffscreenCache g_back_buffer;    // the panel's back buffer, kept for the process
Bitmap* g_handwheel = nullptr;   // image\Handweel.png; kept until exit (never freed after GDI+ ends)
// Set on the first attempt whether or not it succeeds, so a missing picture is not looked for
// again at every message.
bool g_handwheel_tried = false;

constexpr ARGB kAccent = 0xFFFF8C00;
constexpr ARGB kBlue = 0xFF00B4D8;
constexpr ARGB kTitle = 0xFF00C8F0;
constexpr ARGB kLight = 0xFFF0F5FA;
constexpr ARGB kDim = 0xFFA0AAB9;
constexpr ARGB kTick = 0x6EA0AAB9;
constexpr ARGB kBorder = 0xFF323C4B;

// Blends each channel linearly over p and truncates: 0 gives (0, 180, 216), 40 gives (102, 210,
// 129) and 100 gives (255, 255, 0). p must stay within 0..100: at 101 red reaches 257 and blue -2,
// and the byte casts wrap them to 1 and 254.
ARGB DialColour(int p) {
  const float f = static_cast<float>(p);
  const BYTE r = static_cast<BYTE>(static_cast<int>(2.55f * f));
  const BYTE g = static_cast<BYTE>(static_cast<int>(0.75f * f + 180.0f));
  const BYTE b = static_cast<BYTE>(static_cast<int>(216.0f - 2.16f * f));
  return Color::MakeARGB(0xFF, r, g, b);
}

// Computed afresh from the client size and UI scale for each mouse message, with the same call
// Paint makes, so a pointer is tested against the geometry that is drawn at that size.
JogPanelLayout LayoutOf(HWND window) {
  RECT rc{};
  GetClientRect(window, &rc);
  return ComputeJogPanelLayout(rc.right, rc.bottom, GetUiScale());
}

// Screen y grows downwards, so the angle runs clockwise: radius 10 at 90 degrees lies 10 px below
// the centre. Around (0, 0) the result serves as an offset vector, as the ring arrows use it.
PointF Polar(float cx, float cy, float r, float deg) {
  const float a = deg * 3.14159265f / 180.0f;
  return PointF(cx + r * std::cos(a), cy + r * std::sin(a));
}

// The gradient runs one pixel past the face at both ends. A GDI+ linear gradient repeats beyond
// its end points, so ending it exactly on the edge could show a line of the opposite colour there.
void FillKeyFace(Graphics& g, const GraphicsPath& path, float top, float bottom, bool hover) {
  LinearGradientBrush face(PointF(0, top - 1), PointF(0, bottom + 1), Color(hover ? 0xFF3A4252 : 0xFF262B34),
                           Color(hover ? 0xFF2D3441 : 0xFF1C2026));
  g.FillPath(&face, &path);
}
// The same face for a shape that no single path describes: a sector with its centre disc cut out.
void FillKeyFace(Graphics& g, const Region& region, float top, float bottom, bool hover) {
  LinearGradientBrush face(PointF(0, top - 1), PointF(0, bottom + 1), Color(hover ? 0xFF3A4252 : 0xFF262B34),
                           Color(hover ? 0xFF2D3441 : 0xFF1C2026));
  g.FillRegion(&face, &region);
}

void Text(Graphics& g, const std::wstring& text, const Font& font, ARGB colour, const RectF& box,
          CaptionAlign h = CaptionAlign::Centre) {
  DrawCaption(g, text, font, colour, box, h);
}

// A caption for a round key: on one line when it fits as it is, else split
// at its middle blank onto two lines when that needs less shrinking.
void RoundKeyText(Graphics& g, const std::wstring& text, const Font& font, ARGB colour, const RectF& disc) {
  // Keeps the caption inside the curve: a disc 100 px wide at (0, 0) leaves a box of 76 x 60 at
  // (12, 20).
  const float inset = disc.Width * 0.12f;
  const RectF box(disc.X + inset, disc.Y + disc.Height * 0.2f, disc.Width - 2 * inset, disc.Height * 0.6f);
  const float one = MeasureCaption(g, text, font).Width;
  // Picks the blank nearest the middle, the left one on a tie. For "A LONG ONE" mid is 5 and the
  // blanks are at 1 and 6; the right one is 1 away against 4, so cut becomes 6. Without a blank on
  // either side cut stays npos and the caption is drawn whole.
  const size_t mid = text.size() / 2;
  size_t cut = text.rfind(L' ', mid);
  const size_t after = text.find(L' ', mid);
  if (cut == std::wstring::npos || (after != std::wstring::npos && after - mid < mid - cut)) cut = after;
  if (one <= box.Width || cut == std::wstring::npos) {
    Text(g, text, font, colour, box);
    return;
  }
  const std::wstring first = text.substr(0, cut), second = text.substr(cut + 1);
  // The wider half decides how far two lines would have to shrink; when it is no narrower than the
  // whole caption, splitting gains nothing.
  const float two = std::max(MeasureCaption(g, first, font).Width, MeasureCaption(g, second, font).Width);
  if (two >= one) {
    Text(g, text, font, colour, box);
    return;
  }
  const float half = box.Height / 2;
  Text(g, first, font, colour, RectF(box.X, box.Y, box.Width, half));
  Text(g, second, font, colour, RectF(box.X, box.Y + half, box.Width, half));
}

void Triangle(Graphics& g, PointF a, PointF b, PointF c, ARGB colour, float outline) {
  PointF pts[3] = {a, b, c};
  SolidBrush fill{Color(colour)};
  g.FillPolygon(&fill, pts, 3);
  // An outline in the fill colour enlarges the triangle by half the pen width on each side, and
  // the round joins soften its corners. Zero leaves the sharp fill alone.
  if (outline > 0) {
    Pen pen(Color(colour), outline);
    pen.SetLineJoin(LineJoinRound);
    g.DrawPolygon(&pen, pts, 3);
  }
}

// A pie sector of radius r from start + 1.5 over 87 degrees, without the centre disc.
void SectorKey(Graphics& g, float cx, float cy, float r, float inner, float start, bool fillSelected,
               bool hover, bool pressed, ARGB outlineOn, bool outlineLit, float s) {
  GraphicsPath pie;
  // Keys start 90 degrees apart, so trimming 1.5 degrees at both ends leaves a 3 degree gap: a key
  // at 225 covers 226.5 to 313.5 and the next begins at 316.5.
  pie.AddPie(cx - r, cy - r, 2 * r, 2 * r, start + 1.5f, 87.0f);
  GraphicsPath disc;
  disc.AddEllipse(cx - inner, cy - inner, 2 * inner, 2 * inner);
  Region region(&pie);
  region.Exclude(&disc);
  if (fillSelected) {
    // The gradient spans the full circle rather than this sector, so a selected top key shows its
    // upper part and a bottom key its lower part.
    LinearGradientBrush sel(PointF(0, cy - r - 1), PointF(0, cy + r + 1), Color(0xFF00AFEB), Color(0xFF0096D7));
    g.FillRegion(&sel, &region);
  } else {
    FillKeyFace(g, region, cy - r, cy + r, hover);
  }
  if (pressed) {
    SolidBrush over{Color(WithAlpha(kAccent, 0x46))};
    g.FillRegion(&over, &region);
  }
  Pen pen(Color(outlineLit ? outlineOn : kBorder), (outlineLit ? 1.8f : 1.2f) * s);
  // This strokes the whole pie, including the straight sides that run on to the centre. The caller
  // must draw its opaque centre disc after the sectors to cover them.
  g.DrawPath(&pen, &pie);
}

void RoundKey(Graphics& g, const RectF& r, float radius, bool hover, bool pressed, float s) {
  NoteCaptionCover(g, L"jog key", r);
  GraphicsPath path;
  AddRoundRectToPath(path, r.X, r.Y, r.Width, r.Height, radius);
  FillKeyFace(g, path, r.Y, r.Y + r.Height, hover);
  if (pressed) {
    SolidBrush over{Color(WithAlpha(kAccent, 0x46))};
    g.FillPath(&over, &path);
  }
  const bool lit = hover || pressed;
  Pen pen(Color(lit ? kAccent : kBorder), (lit ? 1.8f : 1.2f) * s);
  g.DrawPath(&pen, &path);
}

void DrawJogZKey(Graphics& g, const JogPanelLayout& l, int key, bool up, const wchar_t* text, JogRectF rect,
                 const Font& f2) {
  const float s = l.s;
  const JogPanelStateRecord& st = JogPanelState();
  const bool hover = st.HoverKey == key, pressed = st.PressedKey == key;
  // A pressed key sinks by one scaled pixel. Arrow and caption are placed from r and sink with it,
  // while the layout's rectangle stays as it was.
  RectF r(rect.x, rect.y + (pressed ? s : 0), rect.w, rect.h);
  RoundKey(g, r, 8 * s, hover, pressed, s);
  const float mx = r.X + r.Width / 2;
  const float line = up ? r.Y + 11 * s : r.Y + r.Height - 11 * s;
  // The sign mirrors the arrow for the two keys. For the upper key the tip lies 5.5 * s below the
  // top edge and the base 15.4 * s below it; the lower key measures the same distances from its
  // bottom edge.
  const float toward = up ? -1.0f : 1.0f;
  Triangle(g, PointF(mx, line + toward * 5.5f * s), PointF(mx - 5.5f * s, line - toward * 4.4f * s),
           PointF(mx + 5.5f * s, line - toward * 4.4f * s), kAccent, 2 * s);
  // Takes 10 * s off the side that holds the arrow, which moves the centred caption away from it.
  const RectF box = up ? RectF(r.X, r.Y + 10 * s, r.Width, r.Height - 10 * s) : RectF(r.X, r.Y, r.Width, r.Height - 10 * s);
  Text(g, text, f2, hover || pressed ? kAccent : kLight, box);
}

// Draws the whole panel from the layout and the current state and changes neither. Later parts
// cover earlier ones, so the order matters: the centre discs of the pad and of the selector must
// follow the sectors around them.
void Paint(HDC dc, int w, int h) {
  if (w < 1 || h < 1) return;
  const JogPanelLayout l = ComputeJogPanelLayout(w, h, GetUiScale());
  const float s = l.s;
  const JogPanelStateRecord& st = JogPanelState();
  const OperatorControlsRecord& oc = OperatorControls();
  const int p = oc.JogPercent;
  const ARGB dial = DialColour(p);
  Graphics g(dc);
  g.SetSmoothingMode(SmoothingModeAntiAlias);
  g.SetPixelOffsetMode(PixelOffsetModeHighQuality);
  g.SetTextRenderingHint(TextRenderingHintAntiAliasGridFit);
  const ARGB bg = PanelBackgroundColour();
  const bool light = IsLightBackground(bg);
  // The card drawn next is translucent and has round corners, so the panel background has to be in
  // place under it.
  g.Clear(Color(bg));

  auto card = CreateRoundRectPath(1, 1, w - 2, h - 2, 10);
  LinearGradientBrush cardFill(PointF(0, 0), PointF(0, static_cast<float>(h + 1)),
                               Color(light ? 0xF0F8FAFC : 0xDC14181F), Color(light ? 0xF0E8EDF2 : 0xDC0A0C10));
  g.FillPath(&cardFill, card.get());
  Pen cardPen(Color(light ? 0x96B4BEC8 : 0x78506E8C), 1.5f);
  g.DrawPath(&cardPen, card.get());

  // The first three fonts differ only in their smallest size. At s = 0.5 the scaled size is 8,
  // which gives 8, 9 and 10; from s = 0.625 on all three are equal.
  auto f1 = MakeFont(L"Segoe UI", static_cast<float>(std::max(8, static_cast<int>(16 * s))), FontStyleBold);
  auto f2 = MakeFont(L"Segoe UI", static_cast<float>(std::max(9, static_cast<int>(16 * s))), FontStyleBold);
  auto fTitle = MakeFont(L"Segoe UI", static_cast<float>(std::max(10, static_cast<int>(16 * s))), FontStyleBold);
  auto fDiag = MakeFont(L"Segoe UI", static_cast<float>(std::max(8, static_cast<int>(12 * s))), FontStyleBold);

  // Over the step selector, between the dial's upper right key and the
  // panel's right edge.
  {
    const JogRectF& corner = l.diagonal[kJogXPlusYPlus - kJogXPlusYPlus];
    Text(g, UiText(20), *fTitle, kTitle, CaptionSpan(corner.x + corner.w + 6 * s, 8 * s, w - 12 * s, 22 * s));
  }

  // HOME
  {
    const bool homed = MachineStatus().Homed;
    const ARGB state = homed ? 0xFF2ECC71 : 0xFFE74C3C;
    const bool hover = st.HoverKey == kJogHome;
    GraphicsPath path;
    AddRoundRectToPath(path, l.home.x, l.home.y, l.home.w, l.home.h, 6 * s);
    FillKeyFace(g, path, l.home.y, l.home.y + l.home.h, hover);
    // The tint and the caption's wording keep showing the homed state under the pointer, when
    // outline and caption colour change to the hover colours.
    SolidBrush tint{Color(WithAlpha(state, 0x1C))};
    g.FillPath(&tint, &path);
    Pen pen(Color(hover ? kBlue : state), 1.5f * s);
    g.DrawPath(&pen, &path);
    Text(g, UiText(homed ? 12 : 13), *f1, hover ? kTitle : state, RectF(l.home.x, l.home.y, l.home.w, l.home.h));
  }

  // Dial track, value, scale and knob.
  const RectF dialBox(l.cx - l.R, l.cy - l.R, 2 * l.R, 2 * l.R);
  {
    Pen track(Color(0xFF262A32), 7 * s);
    track.SetStartCap(LineCapRound);
    track.SetEndCap(LineCapRound);
    // The track starts at the lower left (150 degrees) and runs 240 degrees clockwise over the top
    // to the lower right, leaving a 120 degree gap at the bottom.
    g.DrawArc(&track, dialBox, 150, 240);
    // 50 percent sweeps 120 degrees and so ends at 270, the top of the dial.
    const float sweep = p / 100.0f * 240.0f;
    // One percent already sweeps 2.4 degrees, so this leaves out the arc only at zero or below;
    // its round caps would otherwise have no length to sit on.
    if (sweep > 0.5f) {
      // The glow goes first and is wider than the value arc, so 4.2 * s of it shows on either
      // side.
      Pen glow(Color(WithAlpha(dial, 0x2D)), 15.4f * s);
      glow.SetStartCap(LineCapRound);
      glow.SetEndCap(LineCapRound);
      g.DrawArc(&glow, dialBox, 150, sweep);
      Pen value(Color(dial), 7 * s);
      value.SetStartCap(LineCapRound);
      value.SetEndCap(LineCapRound);
      g.DrawArc(&value, dialBox, 150, sweep);
    }
    Pen tick(Color(kTick), 1.5f * s);
    tick.SetStartCap(LineCapRound);
    tick.SetEndCap(LineCapRound);
    for (int v = 0; v <= 100; v += 25) {
      // The angles are 150, 210, 270, 330 and 390; the last needs no wrapping because Polar takes
      // sine and cosine of it.
      const float a = 150 + v / 100.0f * 240;
      g.DrawLine(&tick, Polar(l.cx, l.cy, l.R - 7.5f * s, a), Polar(l.cx, l.cy, l.R - 12.5f * s, a));
      const PointF c = Polar(l.cx, l.cy, l.R + 16 * s, a);
      // The scale stands on the card, not on a key: its text follows the theme.
      const ARGB reached = light ? 0xFF28323C : kLight, ahead = light ? 0xFF8C96A5 : kDim;
      Text(g, std::to_wstring(v), *f1, p >= v ? reached : ahead, RectF(c.X - 18, c.Y - 10, 36, 20));
    }
    const float r = (st.DialDragging ? 8.125f : 6.5f) * s;
    // The knob sits at the end of the value arc. While it is dragged its radius grows by a quarter
    // and its glow gets larger and stronger.
    const PointF k = Polar(l.cx, l.cy, l.R, 150 + sweep);
    const float gr = (st.DialDragging ? 2.2f : 1.8f) * r;
    SolidBrush glowDisc{Color(WithAlpha(dial, st.DialDragging ? 0x5A : 0x3C))};
    g.FillEllipse(&glowDisc, k.X - gr, k.Y - gr, 2 * gr, 2 * gr);
    SolidBrush shadow{Color(0x50000000)};
    // Set 1.5 px lower than the white disc that follows, so only a crescent shows below the knob.
    g.FillEllipse(&shadow, k.X - r, k.Y - r + 1.5f, 2 * r, 2 * r);
    SolidBrush white{Color(0xFFFFFFFF)};
    g.FillEllipse(&white, k.X - r, k.Y - r, 2 * r, 2 * r);
    SolidBrush dot{Color(dial)};
    g.FillEllipse(&dot, k.X - 0.45f * r, k.Y - 0.45f * r, 0.9f * r, 0.9f * r);
  }

  // Ring keys.
  const int ringKeys[4] = {kJogYPlus, kJogXPlus, kJogYMinus, kJogXMinus};
  // Start angles in the order of ringKeys, 45 degrees before each key's middle: 225 puts Y+ around
  // 270, the top, and 315 puts X+ around 360, the right. The key, angle and text arrays share one
  // index and must change together.
  const float ringStart[4] = {225, 315, 45, 135};
  const wchar_t* ringText[4] = {L"Y+", L"X+", L"Y-", L"X-"};
  for (int i = 0; i < 4; ++i) {
    const bool hover = st.HoverKey == ringKeys[i], pressed = st.PressedKey == ringKeys[i];
    SectorKey(g, l.cx, l.cy, l.Ro, l.Rc, ringStart[i], false, hover, pressed, kAccent, hover || pressed, s);
    const float mid = ringStart[i] + 45;
    const PointF tip = Polar(l.cx, l.cy, l.Ro - 6.5f * s, mid);
    const PointF base = Polar(l.cx, l.cy, l.Ro - 13.7f * s, mid);
    // A vector at right angles to the arrow's axis. Added to and subtracted from the base point it
    // gives a base 9 * s wide, and the arrow points outwards in any of the four directions.
    const PointF side = Polar(0, 0, 4.5f * s, mid + 90);
    Triangle(g, tip, PointF(base.X + side.X, base.Y + side.Y), PointF(base.X - side.X, base.Y - side.Y),
             hover || pressed ? kAccent : kTick, 0);
    const PointF c = Polar(l.cx, l.cy, (l.Rc + l.Ro) / 2 - 3 * s, mid);
    Text(g, ringText[i], *f2, hover || pressed ? kAccent : kLight, RectF(c.X - 20, c.Y - 12, 40, 24));
  }

  // GOTO ORIGIN
  {
    const bool hover = st.HoverKey == kJogGoToOrigin;
    // Drawn after the ring keys, so that its opaque face hides the sector sides that meet at the
    // centre.
    const RectF disc(l.cx - l.Rc, l.cy - l.Rc, 2 * l.Rc, 2 * l.Rc);
    Pen glow(Color(WithAlpha(hover ? kBlue : kAccent, 0x2D)), 5 * s);
    g.DrawEllipse(&glow, disc);
    GraphicsPath path;
    path.AddEllipse(disc);
    FillKeyFace(g, path, disc.Y, disc.Y + disc.Height, hover);
    Pen pen(Color(hover ? kBlue : kAccent), 1.5f * s);
    g.DrawEllipse(&pen, disc);
    RoundKeyText(g, UiText(10), *f1, hover ? kTitle : kAccent, disc);
  }

  // Speed read-out, centred under the dial.
  {
    wchar_t t1[64], t2[16];
    std::swprintf(t1, 64, L"%ls: ", UiText(9).c_str());
    // Puts the percent sign before the number: 50 reads %50.
    std::swprintf(t2, 16, L"%%%d", p);
    DrawCaptionPieces(g, {{t1, kTitle}, {t2, dial}}, *f1, RectF(10 * s, l.H - 28 * s, l.L - 20 * s, 24 * s));
  }

  // Z column.
  {
    // Taken from the layout's rectangles, so the line holds still while a pressed key sinks.
    const float y1 = l.zPlus.y + l.zPlus.h + 6 * s, y2 = l.zMinus.y - 6 * s;
    if (st.PressedKey == kJogZPlus || st.PressedKey == kJogZMinus) {
      Pen glow(Color(0x4600B4D8), 7 * s);
      glow.SetStartCap(LineCapRound);
      glow.SetEndCap(LineCapRound);
      g.DrawLine(&glow, l.zx, y1, l.zx, y2);
    }
    Pen line(Color(kBlue), 2.5f * s);
    line.SetStartCap(LineCapRound);
    line.SetEndCap(LineCapRound);
    g.DrawLine(&line, l.zx, y1, l.zx, y2);
    SolidBrush end{Color(kBlue)};
    g.FillEllipse(&end, l.zx - 3 * s, y1 - 3 * s, 6 * s, 6 * s);
    g.FillEllipse(&end, l.zx - 3 * s, y2 - 3 * s, 6 * s, 6 * s);
    DrawJogZKey(g, l, kJogZPlus, true, L"Z+", l.zPlus, *f2);
    DrawJogZKey(g, l, kJogZMinus, false, L"Z-", l.zMinus, *f2);
  }

  // Diagonal keys.
  {
    const int keys[4] = {kJogXMinusYPlus, kJogXPlusYPlus, kJogXPlusYMinus, kJogXMinusYMinus};
    const wchar_t* texts[4] = {L"X-Y+", L"X+Y+", L"X+Y-", L"X-Y-"};
    for (int i = 0; i < 4; ++i) {
      const int key = keys[i];
      int dx = 0, dy = 0;
      JogDiagonalScreenDirection(key, &dx, &dy);
      // The rectangle is found by key, not by loop position, so the order of keys[] must match
      // texts[] but not the layout's array.
      const JogRectF& k = l.diagonal[key - kJogXPlusYPlus];
      const bool hover = st.HoverKey == key, pressed = st.PressedKey == key;
      const RectF r(k.x, k.y + (pressed ? s : 0), k.w, k.h);
      RoundKey(g, r, 8 * s, hover, pressed, s);
      // A point 11 * s in from the two edges of the corner the key moves towards. For X+Y+ (dx =
      // 1, dy = -1) that is the upper right corner.
      const PointF c(r.X + r.Width / 2 + (r.Width / 2 - 11 * s) * dx, r.Y + r.Height / 2 + (r.Height / 2 - 11 * s) * dy);
      const float a = 4.5f * s;
      // A right triangle with its right angle towards that corner and legs of 9 * s along the two
      // edges.
      Triangle(g, PointF(c.X + a * dx, c.Y + a * dy), PointF(c.X - a * dx, c.Y + a * dy), PointF(c.X + a * dx, c.Y - a * dy),
               kAccent, 2 * s);
      // Moves the caption 5 * s away from the arrow's edge: down for the upper keys, up for the
      // lower ones.
      Text(g, texts[i], *fDiag, hover || pressed ? kAccent : kLight, RectF(r.X, r.Y - 5 * s * dy, r.Width, r.Height));
    }
  }

  // Step selector.
  {
    const bool wheel = oc.HandwheelMode;
    const uint8_t mode = oc.JogStepMode;
    const int keys[4] = {kJogSelectMove, kJogSelect1mm, kJogSelectHandwheel, kJogSelect001mm};
    // Handwheel mode overrides the step mode, so at most one selector key is lit. The step modes
    // map as 0 to the move key, 1 to 0.01 mm, 2 to 0.1 mm (the centre key below) and 3 to 1 mm;
    // another value lights none.
    const bool selected[4] = {!wheel && mode == 0, !wheel && mode == 3, wheel, !wheel && mode == 1};
    const float start[4] = {225, 315, 45, 135};
    const std::wstring captions[4] = {UiText(8), L"1 mm", UiText(11), L"0.01 mm"};
    const float inner = 0.32f * l.Rs;
    for (int i = 0; i < 4; ++i) {
      const bool hover = st.HoverKey == keys[i];
      SectorKey(g, l.sx, l.sy, l.Rs, inner, start[i], selected[i], hover, false, kBlue, selected[i] || hover, s);
      const PointF c = Polar(l.sx, l.sy, (inner + l.Rs) / 2, start[i] + 45);
      const ARGB colour = selected[i] ? kLight : hover ? kTitle : kDim;
      // The room the quarter has across at its caption: the side keys
      // from the centre disc to the rim, the top and bottom keys between
      // the two 45-degree edges of the wedge.
      const bool side = i == 1 || i == 3;
      // With Rs = 100 and s = 1 inner is 32: a side key gets 100 - 32 - 8 = 60. A wedge between
      // 45-degree edges is twice as wide as its distance from the centre, so the top key, measured
      // at the caption's inner edge, gets 2 * (66 - 12) * 0.9 = 97.2.
      const float room = side ? l.Rs - inner - 8 * s : 2 * ((inner + l.Rs) / 2 - 12 * s) * 0.9f;
      if (keys[i] == kJogSelectHandwheel) {
        Text(g, captions[i], *f1, colour, RectF(c.X - room / 2, c.Y - 18 * s, room, 18 * s));
        // Without the picture the key shows its caption alone, still in the upper half.
        if (g_handwheel) {
          const int is = static_cast<int>(24 * s);
          g.DrawImage(g_handwheel, static_cast<int>(c.X - is / 2), static_cast<int>(c.Y + 2 * s), is, is);
        }
      } else {
        Text(g, captions[i], *f2, colour, RectF(c.X - room / 2, c.Y - 12 * s, room, 24 * s));
      }
    }
    // The centre key comes after the four sectors, whose sides it covers.
    const bool sel = !wheel && mode == 2;
    const bool hover = st.HoverKey == kJogSelect01mm;
    const RectF disc(l.sx - inner, l.sy - inner, 2 * inner, 2 * inner);
    GraphicsPath path;
    path.AddEllipse(disc);
    if (sel) {
      LinearGradientBrush b(PointF(0, disc.Y - 1), PointF(0, disc.Y + disc.Height + 1), Color(0xFF00AFEB), Color(0xFF0096D7));
      g.FillPath(&b, &path);
    } else {
      FillKeyFace(g, path, disc.Y, disc.Y + disc.Height, hover);
    }
    Pen pen(Color(sel || hover ? kBlue : kBorder), (sel || hover ? 1.8f : 1.2f) * s);
    g.DrawEllipse(&pen, disc);
    Text(g, L"0.1 mm", *f2, sel ? kLight : hover ? kTitle : kDim,
         RectF(disc.X + 3 * s, disc.Y, disc.Width - 6 * s, disc.Height));
  }
}

// Asks for no erase, since Paint fills the whole client itself.
void Invalidate(HWND window) { InvalidateRect(window, nullptr, FALSE); }

void OnLeftDown(HWND window, int x, int y) {
  const JogPanelReaction r = JogPanelPress(LayoutOf(window), x, y);
  if (r.warn) {
    ThemedMessageBox(window, r.warningText.c_str(), r.warningCaption.c_str(), MB_OK | MB_ICONEXCLAMATION);
    // A refused press ends here, without capture or repaint: the modal box takes the mouse input,
    // so the button's release may never come to this window.
    return;
  }
  // With the capture the release arrives here even when the pointer has left the window, so
  // OnLeftUp still runs for a held key or the dial.
  if (r.capture) SetCapture(window);
  if (r.invalidate) Invalidate(window);
}

LRESULT OnMouseMove(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The macros keep the sign; under capture a pointer left of or above the client has negative
  // coordinates, which LOWORD and HIWORD would turn into large positive ones.
  const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
  // A drag owns the mouse: hover and cursor are left alone until it ends, and the dial follows the
  // pointer even outside the panel.
  if (JogPanelState().DialDragging) {
    if (JogSpeedDialDrag(LayoutOf(window), x, y)) Invalidate(window);
    return 0;
  }
  // Windows sends WM_MOUSELEAVE once per request, so tracking is armed again on each move; without
  // it the last hovered key would stay lit.
  TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, window, 0};
  TrackMouseEvent(&track);
  bool over = false;
  if (JogPanelMouseMove(LayoutOf(window), x, y, &over)) Invalidate(window);
  if (over) SetCursor(LoadCursor(nullptr, IDC_HAND));
  return DefSubclassProc(window, message, wparam, lparam);
}

void OnLeftUp(HWND window) {
  // Must come before ReleaseCapture, which sends WM_CAPTURECHANGED at once and so runs
  // JogPanelCaptureLost inside that call. In this order the button-up is handled before the loss
  // of capture.
  JogPanelButtonUp();
  // Releases only this window's own capture; a press that took none must not end another window's.
  if (GetCapture() == window) ReleaseCapture();
  Invalidate(window);
}

void LoadHandwheelImage() {
  if (g_handwheel_tried) return;
  g_handwheel_tried = true;
  auto* image = new Bitmap(L"image\\Handweel.png");
  // The constructor yields an object even when the file cannot be read, so the status decides. On
  // failure g_handwheel stays null, which Paint checks.
  if (image->GetLastStatus() == Ok) {
    g_handwheel = image;
  } else {
    delete image;
  }
}

}  // namespace

// The subclass procedure: it routes mouse input to the jog logic, repaints when that asks for it,
// and passes on what it does not finish itself. The first message also loads the handwheel
// picture, so GDI+ must be running before the subclass is installed.
LRESULT CALLBACK JogPanelProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
  LoadHandwheelImage();
  switch (message) {
    case WM_PAINT:
      PaintWithBackBuffer(window, g_back_buffer, Paint);
      return 0;
    case WM_ERASEBKGND:
      // Reports the background as erased, so nothing is cleared on screen before the back buffer
      // is copied and the panel does not flicker.
      return 1;
    case WM_SIZE:
      InvalidateRect(window, nullptr, TRUE);
      return DefSubclassProc(window, message, wparam, lparam);
    case WM_SETCURSOR:
      if (JogPanelWantsHandCursor()) {
        SetCursor(LoadCursor(nullptr, IDC_HAND));
        // TRUE ends the cursor handling; the default procedure would set the class cursor over the
        // hand.
        return TRUE;
      }
      return DefSubclassProc(window, message, wparam, lparam);
    case WM_MOUSEMOVE:
      return OnMouseMove(window, message, wparam, lparam);
    case WM_LBUTTONDOWN:
      OnLeftDown(window, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      return 0;
    case WM_LBUTTONUP:
      OnLeftUp(window);
      return 0;
    case WM_MOUSEWHEEL:
      if (JogPanelWheel(GET_WHEEL_DELTA_WPARAM(wparam))) Invalidate(window);
      // The wheel message ends here even when the percent did not change, so the parent does not
      // receive it and scroll.
      return 0;
    case WM_CAPTURECHANGED:
      // Runs whenever the capture goes, both after a normal release and when another window takes
      // it while a key is held or the dial dragged.
      JogPanelCaptureLost();
      Invalidate(window);
      return DefSubclassProc(window, message, wparam, lparam);
    case WM_MOUSELEAVE:
      JogPanelMouseLeave();
      Invalidate(window);
      return DefSubclassProc(window, message, wparam, lparam);
    case WM_NCDESTROY:
      // Removal goes by procedure and id, so the subclass must have been installed with id 0. The
      // message is still passed on afterwards so that the rest of the chain can clean up.
      RemoveWindowSubclass(window, JogPanelProc, 0);
      return DefSubclassProc(window, message, wparam, lparam);
    default:
      return DefSubclassProc(window, message, wparam, lparam);
  }
}
