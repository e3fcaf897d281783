// The splash window procedure: the product card with its five animated
// loading steps, progress bar and four feature cards, driven by a 30 ms
// timer alone, and the 1500 ms timer that hides it and shows the main window
// maximised; a close request is refused, the timers end it. Owns
// SplashProgress and the splash's GDI+ resources; the window and its timers
// are made by the window tree. GUI thread only.
#include "splash_win.h"

#include <objidl.h>
#include <gdiplus.h>

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "splash_model.h"
#include "data_paths.h"
#include "fonts_win.h"
#include "ui_texts.h"
#include "window_tree_win.h"

namespace {

using Gdiplus::ARGB;
using Gdiplus::Color;
using Gdiplus::REAL;

// Colours are ARGB with alpha in the top byte. Blue runs into cyan while loading; once progress
// reaches 640 the bar, status line and percentage switch to the greens.
constexpr ARGB kBlue = 0xFF2B85F4;
constexpr ARGB kCyan = 0xFF3CD2DC;
constexpr ARGB kGreen = 0xFF2EB872;
constexpr ARGB kLightGreen = 0xFF5AD296;

// Resources of the first message, kept until the main function releases
// them before GDI+ shuts down.
struct SplashResources {
  std::unique_ptr<Gdiplus::Image> logo;  // null when LOGO.png is missing
  std::unique_ptr<Gdiplus::SolidBrush> dark_text;   // FF141823
  std::unique_ptr<Gdiplus::SolidBrush> grey_text;   // FF646E7D
  std::unique_ptr<Gdiplus::SolidBrush> white;       // FFFFFFFF
  std::unique_ptr<Gdiplus::Font> title;             // Century Gothic bold 34 px
  std::unique_ptr<Gdiplus::Font> percent;           // Century Gothic bold 28 px
  std::unique_ptr<Gdiplus::Font> regular14;         // Segoe UI 14 px
  std::unique_ptr<Gdiplus::Font> bold15;            // Segoe UI bold 15 px
  std::unique_ptr<Gdiplus::Font> step;              // Segoe UI 14 px
  std::unique_ptr<Gdiplus::Font> step_bold;         // Segoe UI bold 14 px
  std::unique_ptr<Gdiplus::Font> pill;              // Consolas bold 12 px
  std::unique_ptr<Gdiplus::Font> counter;           // Consolas 12 px
  std::unique_ptr<Gdiplus::Font> regular12;         // Segoe UI 12 px
  std::unique_ptr<Gdiplus::Font> glyph;             // Georgia bold italic 18 px
  // The parts that do not change with the progress (background, header
  // card, card bodies, logo and title), painted once per client size.
  HBITMAP static_layer = nullptr;
  // Client size the static layer was painted for. PrepareStaticLayer compares it with the current
  // size to decide whether the layer can be used again.
  int static_width = 0;   // px
  int static_height = 0;  // px
  // The unique_ptr members free themselves, but the bitmap is a plain GDI handle and needs
  // DeleteObject. The paint functions select it out of their DCs again before they return, so it
  // is not held by one here.
  ~SplashResources() {
    if (static_layer) DeleteObject(static_layer);
  }
};

// State shared by the timer, the painting and the two exported functions. It has no lock, so it
// must stay on the GUI thread.
struct SplashState {
  uint16_t progress = 0;  // 0 .. 640 progress units
  SplashResources* resources = nullptr;
  bool released = false;  // resources gone for good (GDI+ is about to shut down)
};
SplashState g_splash;

// Builds the resources on the first call and returns the same object afterwards. After
// ReleaseSplashResources it returns null for good, so callers must check the result.
SplashResources* Resources() {
  if (!g_splash.resources && !g_splash.released) {
    auto* r = new SplashResources();
    auto logo = std::make_unique<Gdiplus::Image>(LogoImagePath().wstring().c_str());
    // A GDI+ Image reports a failed load through its status, not by throwing. The size test
    // matters because PaintLeftCardStatic divides by the width and height; an image that fails
    // either test leaves the logo null and the card is drawn without it.
    if (logo->GetLastStatus() == Gdiplus::Ok && logo->GetWidth() > 0 && logo->GetHeight() > 0) {
      r->logo = std::move(logo);
    }
    r->dark_text = std::make_unique<Gdiplus::SolidBrush>(Color(0xFF141823));
    r->grey_text = std::make_unique<Gdiplus::SolidBrush>(Color(0xFF646E7D));
    r->white = std::make_unique<Gdiplus::SolidBrush>(Color(0xFFFFFFFF));
    r->title = MakeFont(L"Century Gothic", 34, Gdiplus::FontStyleBold);
    r->percent = MakeFont(L"Century Gothic", 28, Gdiplus::FontStyleBold);
    r->regular14 = MakeFont(L"Segoe UI", 14, Gdiplus::FontStyleRegular);
    r->bold15 = MakeFont(L"Segoe UI", 15, Gdiplus::FontStyleBold);
    r->step = MakeFont(L"Segoe UI", 14, Gdiplus::FontStyleRegular);
    r->step_bold = MakeFont(L"Segoe UI", 14, Gdiplus::FontStyleBold);
    r->pill = MakeFont(L"Consolas", 12, Gdiplus::FontStyleBold);
    r->counter = MakeFont(L"Consolas", 12, Gdiplus::FontStyleRegular);
    r->regular12 = MakeFont(L"Segoe UI", 12, Gdiplus::FontStyleRegular);
    r->glyph = MakeFont(L"Georgia", 18, Gdiplus::FontStyleBoldItalic);
    g_splash.resources = r;
  }
  return g_splash.resources;
}

bool English() { return UiEnglish(); }

// Multiplies the alpha byte by t, limited to 0..1, and leaves red, green and blue alone. Adding
// 0.5 rounds to nearest: alpha 255 at t = 0.5 gives 127.5 + 0.5, so 128 (0x80).
ARGB ScaleAlpha(ARGB c, float t) {
  const float a = static_cast<float>((c >> 24) & 0xFF) * std::clamp(t, 0.0f, 1.0f);
  return (static_cast<ARGB>(a + 0.5f) << 24) | (c & 0x00FFFFFF);
}

struct StepText {
  const wchar_t* en;
  const wchar_t* tr;
};
// Entry i belongs to kSplashStepThresholds[i], so the two arrays must keep the same order. An
// entry left out would still compile and leave null text pointers for that step.
constexpr StepText kStepTexts[kSplashStepCount] = {
    {L"Preparing the controller connection", L"Kontrol kartı ile bağlantı hazırlanıyor"},
    {L"Loading machine settings", L"Makine ayarları yükleniyor"},
    {L"Preparing the motion planner", L"Hareket planlayıcı hazırlanıyor"},
    {L"Running safety checks", L"Güvenlik denetimleri yapılıyor"},
    {L"Orvik V-6.2 is ready", L"Orvik V-6.2 kullanıma hazır"},
};

struct Feature {
  const wchar_t* title_en;
  const wchar_t* title_tr;
  const wchar_t* sub_en;
  const wchar_t* sub_tr;
  int step;  // 1-based step whose threshold the card follows
  // Top and bottom colours feed the card's gradient in the static layer. The accent colours its
  // top line there, and the ring, badge and progress bar in each frame.
  ARGB top, bottom, accent;
};
// The index is the grid position: 0 and 1 form the upper row, 2 and 3 the lower. Each step value
// must lie in 1..5 because PaintFeatureCards subtracts 1 to index the thresholds.
constexpr Feature kFeatures[4] = {
    {L"SMART CONTROL", L"AKILLI KONTROL", L"Your machine, ready to produce in one click.",
     L"Makineniz tek tıkla üretime hazır.", 1, 0xF5F2F8FF, 0xEBDCEBFC, 0xFF2B85F4},
    {L"PRECISION MOTION", L"HASSAS HAREKET", L"Smooth surfaces, flawless cuts.",
     L"Pürüzsüz yüzey, kusursuz kesim.", 2, 0xF5EEFBF7, 0xEBD2F1E8, 0xFF16A08C},
    {L"SAFE PRODUCTION", L"GÜVENLİ ÜRETİM", L"Protection and control at every step.",
     L"Her adımda koruma ve denetim.", 3, 0xF5ECFAFC, 0xEBCEEFF5, 0xFF1EAAC8},
    {L"TALVEX TECHNOLOGY", L"YERLİ TEKNOLOJİ", L"Designed and built by TALVEX.",
     L"TALVEX tarafından tasarlandı ve üretildi.", 4, 0xF5F6F4FE, 0xEBE4E0FA, 0xFF7864E6},
};

void AddRoundRect(Gdiplus::GraphicsPath& path, REAL x, REAL y, REAL w, REAL h, REAL r) {
  // The radius is cut to half the shorter side so that opposite corners cannot overlap. A bar 11
  // px high with radius 5.5 therefore gets fully round ends. Below half a pixel the arcs would
  // have almost no size, so a plain rectangle is added instead.
  const REAL rr = std::min(std::min(w, h) / 2.0f, r);
  if (rr < 0.5f) {
    path.AddRectangle(Gdiplus::RectF(x, y, w, h));
    return;
  }
  const REAL d = rr * 2.0f;
  // The arcs go clockwise from the top left. GDI+ joins each arc to the next with a straight line,
  // which makes three of the sides, and CloseFigure adds the left one.
  path.AddArc(x, y, d, d, 180.0f, 90.0f);
  path.AddArc(x + w - d, y, d, d, 270.0f, 90.0f);
  path.AddArc(x + w - d, y + h - d, d, d, 0.0f, 90.0f);
  path.AddArc(x, y + h - d, d, d, 90.0f, 90.0f);
  path.CloseFigure();
}

void FillRoundRect(Gdiplus::Graphics& g, const Gdiplus::Brush& brush, REAL x, REAL y, REAL w,
                   REAL h, REAL r) {
  Gdiplus::GraphicsPath path;
  AddRoundRect(path, x, y, w, h, r);
  g.FillPath(&brush, &path);
}

// Draws a soft round light that fades from the given colour at the centre to nothing at the
// radius.
void Glow(Gdiplus::Graphics& g, REAL cx, REAL cy, REAL radius, ARGB colour) {
  Gdiplus::GraphicsPath path;
  path.AddEllipse(cx - radius, cy - radius, radius * 2, radius * 2);
  Gdiplus::PathGradientBrush brush(&path);
  brush.SetCenterColor(Color(colour));
  // The rim keeps the same red, green and blue with alpha 0, so only the opacity changes on the
  // way out and the glow does not darken towards its edge.
  Color surround(colour & 0x00FFFFFF);
  INT count = 1;
  brush.SetSurroundColors(&surround, &count);
  g.FillPath(&brush, &path);
}

// Draws a disc with a white tick inside the d x d box whose top left corner is (x, y). The tick's
// points and pen width are fractions of d, so the same shape serves the 18 px list badge and the
// 34 px card badge.
void CheckBadge(Gdiplus::Graphics& g, REAL x, REAL y, REAL d, ARGB colour) {
  Gdiplus::SolidBrush disc{Color(colour)};
  g.FillEllipse(&disc, x, y, d, d);
  // The tick takes the disc's alpha, so both fade in together when the caller passes a colour from
  // ScaleAlpha.
  Gdiplus::Pen tick(Color((colour & 0xFF000000) | 0x00FFFFFF), 0.14f * d);
  tick.SetStartCap(Gdiplus::LineCapRound);
  tick.SetEndCap(Gdiplus::LineCapRound);
  tick.SetLineJoin(Gdiplus::LineJoinRound);
  const Gdiplus::PointF points[3] = {{x + 0.28f * d, y + 0.52f * d},
                                     {x + 0.44f * d, y + 0.68f * d},
                                     {x + 0.72f * d, y + 0.36f * d}};
  g.DrawLines(&tick, points, 3);
}

void Spinner(Gdiplus::Graphics& g, REAL x, REAL y, REAL d, DWORD tick) {
  Gdiplus::Pen ring(Color(0x322B85F4), 0.14f * d);
  g.DrawEllipse(&ring, x, y, d, d);
  Gdiplus::Pen arc(Color(0xFF2B85F4), 0.14f * d);
  arc.SetStartCap(Gdiplus::LineCapRound);
  arc.SetEndCap(Gdiplus::LineCapRound);
  // The angle comes from the clock, not from a frame count: one degree per 3 ms, a full turn in
  // 1080 ms. A late or skipped frame therefore does not slow the rotation.
  g.DrawArc(&arc, x, y, d, d, static_cast<REAL>((tick / 3) % 360), 100.0f);
}

// Paints a card in layers from the back: shadow, gradient body, light outline, then the accent
// line along the top edge between the rounded corners.
void GlassCard(Gdiplus::Graphics& g, REAL x, REAL y, REAL w, REAL h, REAL r, ARGB top,
               ARGB bottom, ARGB accent) {
  Gdiplus::SolidBrush shadow{Color(0x0A1E2D46)};
  // Three faint rectangles, 9, 6 and 3 px larger on each side, lie on top of each other, so the
  // shadow is darkest next to the card. The shift of 6 px down makes it reach 15 px below the card
  // but only 3 px above it.
  for (int k = 3; k >= 1; --k) {
    const REAL o = 3.0f * k;
    FillRoundRect(g, shadow, x - o, y - o + 6, w + 2 * o, h + 2 * o, r + o);
  }
  Gdiplus::GraphicsPath path;
  AddRoundRect(path, x, y, w, h, r);
  // The gradient starts 1 px above the card and ends 1 px below it. A GDI+ linear gradient repeats
  // past its ends, which could otherwise show as a line of the wrong colour at the edge.
  Gdiplus::LinearGradientBrush fill(Gdiplus::PointF(x, y - 1), Gdiplus::PointF(x, y + h + 1),
                                    Color(top), Color(bottom));
  g.FillPath(&fill, &path);
  Gdiplus::Pen outline(Color(0xE6FFFFFF), 1.5f);
  g.DrawPath(&outline, &path);
  Gdiplus::LinearGradientBrush accent_brush(Gdiplus::PointF(x + r, y), Gdiplus::PointF(x + w - r + 1, y),
                                            Color(accent), Color(kCyan));
  Gdiplus::Pen accent_pen(&accent_brush, 2.5f);
  accent_pen.SetStartCap(Gdiplus::LineCapRound);
  accent_pen.SetEndCap(Gdiplus::LineCapRound);
  g.DrawLine(&accent_pen, x + r, y + 1.5f, x + w - r, y + 1.5f);
}

// Fills rect with a horizontal gradient that has c1 halfway between from_x and to_x. The gradient
// may be wider than the rectangle, as FadingDivider makes it.
void ThreeStopBrushFill(Gdiplus::Graphics& g, REAL from_x, REAL to_x, ARGB c0, ARGB c1, ARGB c2,
                        const Gdiplus::RectF& rect) {
  Gdiplus::LinearGradientBrush brush(Gdiplus::PointF(from_x, rect.Y), Gdiplus::PointF(to_x, rect.Y),
                                     Color(c0), Color(c2));
  const Color colours[3] = {Color(c0), Color(c1), Color(c2)};
  const REAL positions[3] = {0.0f, 0.5f, 1.0f};
  // These stops replace the two colours given to the constructor. GDI+ requires the first position
  // to be 0 and the last to be 1.
  brush.SetInterpolationColors(colours, positions, 3);
  g.FillRectangle(&brush, rect);
}

void FadingDivider(Gdiplus::Graphics& g, REAL xl, REAL xr, REAL y) {
  ThreeStopBrushFill(g, xl - 1, xr + 1, 0x002B85F4, 0x5A2B85F4, 0x002B85F4,
                     Gdiplus::RectF(xl, y, xr - xl, 1));
}

// Draws null-terminated text inside a box, wrapping at its width. By default it is left-aligned
// and centred vertically, so callers position a line by its box and not by a baseline.
void Text(Gdiplus::Graphics& g, const wchar_t* text, const Gdiplus::Font& font,
          const Gdiplus::Brush& brush, const Gdiplus::RectF& box,
          Gdiplus::StringAlignment align = Gdiplus::StringAlignmentNear,
          Gdiplus::StringAlignment line = Gdiplus::StringAlignmentCenter) {
  Gdiplus::StringFormat format;
  format.SetAlignment(align);
  format.SetLineAlignment(line);
  g.DrawString(text, -1, &font, box, &format, &brush);
}

// Paints the gradient, three glows, the 44 px grid and two light streaks near the top. Positions
// follow the window size, but the glow radii and the grid spacing are fixed in pixels.
void PaintBackground(Gdiplus::Graphics& g, REAL W, REAL H) {
  Gdiplus::LinearGradientBrush bg(Gdiplus::PointF(-1, -1), Gdiplus::PointF(W + 1, H + 1),
                                  Color(0xFFF0F6F2), Color(0xFFDEEBE5));
  g.FillRectangle(&bg, Gdiplus::RectF(0, 0, W, H));
  Glow(g, 0.06f * W, 0.95f * H, 420, 0x5FFF9628);
  Glow(g, 0.94f * W, 0.05f * H, 420, 0x8C3CD2DC);
  Glow(g, 0.5f * W, 0.55f * H, 340, 0x2D2B85F4);
  Gdiplus::Pen grid(Color(0x1C467896), 1.0f);
  for (REAL x = 0; x < W; x += 44) g.DrawLine(&grid, x, 0.0f, x, H);
  for (REAL y = 0; y < H; y += 44) g.DrawLine(&grid, 0.0f, y, W, y);
  {
    Gdiplus::LinearGradientBrush streak(Gdiplus::PointF(0.05f * W, 0), Gdiplus::PointF(0.35f * W, 0),
                                        Color(0x00FFFFFF), Color(0xDCFFFFFF));
    g.FillRectangle(&streak, Gdiplus::RectF(0.05f * W, 8, 0.3f * W, 3));
  }
  {
    Gdiplus::LinearGradientBrush streak(Gdiplus::PointF(0.58f * W, 0), Gdiplus::PointF(0.9f * W, 0),
                                        Color(0xDCFFFFFF), Color(0x00FFFFFF));
    g.FillRectangle(&streak, Gdiplus::RectF(0.58f * W, 12, 0.32f * W, 3));
  }
}

// Shows its Turkish and English lines together whatever the UI language is. That allows it in the
// static layer, which is repainted only for a new size; text that depends on English() has to be
// drawn in each frame.
void PaintHeaderCard(Gdiplus::Graphics& g, SplashResources& r, REAL W, REAL m) {
  GlassCard(g, m, m, 0.7f * W, 60, 12, 0xEBFFFFFF, 0xE1F6FAFB, kBlue);
  Gdiplus::LinearGradientBrush disc(Gdiplus::PointF(0, m + 16), Gdiplus::PointF(0, m + 46),
                                    Color(kBlue), Color(kCyan));
  g.FillEllipse(&disc, m + 16, m + 16, 30.0f, 30.0f);
  Text(g, L"i", *r.glyph, *r.white, Gdiplus::RectF(m + 16, m + 16, 30, 30),
       Gdiplus::StringAlignmentCenter);
  Text(g, L"Güncelleme tamamlanırken cihazınızı kapatmayın.", *r.bold15, *r.dark_text,
       Gdiplus::RectF(m + 60, m + 8, 0.7f * W - 80, 24));
  Text(g,
       L"Do not turn off your device while updating. The panel will open automatically when "
       L"finished.",
       *r.regular12, *r.grey_text, Gdiplus::RectF(m + 60, m + 32, 0.7f * W - 80, 20));
}

// The part of the left card that does not depend on progress. Its xl, xr and iw must match those
// in PaintLeftCard, which draws over it.
void PaintLeftCardStatic(Gdiplus::Graphics& g, SplashResources& r, REAL W, REAL m, REAL y0, REAL ch) {
  GlassCard(g, m, y0, 0.53f * W, ch, 18, 0xF0FFFFFF, 0xE4F4F9FA, kBlue);
  const REAL xl = m + 26;
  const REAL xr = m + 0.53f * W - 26;
  const REAL iw = xr - xl;
  const REAL ly = y0 + 22;

  if (r.logo) {
    const REAL lw = static_cast<REAL>(r.logo->GetWidth());
    const REAL lh = static_cast<REAL>(r.logo->GetHeight());
    // Fits the logo into a 64 x 64 px box without distorting it. A 256 x 128 image gets k =
    // min(0.25, 0.5) = 0.25 and is drawn 64 x 32.
    const REAL k = std::min(64.0f / lw, 64.0f / lh);
    g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    g.DrawImage(r.logo.get(), Gdiplus::RectF(xl, ly, lw * k, lh * k));
  }
  // The box starts 78 px in, to the right of the logo, and ends 96 px before xr. That leaves 32 px
  // free before the version pill, which is 64 px wide.
  Text(g, L"Plenar Q7", *r.title, *r.dark_text, Gdiplus::RectF(xl + 78, ly - 2, iw - 174, 44));
  Gdiplus::SolidBrush blue{Color(kBlue)};
  Text(g, L"CNC CONTROL", *r.regular14, blue, Gdiplus::RectF(xl + 80, ly + 42, iw - 174, 22));
  {
    Gdiplus::LinearGradientBrush pill(Gdiplus::PointF(xr - 64, 0), Gdiplus::PointF(xr, 0),
                                      Color(kBlue), Color(kCyan));
    FillRoundRect(g, pill, xr - 64, ly + 8, 64, 26, 13);
    Text(g, L"V-6.2", *r.pill, *r.white, Gdiplus::RectF(xr - 64, ly + 8, 64, 26),
         Gdiplus::StringAlignmentCenter);
  }
  FadingDivider(g, xl, xr, y0 + 104);
  // The same height that PaintLeftCard computes step by step as divider2. Change both together, or
  // the step list will no longer sit between the lines.
  FadingDivider(g, xl, xr, y0 + ch - 46 - 21 - 44 - 12);
}

// Draws the moving part of the left card from the bottom up in its measurements: y1 is the bottom
// line, y2 the bar, y3 the status line, and the step list gets the space left above.
void PaintLeftCard(Gdiplus::Graphics& g, SplashResources& r, REAL W, REAL m, REAL y0, REAL ch,
                   uint16_t progress, DWORD tick) {
  const bool complete = IsSplashComplete(progress);
  const int percent = SplashPercent(progress);
  const REAL xl = m + 26;
  const REAL xr = m + 0.53f * W - 26;
  const REAL iw = xr - xl;
  const REAL y1 = y0 + ch - 46;
  const REAL y2 = y1 - 21;
  const REAL y3 = y2 - 44;
  const REAL divider2 = y3 - 12;
  Gdiplus::SolidBrush blue{Color(kBlue)};
  Gdiplus::SolidBrush green{Color(kGreen)};

  // Step list between the dividers.
  const REAL top = y0 + 112;
  const REAL space = divider2 - top;
  // Rows share the space evenly but stay within 26..40 px, and the list is then centred. In a 1500
  // x 760 client area ch is 582 and the space 347, so 69.4 is cut to 40 and the list starts 73.5
  // px below top.
  const REAL row = std::clamp(space / 5.0f, 26.0f, 40.0f);
  const REAL list_top = top + (space - row * 5) / 2;
  const int active = SplashActiveStep(progress);
  for (int i = 0; i < kSplashStepCount; ++i) {
    const REAL y = list_top + row * i;
    const float t = SplashStepFade(progress, kSplashStepThresholds[i]);
    const bool last = i == kSplashStepCount - 1;
    const wchar_t* text = English() ? kStepTexts[i].en : kStepTexts[i].tr;
    ARGB text_colour;
    REAL shift = 0;
    const Gdiplus::Font* font = r.step.get();
    // The fade is 0 exactly while progress has not passed the threshold. The first such step is
    // the active one and gets the spinner; later ones get a faint dot. At progress 64 step 0
    // starts to fade in and the spinner moves to step 1.
    if (t <= 0.0f) {
      if (i == active) {
        Spinner(g, xl + 1, y + (row - 18) / 2 + 1, 16, tick);
        text_colour = 0x78646E7D;
      } else {
        Gdiplus::SolidBrush dot{Color(0x37646E7D)};
        g.FillEllipse(&dot, xl + 6, y + (row - 6) / 2, 6.0f, 6.0f);
        text_colour = 0x46646E7D;
      }
    } else {
      // The last step appears at progress 592 but stays blue until 640, so its green badge
      // coincides with completion.
      const ARGB badge = last && !complete ? kBlue : kGreen;
      CheckBadge(g, xl, y + (row - 18) / 2, 18, ScaleAlpha(badge, t));
      text_colour = ScaleAlpha(last ? badge : 0xFF465060, t);
      // The text slides in from the right as it fades: 12 px at the start, 6 px at t = 0.5, none
      // at t = 1.
      shift = (1.0f - t) * 12.0f;
      if (last) font = r.step_bold.get();
    }
    Gdiplus::SolidBrush brush{Color(text_colour)};
    Text(g, text, *font, brush, Gdiplus::RectF(xl + 30 + shift, y, iw - 30, row));
  }

  // Status line with the percentage on its right.
  const wchar_t* status = progress < 250   ? L"SYSTEM OPTIMIZING..."
                          : progress < 450 ? L"LOADING PARAMETERS..."
                                           : L"BOOT SEQUENCE COMPLETE.";
  // Progress moves in steps of 16, so the wording changes at 256 and 464, while the green waits
  // for 640. The third text is therefore first shown in dark.
  Text(g, status, *r.bold15, complete ? static_cast<Gdiplus::Brush&>(green) : *r.dark_text,
       Gdiplus::RectF(xl, y3, 0.7f * iw, 36));
  wchar_t percent_text[16];
  std::swprintf(percent_text, 16, L"%d%%", percent);
  Text(g, percent_text, *r.percent, complete ? green : blue, Gdiplus::RectF(xl, y3, iw, 36),
       Gdiplus::StringAlignmentFar);

  // Progress bar.
  Gdiplus::SolidBrush track{Color(0x376E7D96)};
  FillRoundRect(g, track, xl, y2, iw, 11, 5.5f);
  const REAL f = static_cast<REAL>(progress) * iw / kSplashProgressEnd;
  // A fill narrower than the bar's 11 px height could not have full round ends, so it is not
  // drawn.
  if (f >= 11) {
    Gdiplus::GraphicsPath fill_path;
    AddRoundRect(fill_path, xl, y2, f, 11, 5.5f);
    Gdiplus::LinearGradientBrush fill(Gdiplus::PointF(xl, 0), Gdiplus::PointF(xl + iw, 0),
                                      Color(complete ? kGreen : kBlue),
                                      Color(complete ? kLightGreen : kCyan));
    g.FillPath(&fill, &fill_path);
    if (!complete) {
      // The highlight starts 90 px left of the origin and moves 0.35 px per ms, starting again
      // after f + 180 px. With f = 371.5 the period is 551 px, about 1.6 seconds. The 64-bit
      // product is needed because tick * 35 would overflow 32 bits after about 34 hours of uptime.
      const int period = static_cast<int>(f + 180);
      const REAL p = static_cast<REAL>(static_cast<int64_t>(tick) * 35 / 100 % period) - 90;
      // The clip keeps the highlight inside the rounded fill. It must be reset afterwards, or the
      // text below the bar would be cut away.
      g.SetClip(&fill_path);
      ThreeStopBrushFill(g, p, p + 90, 0x00FFFFFF, 0x82FFFFFF, 0x00FFFFFF,
                         Gdiplus::RectF(p, y2, 90, 11));
      g.ResetClip();
    }
  }

  // Bottom line.
  const wchar_t* state_text = percent < 100 ? (English() ? L"Loading..." : L"Yükleniyor...")
                                            : (English() ? L"Completed" : L"Tamamlandı");
  // The step before the end, 624, gives 97 percent, so 100 appears only at 640 and the wording and
  // the green change in the same frame.
  Text(g, state_text, *r.regular14, complete ? static_cast<Gdiplus::Brush&>(green) : *r.grey_text,
       Gdiplus::RectF(xl, y1, 0.5f * iw, 20));
  wchar_t ready[32];
  std::swprintf(ready, 32, L"SYSTEM_READY: %d%%", percent);
  Text(g, ready, *r.counter, *r.grey_text, Gdiplus::RectF(xl, y1, iw, 20),
       Gdiplus::StringAlignmentFar);
}

// Geometry of the 2 x 2 card grid: left edge, card width, card height and the gap used in both
// directions. X gives the column from k % 2; the painters work out the row from k / 2.
struct FeatureGrid {
  REAL xr, cw, fh, gap;
  REAL X(int k) const { return xr + (k % 2) * (cw + gap); }
};

// Used by both the static and the moving painter, so contents land on their cards. For W = 1500, m
// = 40, s = 1 and ch = 582, xr is 871, the gap 32, each card 278.5 wide and 275 high.
FeatureGrid FeatureGridOf(REAL W, REAL m, REAL s, REAL ch) {
  FeatureGrid f;
  f.xr = m + 0.53f * W + 36 * s;
  f.gap = 32 * s;
  f.cw = (W - f.xr - m - f.gap) / 2;
  f.fh = (ch - f.gap) / 2;
  return f;
}

void PaintFeatureCardsStatic(Gdiplus::Graphics& g, REAL W, REAL m, REAL s, REAL y0, REAL ch) {
  const FeatureGrid f = FeatureGridOf(W, m, s, ch);
  for (int k = 0; k < 4; ++k) {
    const Feature& ft = kFeatures[k];
    GlassCard(g, f.X(k), y0 + (k / 2) * (f.fh + f.gap), f.cw, f.fh, 16, ft.top, ft.bottom, ft.accent);
  }
}

void PaintFeatureCards(Gdiplus::Graphics& g, SplashResources& r, REAL W, REAL m, REAL s, REAL y0,
                       REAL ch, uint16_t progress, DWORD tick) {
  const FeatureGrid f = FeatureGridOf(W, m, s, ch);
  const REAL cw = f.cw;
  const REAL fh = f.fh;
  for (int k = 0; k < 4; ++k) {
    const Feature& ft = kFeatures[k];
    const REAL x = f.X(k);
    const REAL y = y0 + (k / 2) * (fh + f.gap);
    const uint16_t threshold = kSplashStepThresholds[ft.step - 1];
    const float t = SplashStepFade(progress, threshold);
    if (t <= 0.0f) {
      Gdiplus::Pen ring(Color((ft.accent & 0x00FFFFFF) | 0x3C000000), 3.0f);
      g.DrawEllipse(&ring, x + 18, y + 18, 34.0f, 34.0f);
      Gdiplus::Pen arc(Color(ft.accent), 3.0f);
      arc.SetStartCap(Gdiplus::LineCapRound);
      arc.SetEndCap(Gdiplus::LineCapRound);
      // Each card's arc starts a quarter turn after the previous one, so the four spinners do not
      // move in step.
      g.DrawArc(&arc, x + 18, y + 18, 34.0f, 34.0f,
                static_cast<REAL>((k * 90 + tick / 3) % 360), 110.0f);
    } else {
      CheckBadge(g, x + 18, y + 18, 34, ScaleAlpha(ft.accent, t));
    }
    const wchar_t* title = English() ? ft.title_en : ft.title_tr;
    const wchar_t* sub = English() ? ft.sub_en : ft.sub_tr;
    Gdiplus::RectF measured;
    // The subtitle may wrap in a narrow card, so its real height is measured first and used both
    // to centre the text block and to size its box.
    g.MeasureString(sub, -1, r.regular12.get(), Gdiplus::RectF(0, 0, cw - 36, 200), &measured);
    const REAL block = 26 + measured.Height;
    const REAL space_top = y + 60;
    const REAL space = (y + fh - 35) - space_top;
    // Centres title and subtitle between the badge and the bar. When the block is taller than the
    // space, the offset stays 0 so the title does not rise into the badge.
    const REAL ty = space_top + std::max(0.0f, (space - block) / 2);
    Text(g, title, *r.bold15, *r.dark_text, Gdiplus::RectF(x + 18, ty, cw - 36, 24));
    // The same condition that ends the spinner, so the subtitle darkens in the frame where the
    // badge first appears.
    Gdiplus::SolidBrush sub_brush{Color(progress > threshold ? 0xFF556070 : 0x82646E7D)};
    Text(g, sub, *r.regular12, sub_brush, Gdiplus::RectF(x + 18, ty + 26, cw - 36, measured.Height + 4),
         Gdiplus::StringAlignmentNear, Gdiplus::StringAlignmentNear);
    Gdiplus::SolidBrush bar_track{Color(0x2D3C5078)};
    FillRoundRect(g, bar_track, x + 18, y + fh - 25, cw - 36, 7, 3.5f);
    // The bar shows the overall progress, not the card's own step, so all four grow together. With
    // cw = 278.5, progress 16 gives about 6 px and draws nothing, while 32 gives about 12.
    const REAL fill = static_cast<REAL>(progress) / kSplashProgressEnd * (cw - 36);
    if (fill >= 7) {
      Gdiplus::LinearGradientBrush bar(Gdiplus::PointF(x + 18, 0), Gdiplus::PointF(x + 18 + cw - 36, 0),
                                       Color(ft.accent), Color(kCyan));
      FillRoundRect(g, bar, x + 18, y + fh - 25, fill, 7, 3.5f);
    }
  }
}

// Applied to both the static layer and each frame, so that edges and text drawn in the two passes
// line up and look alike.
void SetUpGraphics(Gdiplus::Graphics& g) {
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  g.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
}

struct SplashFrame {
  REAL W, H, s, m, y0, ch;
};

// Derives the whole layout from the client size, and both painting passes use it. At 1500 x 760
// the scale is 1, so m = 40, y0 = 40 + 62 + 36 = 138 and ch = 760 - 138 - 40 = 582.
SplashFrame FrameOf(int width, int height) {
  SplashFrame f;
  f.W = static_cast<REAL>(width);
  f.H = static_cast<REAL>(height);
  f.s = SplashLayoutScale(f.W, f.H);
  f.m = 40 * f.s;
  f.y0 = f.m + 62 + 36 * f.s;
  f.ch = f.H - f.y0 - f.m;
  return f;
}

// The layer under everything that moves, made again only when the client
// size changes: painting it is most of the cost of a frame.
void PrepareStaticLayer(HDC dc, SplashResources& r, int width, int height) {
  if (r.static_layer && r.static_width == width && r.static_height == height) return;
  if (r.static_layer) DeleteObject(r.static_layer);
  // The bitmap is made from the window's DC. A new memory DC holds a monochrome bitmap, and one
  // made compatible with it would be monochrome too.
  r.static_layer = CreateCompatibleBitmap(dc, width, height);
  r.static_width = width;
  r.static_height = height;
  // With no bitmap the layer stays null, so the size test above fails and the next paint tries
  // again.
  if (!r.static_layer) return;
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, r.static_layer);
  {
    // The inner block ends the Graphics object before the bitmap is selected out and its DC
    // deleted; it must not outlive the DC it draws on.
    Gdiplus::Graphics g(mem);
    SetUpGraphics(g);
    const SplashFrame f = FrameOf(width, height);
    PaintBackground(g, f.W, f.H);
    PaintHeaderCard(g, r, f.W, f.m);
    PaintLeftCardStatic(g, r, f.W, f.m, f.y0, f.ch);
    PaintFeatureCardsStatic(g, f.W, f.m, f.s, f.y0, f.ch);
  }
  SelectObject(mem, old);
  DeleteDC(mem);
}

// Builds a frame off screen: copies the static layer, draws the moving parts over it, then copies
// the result to the window in one step so no half-drawn frame is seen.
void PaintSplash(HDC dc, int width, int height) {
  SplashResources* resources = Resources();
  if (!resources) return;
  SplashResources& r = *resources;
  // An empty client area is treated as 1 x 1, so the bitmaps and the gradients are given a
  // positive size.
  width = std::max(width, 1);
  height = std::max(height, 1);
  PrepareStaticLayer(dc, r, width, height);
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
  HGDIOBJ old = SelectObject(mem, bitmap);
  if (r.static_layer) {
    HDC layer = CreateCompatibleDC(dc);
    HGDIOBJ old_layer = SelectObject(layer, r.static_layer);
    BitBlt(mem, 0, 0, width, height, layer, 0, 0, SRCCOPY);
    SelectObject(layer, old_layer);
    DeleteDC(layer);
  }
  {
    Gdiplus::Graphics g(mem);
    SetUpGraphics(g);
    const SplashFrame f = FrameOf(width, height);
    // Progress and tick are read once per frame, so both halves of the window show the same
    // moment.
    const uint16_t progress = g_splash.progress;
    const DWORD tick = GetTickCount();
    PaintLeftCard(g, r, f.W, f.m, f.y0, f.ch, progress, tick);
    PaintFeatureCards(g, r, f.W, f.m, f.s, f.y0, f.ch, progress, tick);
  }
  BitBlt(dc, 0, 0, width, height, mem, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  DeleteObject(bitmap);
  DeleteDC(mem);
}

// BeginPaint and EndPaint run even when PaintSplash draws nothing. Without them the area would
// stay invalid and Windows would keep sending WM_PAINT.
void OnPaint(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT client;
  GetClientRect(window, &client);
  PaintSplash(dc, client.right - client.left, client.bottom - client.top);
  EndPaint(window, &ps);
}

void OnTimer(HWND window, UINT_PTR id) {
  if (id == TIMER_SPLASH_STEP) {
    // Progress stops at 640 after 40 steps, about 1200 ms, which leaves some 300 ms of the
    // finished state before the end timer. Later steps still repaint the window.
    g_splash.progress = AdvanceSplashProgress(g_splash.progress);
    InvalidateRect(window, nullptr, FALSE);
  } else if (id == TIMER_SPLASH_END) {
    // Window timers repeat, so without this the main window would be maximised again every 1500
    // ms. The end does not look at the progress: the splash closes even if some steps came late.
    KillTimer(window, TIMER_SPLASH_END);
    ShowWindow(window, SW_HIDE);
    UpdateWindow(window);
    HWND main = AppWindows().MainWindow;
    if (main) {
      ShowWindow(main, SW_MAXIMIZE);
      UpdateWindow(main);
    }
  }
}

}  // namespace

// A subclass procedure: paint, erase, timer and close messages end here, and the rest go on to the
// window's previous procedure.
LRESULT CALLBACK SplashWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                               UINT_PTR /*subclass_id*/, DWORD_PTR /*reference*/) {
  // Runs for each message but does its work only on the first, so the fonts and logo are loaded
  // before the first paint.
  Resources();
  switch (message) {
    case WM_PAINT:
      OnPaint(window);
      return 0;
    case WM_ERASEBKGND:
      // Reports the background as erased. PaintSplash covers the whole client area, and a separate
      // erase would only cause flicker.
      return 1;
    case WM_TIMER:
      OnTimer(window, static_cast<UINT_PTR>(wparam));
      return 0;
    case WM_CLOSE:
      // The splash's timers show the main window; a splash closed from its
      // caption would take them along and leave the program invisible.
      return 0;
    default:
      return DefSubclassProc(window, message, wparam, lparam);
  }
}

uint16_t GetSplashProgress() { return g_splash.progress; }

// Must run while GDI+ is still up, because deleting the brushes, fonts and logo calls into it. The
// released flag keeps later window messages from building them again; a second call does nothing
// more.
void ReleaseSplashResources() {
  delete g_splash.resources;
  g_splash.resources = nullptr;
  g_splash.released = true;
}
