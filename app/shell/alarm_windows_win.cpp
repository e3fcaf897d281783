// The alarm windows. The overlay is the large animated card for the two
// situations in which nothing on the main window can be trusted (link lost,
// emergency stop); the popup names the source of a fault that stopped the
// program and offers Close. Both paint everything themselves into a back
// buffer with GDI+, read the cause at every paint, and answer hit tests as
// client areas (a STATIC window is transparent to the mouse, so a click
// would otherwise fall through to whatever lies below, START or a jog key).
// A close request hides them, so the next alarm can still be shown.
// GUI thread only.
#include "alarm_windows_win.h"

#include <objidl.h>

#include <commctrl.h>
#include <gdiplus.h>
#include <windowsx.h>

#include <algorithm>

#include "card_calls.h"
#include "draw_kit_win.h"
#include "fonts_win.h"
#include "machine_state.h"
#include "ui_texts.h"

namespace {

using Gdiplus::ARGB;
using Gdiplus::Color;
using Gdiplus::PointF;
using Gdiplus::RectF;
using Gdiplus::REAL;

// Drives two subclassed windows from one global state each. HandleCommon sees a message first, and
// what it leaves goes to the window's own procedure and then down the subclass chain. Showing the
// overlay resets its counters and starts a timer; ticks advance the animation and request a
// repaint, and hiding stops it. The popup has no timer: its paint records where the Close button
// landed, and the mouse handlers test against that rectangle, so they depend on the last paint.
// Both paints fetch the cause themselves, so a changed cause shows at the next repaint.
struct OverlayState {
  int32_t AlarmTick = 0;      // TIMER_ALARM_BLINK ticks since the overlay was shown
  bool AlarmBlinkOn = false;  // toggled every 5 ticks (500 ms)
  OffscreenCache back_buffer;
};
// One state for the process, so only one overlay window can use this procedure at a time.
OverlayState g_overlay;

struct PopupState {
  bool CloseButtonHover = false;
  bool CloseButtonPressed = false;
  // True while a leave notification is on order. Windows delivers it once per request, so
  // WM_MOUSELEAVE clears the flag and the next move orders again.
  bool PopupMouseTracked = false;
  RectF CloseButtonRect;  // client px, set by each paint
  OffscreenCache back_buffer;
};
// The button rectangle starts empty, so a click before the first paint hits nothing.
PopupState g_popup;

constexpr ARGB kWhite = 0xFFFFFFFF;
constexpr ARGB kAmber = 0xFFFFC800;
constexpr ARGB kRed = 0xFFE62323;
constexpr ARGB kGrey = 0xFFB9B9BE;
constexpr ARGB kShadow = 0x8C000000;
constexpr ARGB kDark = 0xFF141416;
constexpr ARGB kPopupGrey = 0xFFC3C3C8;
constexpr ARGB kPopupShadow = 0x78000000;
constexpr ARGB kPopupDark = 0xFF1E1E22;
constexpr ARGB kFaultRed = 0xFFE62D2D;
constexpr ARGB kFaultAmber = 0xFFFFAA00;

// Replaces any alpha already in the colour; alpha must stay within 0..255. 0xE61414 with 150
// becomes 0x96E61414.
ARGB WithAlpha(ARGB colour, uint32_t alpha) { return (colour & 0x00FFFFFFu) | (alpha << 24); }

void FillRoundRect(Gdiplus::Graphics& g, const RectF& r, REAL radius, ARGB fill) {
  Gdiplus::GraphicsPath path;
  AddClampedRoundRectToPath(path, r, radius);
  // The braces matter: with round brackets this line would declare a function instead of a brush.
  Gdiplus::SolidBrush brush{Color(fill)};
  g.FillPath(&brush, &path);
}

void OutlineRoundRect(Gdiplus::Graphics& g, const RectF& r, REAL radius, ARGB colour, REAL width) {
  Gdiplus::GraphicsPath path;
  AddClampedRoundRectToPath(path, r, radius);
  // The stroke is centred on the outline, so half of its width falls outside r.
  Gdiplus::Pen pen(Color(colour), width);
  g.DrawPath(&pen, &path);
}

// A text centred in a box of the logical width minus 40 and 200 high whose top is y.
void DrawTextCentered(Gdiplus::Graphics& g, const wchar_t* text, const Gdiplus::Font& font, ARGB colour, REAL cx,
                      REAL y, REAL logical_width) {
  // Text too long for the box wraps to further lines below y, as no flag forbids it here.
  const REAL box_w = logical_width - 40;
  Gdiplus::StringFormat format;
  format.SetAlignment(Gdiplus::StringAlignmentCenter);
  format.SetLineAlignment(Gdiplus::StringAlignmentNear);
  Gdiplus::SolidBrush brush{Color(colour)};
  g.DrawString(text, -1, &font, RectF(cx - box_w / 2, y, box_w, 200), &format, &brush);
}

// One line, vertically centred, cut with an ellipsis.
void DrawLineIn(Gdiplus::Graphics& g, const wchar_t* text, const Gdiplus::Font& font, ARGB colour, const RectF& box,
                bool centred = false) {
  Gdiplus::StringFormat format;
  format.SetAlignment(centred ? Gdiplus::StringAlignmentCenter : Gdiplus::StringAlignmentNear);
  format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
  // Without this flag the text would wrap instead of being cut at the end of its one line.
  format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
  format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
  Gdiplus::SolidBrush brush{Color(colour)};
  g.DrawString(text, -1, &font, box, &format, &brush);
}

// The result is in the units of the current transform and includes the small side margin GDI+ adds
// to measured text.
REAL TextWidth(Gdiplus::Graphics& g, const wchar_t* text, const Gdiplus::Font& font) {
  RectF box;
  g.MeasureString(text, -1, &font, PointF(0, 0), &box);
  return box.Width;
}

// A dark band with amber stripes slanted at 45 degrees, 16 wide every 32,
// shifted by offset so that successive ticks scroll it.
void FillHazardStripes(Gdiplus::Graphics& g, REAL top, REAL height, REAL width, int32_t offset) {
  // Saved so that the clip set next does not also cut off what the caller draws later.
  const Gdiplus::GraphicsState saved = g.Save();
  g.SetClip(RectF(0, top, width, height));
  Gdiplus::SolidBrush dark{Color(kDark)};
  g.FillRectangle(&dark, RectF(0, top, width, height));
  Gdiplus::SolidBrush amber{Color(kAmber)};
  const REAL bottom = top + height;
  // In C++ the remainder keeps the sign of the offset, so 32 is added to bring it into 0..31: an
  // offset of -4 gives 28.
  const int32_t phase = ((offset % 32) + 32) % 32;
  // Starting up to 64 left of the edge and running 32 past the right one leaves no bare gap at any
  // phase.
  for (REAL x = static_cast<REAL>(phase - 64); x < width + 32; x += 32) {
    // The shift between bottom and top is fixed at 16, so the slant is 45 degrees only for a band
    // 16 high, as both callers pass.
    const PointF stripe[4] = {{x, bottom}, {x + 16, top}, {x + 32, top}, {x + 16, bottom}};
    g.FillPolygon(&amber, stripe, 4);
  }
  g.Restore(saved);
}

void DrawWarningTriangle(Gdiplus::Graphics& g, REAL cx, REAL top, REAL size, bool blink_on) {
  const ARGB colour = blink_on ? kAmber : 0xFFDCAA00;
  // 0.577 is about 1 / sqrt(3), which makes the sides equal: size 84 gives a half base of about
  // 48.5.
  const PointF corners[3] = {{cx, top}, {cx - 0.577f * size, top + size}, {cx + 0.577f * size, top + size}};
  Gdiplus::SolidBrush fill{Color(colour)};
  g.FillPolygon(&fill, corners, 3);
  // The thick pen with round joins softens the corners and extends the triangle by 0.045 of its
  // size on all sides.
  Gdiplus::Pen pen(Color(colour), 0.09f * size);
  pen.SetLineJoin(Gdiplus::LineJoinRound);
  g.DrawPolygon(&pen, corners, 3);
  const REAL bar_w = 0.11f * size;
  FillRoundRect(g, RectF(cx - bar_w / 2, top + 0.30f * size, bar_w, 0.38f * size), bar_w / 2, kDark);
  const REAL dot = 0.13f * size;
  Gdiplus::SolidBrush dark{Color(kDark)};
  g.FillEllipse(&dark, cx - dot / 2, top + 0.74f * size, dot, dot);
}

// The background, glow and stripes are laid out in client pixels and must come before the
// transform. The rest uses a logical column 496 high that is scaled and centred as a whole, so a
// new row has to fit into that height.
void PaintOverlay(HDC dc, int32_t w, int32_t h) {
  Gdiplus::Graphics g(dc);
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
  const REAL fw = static_cast<REAL>(w);
  const REAL fh = static_cast<REAL>(h);
  const bool blink = g_overlay.AlarmBlinkOn;
  const int32_t tick = g_overlay.AlarmTick;

  // The extra pixel keeps the two end points apart at zero height, which a gradient brush does not
  // accept, and keeps the gradient from starting over on the last row.
  Gdiplus::LinearGradientBrush background(PointF(0, 0), PointF(0, fh + 1), Color(0xFF2D0808), Color(0xFF0C0C0E));
  g.FillRectangle(&background, RectF(0, 0, fw, fh));
  const uint32_t glow_alpha = blink ? 150 : 50;
  Gdiplus::LinearGradientBrush glow(PointF(0, 0), PointF(0, fh / 2 + 1), Color(WithAlpha(0xE61414, glow_alpha)),
                                    Color(WithAlpha(0xE61414, 0)));
  g.FillRectangle(&glow, RectF(0, 0, fw, fh / 2));
  // Four pixels per tick make the 32 pixel pattern repeat after 8 ticks. The bottom band gets the
  // negated offset and so runs the other way.
  FillHazardStripes(g, 0, 16, fw, tick * 4);
  FillHazardStripes(g, fh - 16, 16, fw, -tick * 4);

  // Read once per paint so that the cause line and the hint below cannot disagree.
  const OverlayCause cause = CurrentOverlayCause();
  const REAL s = AlarmOverlayScale(w, h);
  // The translation is set before the scale, so it stays in pixels. At a height of 720 and scale 1
  // it is (672 - 496) / 2 + 24 = 112; when the height sets the scale, 24 pixels remain above and
  // below, which clears the stripes.
  g.TranslateTransform(0, ((fh - 48) - 496 * s) / 2 + 24);
  g.ScaleTransform(s, s);
  // The client width in logical units, so W / 2 is still the middle of the window after scaling.
  const REAL W = fw / s;
  const REAL cx = W / 2;

  auto title = MakeFont(L"Segoe UI", 68, Gdiplus::FontStyleBold);
  auto subtitle = MakeFont(L"Segoe UI", 26, Gdiplus::FontStyleBold);
  auto body = MakeFont(L"Segoe UI", 20);
  auto mark = MakeFont(L"Segoe UI", 42, Gdiplus::FontStyleBold);
  auto hint = MakeFont(L"Segoe UI", 22, Gdiplus::FontStyleBold);

  DrawWarningTriangle(g, cx, 0, 84, blink);
  // The shadow is drawn first, 3 units right and down, so the white title covers it.
  DrawTextCentered(g, L"ALARM", *title, kShadow, cx + 3, 99, W);
  DrawTextCentered(g, L"ALARM", *title, kWhite, cx, 96, W);
  DrawTextCentered(g, UiPick(L"SİSTEM DURDURULDU", L"SYSTEM STOPPED"), *subtitle, kAmber, cx, 186, W);

  // At most 660 wide, with at least 40 free at either side: a logical width of 720 gives 640.
  const REAL cw = std::min<REAL>(660, W - 80);
  const REAL x0 = cx - cw / 2;
  FillRoundRect(g, RectF(x0, 242, cw, 62), 12, 0x1EFFFFFF);
  OutlineRoundRect(g, RectF(x0, 242, cw, 62), 12, 0x96E62828, 1.5f);
  FillRoundRect(g, RectF(x0 + 8, 252, 5, 42), 2.5f, kRed);
  Gdiplus::SolidBrush dot{Color(blink ? kRed : 0xFFFF6E6E)};
  g.FillEllipse(&dot, x0 + 28, 268.0f, 10.0f, 10.0f);
  DrawLineIn(g, OverlayCauseText(cause), *body, kWhite, RectF(x0 + 50, 252, cw - 66, 42));

  Gdiplus::Pen ring(Color(0x37FFFFFF), 8);
  g.DrawEllipse(&ring, cx - 44, 334.0f, 88.0f, 88.0f);
  Gdiplus::Pen arc(Color(blink ? kAmber : kWhite), 8);
  arc.SetStartCap(Gdiplus::LineCapRound);
  arc.SetEndCap(Gdiplus::LineCapRound);
  // Turns 18 degrees per tick, a full circle in 20 ticks or about 2 seconds. The -90 puts the
  // start at twelve o'clock, since GDI+ measures from three o'clock, clockwise.
  g.DrawArc(&arc, cx - 44, 334.0f, 88.0f, 88.0f, static_cast<REAL>((tick * 18) % 360 - 90), 100.0f);
  DrawLineIn(g, L"!", *mark, kWhite, RectF(cx - 48, 330, 96, 96), true);

  const wchar_t* hint_text =
      cause == OverlayCause::LinkLost
          ? UiPick(L"Kart bekleniyor... Bağlantı gelince otomatik devam edilecek",
                   L"Waiting for card... Will continue automatically when connected")
          : UiPick(L"Acil Stop bırakılınca alarm kapanacak", L"The alarm will close when the E-Stop is released");
  DrawTextCentered(g, hint_text, *hint, blink ? kAmber : kWhite, cx, 436, W);
  DrawTextCentered(g,
                   UiPick(L"Lütfen fiziksel bağlantıları ve Acil Stop butonunu kontrol edin.",
                          L"Please check the physical connections and the Emergency Stop button."),
                   *body, kGrey, cx, 474, W);
}

// Lays out a block 214 high in logical units and centres it through left and top rather than
// through a translation. That is why the button rectangle needs only the scale to return to client
// pixels.
void PaintPopup(HDC dc, int32_t w, int32_t h) {
  Gdiplus::Graphics g(dc);
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
  const REAL fw = static_cast<REAL>(w);
  const REAL fh = static_cast<REAL>(h);
  Gdiplus::LinearGradientBrush background(PointF(0, 0), PointF(fw + 1, fh + 1), Color(0xFF26262A),
                                          Color(0xFF6E0C0C));
  g.FillRectangle(&background, RectF(0, 0, fw, fh));

  const AlarmSourceCause cause = CurrentAlarmSource();
  // The layout fits 440 by 246 at scale 1. A window of 880 by 492 would give 2 and is held at 1.6,
  // which makes it 550 logical units wide and the card 518.
  const REAL s = std::clamp(std::min(fw / 440, fh / 246), 0.4f, 1.6f);
  const REAL cw = std::min<REAL>(600, fw / s - 32);
  const REAL left = (fw / s - cw) / 2;
  const REAL top = (fh / s - 214) / 2;
  g.ScaleTransform(s, s);

  Gdiplus::GraphicsPath glow_path;
  glow_path.AddEllipse(RectF(left - 112, top - 108, 280, 280));
  Gdiplus::PathGradientBrush glow(&glow_path);
  glow.SetCenterColor(Color(WithAlpha(cause.accent, 70)));
  // The rim keeps the colour of the centre with alpha 0, so the glow fades out without a visible
  // edge.
  Color rim(WithAlpha(cause.accent, 0));
  // SetSurroundColors also writes the count back, so it needs a variable.
  INT rim_count = 1;
  glow.SetSurroundColors(&rim, &rim_count);
  g.FillPath(&glow, &glow_path);

  Gdiplus::SolidBrush halo{Color(WithAlpha(cause.accent, 60))};
  g.FillEllipse(&halo, left + 4, top + 4, 68.0f, 68.0f);
  Gdiplus::SolidBrush accent{Color(cause.accent)};
  g.FillEllipse(&accent, left + 10, top + 10, 56.0f, 56.0f);
  FillRoundRect(g, RectF(left + 38 - 3.5f, top + 22, 7, 21), 3.5f, kWhite);
  Gdiplus::SolidBrush white{Color(kWhite)};
  g.FillEllipse(&white, left + 34, top + 47, 8.0f, 8.0f);

  auto title = MakeFont(L"Segoe UI", 30, Gdiplus::FontStyleBold);
  auto text = MakeFont(L"Segoe UI", 20);
  Gdiplus::SolidBrush shadow{Color(kPopupShadow)};
  g.DrawString(L"ALARM.!", -1, title.get(), PointF(left + 84, top + 2), &shadow);
  g.DrawString(L"ALARM.!", -1, title.get(), PointF(left + 82, top), &white);
  Gdiplus::SolidBrush grey{Color(kPopupGrey)};
  g.DrawString(UiPick(L"Makine durduruldu", L"Machine stopped"), -1, text.get(), PointF(left + 82, top + 40), &grey);

  const RectF card(left, top + 82, cw, 76);
  FillRoundRect(g, card, 12, 0x1EFFFFFF);
  OutlineRoundRect(g, card, 12, 0x3CFFFFFF, 1);
  FillRoundRect(g, RectF(left + 8, top + 94, 5, 52), 2.5f, cause.accent);
  // The pill grows with its tag, and the message starts behind it and takes what is left of the
  // card. A tag measuring 40 gives a pill of 58 and leaves the message cw - 114; a longer text
  // ends in an ellipsis.
  const REAL tag_w = TextWidth(g, cause.tag, *text) + 18;
  const RectF pill(left + 26, top + 107, tag_w, 26);
  FillRoundRect(g, pill, 13, WithAlpha(cause.accent, 55));
  OutlineRoundRect(g, pill, 13, cause.accent, 1.2f);
  DrawLineIn(g, cause.tag, *text, kWhite, pill, true);
  const REAL message_x = pill.X + pill.Width + 14;
  DrawLineIn(g, cause.message, *text, kWhite, RectF(message_x, card.Y, card.X + cw - 16 - message_x, card.Height));

  const bool hover = g_popup.CloseButtonHover;
  const bool pressed = g_popup.CloseButtonPressed;
  // A pressed button sinks by 1.5 units, and the rectangle saved at the end moves with it.
  const RectF button(left + (cw - 150) / 2, top + 174 + (pressed ? 1.5f : 0.0f), 150, 40);
  // Pressed is tested before hover because both are usually set during a click.
  if (pressed) {
    FillRoundRect(g, button, 20, 0xFFD7D7DC);
    OutlineRoundRect(g, button, 20, 0xFFD7D7DC, 1.2f);
  } else if (hover) {
    FillRoundRect(g, RectF(button.X, button.Y + 3, button.Width, button.Height), 20, 0x3C000000);
    FillRoundRect(g, button, 20, kWhite);
    OutlineRoundRect(g, button, 20, kWhite, 1.2f);
  } else {
    FillRoundRect(g, button, 20, 0x23FFFFFF);
    OutlineRoundRect(g, button, 20, 0x6EFFFFFF, 1.2f);
  }
  const ARGB ink = hover || pressed ? kPopupDark : kWhite;
  const wchar_t* label = UiPick(L"Kapat", L"Close");
  const REAL label_w = TextWidth(g, label, *text);
  // The cross, a gap of 8 and the label are centred as one group, so the label may change length
  // with the language.
  const REAL pair_w = 10 + 8 + label_w;
  const REAL cross_x = button.X + (button.Width - pair_w) / 2;
  const REAL cross_y = button.Y + (button.Height - 10) / 2;
  Gdiplus::Pen cross(Color(ink), 2.2f);
  cross.SetStartCap(Gdiplus::LineCapRound);
  cross.SetEndCap(Gdiplus::LineCapRound);
  g.DrawLine(&cross, cross_x, cross_y, cross_x + 10, cross_y + 10);
  g.DrawLine(&cross, cross_x + 10, cross_y, cross_x, cross_y + 10);
  // The 4 extra units keep rounding from cutting a label that just fits.
  DrawLineIn(g, label, *text, ink, RectF(cross_x + 18, button.Y, label_w + 4, button.Height));
  // Mouse messages come in client pixels, so the logical rectangle is scaled back. Moving the
  // button or adding a translation above means changing this line too.
  g_popup.CloseButtonRect = RectF(button.X * s, button.Y * s, button.Width * s, button.Height * s);
}

// The coordinates are taken as signed values, because with the mouse captured they can be
// negative, left of or above the window.
bool InCloseButton(LPARAM lparam) {
  return g_popup.CloseButtonRect.Contains(static_cast<REAL>(GET_X_LPARAM(lparam)),
                                          static_cast<REAL>(GET_Y_LPARAM(lparam))) != FALSE;
}

// No background erase is requested, as the paint covers the whole client area. The call only marks
// the window; painting happens later.
void Repaint(HWND window) { InvalidateRect(window, nullptr, FALSE); }

// What both windows answer alike.
bool HandleCommon(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  switch (message) {
    // Asks the default window procedure directly, because passing the message down the chain would
    // reach the STATIC class and its transparent answer.
    case WM_NCHITTEST:
      *result = DefWindowProcW(window, message, wparam, lparam);
      return true;
    // Stops here, since the default handling would destroy the window. For the overlay, hiding
    // also ends the timer through WM_SHOWWINDOW.
    case WM_CLOSE:
      ShowWindow(window, SW_HIDE);
      *result = 0;
      return true;
    // A nonzero answer tells Windows the background is done, which avoids a flash before the
    // buffer is copied.
    case WM_ERASEBKGND:
      *result = 1;
      return true;
    default:
      return false;
  }
}

void OnOverlayShow(HWND window, bool shown) {
  if (shown) {
    // Starting from zero gives the same animation at each showing; the first blink comes with tick
    // 5, after half a second.
    g_overlay.AlarmBlinkOn = false;
    g_overlay.AlarmTick = 0;
    SetTimer(window, TIMER_ALARM_BLINK, 100, nullptr);
  } else {
    KillTimer(window, TIMER_ALARM_BLINK);
  }
}

void OnOverlayTimer(HWND window) {
  ++g_overlay.AlarmTick;
  if (g_overlay.AlarmTick % 5 == 0) g_overlay.AlarmBlinkOn = !g_overlay.AlarmBlinkOn;
  Repaint(window);
}

void OnPopupMouseMove(HWND window, LPARAM lparam) {
  if (!g_popup.PopupMouseTracked) {
    // Without this request Windows sends no WM_MOUSELEAVE, and the button would stay lit after the
    // mouse has left the window.
    TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, window, 0};
    g_popup.PopupMouseTracked = TrackMouseEvent(&tme) != FALSE;
  }
  const bool hover = InCloseButton(lparam);
  // Repaints only when the hover state changes, not on each mouse move.
  if (hover != g_popup.CloseButtonHover) {
    g_popup.CloseButtonHover = hover;
    Repaint(window);
  }
}

// A click counts when it is released on the button; dragging off before letting go cancels it.
// Repaint only queues the paint, so the test still uses the rectangle that was on screen.
void OnPopupButtonUp(HWND window, LPARAM lparam) {
  g_popup.CloseButtonPressed = false;
  // The capture taken at button down must be given back, or other windows of the thread would go
  // on missing their mouse input.
  ReleaseCapture();
  Repaint(window);
  if (InCloseButton(lparam)) {
    g_popup.CloseButtonHover = false;
    ShowWindow(window, SW_HIDE);
  }
}

void OnPopupMouseLeave(HWND window) {
  g_popup.PopupMouseTracked = false;
  // Both flags are dropped together, so a press that ends in a leave no longer closes the popup on
  // the later release.
  if (g_popup.CloseButtonHover || g_popup.CloseButtonPressed) {
    g_popup.CloseButtonHover = false;
    g_popup.CloseButtonPressed = false;
    Repaint(window);
  }
}

}  // namespace

// The link is checked first, so a lost link or a running monitor is reported without reading the
// input at all.
OverlayCause CurrentOverlayCause() {
  const CardLinkStateRecord& link = CardLinkState();
  if (link.MonitorRunning || !link.Connected) return OverlayCause::LinkLost;
  // INPUT_X may be unset and is tested before the call; a reading of 0 counts as the stop being
  // pressed.
  if (Card().INPUT_X && Card().INPUT_X(0, 10) == 0) return OverlayCause::EStop;
  return OverlayCause::Unknown;
}

const wchar_t* OverlayCauseText(OverlayCause cause) {
  switch (cause) {
    case OverlayCause::LinkLost:
      return UiPick(L"Ethernet bağlantısı koptu / kart erişim dışı", L"Ethernet connection lost / card unreachable");
    case OverlayCause::EStop:
      return UiPick(L"Acil Stop (E-STOP) butonuna basıldı", L"Emergency Stop (E-STOP) button pressed");
    default:
      return UiPick(L"Bilinmeyen sebep – sistem güvenli duruma alındı",
                    L"Unknown cause – system put into safe state");
  }
}

// Fits a layout of 720 by 496 below a reserve of 48 pixels, without enlarging it. 360 by 600 gives
// min(0.5, 1.11) = 0.5; a height under 48 makes the quotient negative and ends at 0.3.
float AlarmOverlayScale(int32_t w, int32_t h) {
  const float s = std::min(static_cast<float>(w) / 720.0f, static_cast<float>(h - 48) / 496.0f);
  return std::clamp(s, 0.3f, 1.0f);
}

// The order is the priority: with several flags set, the first match is shown and the others stay
// unmentioned. Faults are red and limit conditions amber. The texts are picked at each call, so
// they follow the current language.
AlarmSourceCause CurrentAlarmSource() {
  const AlarmFlagsRecord& a = AlarmFlags();
  if (a.SpindleFault) return {L"X11", UiPick(L"Spindle arızası algılandı", L"Spindle fault detected"), kFaultRed};
  if (a.ServoFault) return {L"X7", UiPick(L"Servo arızası algılandı", L"Servo fault detected"), kFaultRed};
  if (a.LimitAlarm) return {L"HOME", UiPick(L"Home sensörü algılandı", L"Home sensor triggered"), kFaultAmber};
  if (a.ToolOutsideTable) {
    return {UiPick(L"TABLA", L"TABLE"), UiPick(L"Takım tabla sınırları dışında", L"Tool is outside the table limits"),
            kFaultAmber};
  }
  if (a.ProgramOutsideTravel) {
    return {UiPick(L"G-KOD", L"G-CODE"),
            UiPick(L"G kodu tabla sınırları dışında", L"G-code is outside the table limits"), kFaultAmber};
  }
  return {L"ALARM", UiPick(L"Alarm kaynağı belirlenemedi", L"Alarm source could not be determined"), kFaultRed};
}

// The tick keeps its last value while the overlay is hidden and goes back to 0 at the next
// showing.
int32_t AlarmOverlayTick() { return g_overlay.AlarmTick; }
bool AlarmOverlayBlinkOn() { return g_overlay.AlarmBlinkOn; }

LRESULT CALLBACK AlarmOverlayWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
  LRESULT result = 0;
  if (HandleCommon(window, message, wparam, lparam, &result)) return result;
  switch (message) {
    case WM_SHOWWINDOW:
      // The message still goes down the chain afterwards, so the default handling of showing and
      // hiding is kept.
      OnOverlayShow(window, wparam != FALSE);
      break;
    case WM_TIMER:
      // Timers with other ids are passed on to the rest of the chain.
      if (wparam == TIMER_ALARM_BLINK) {
        OnOverlayTimer(window);
        return 0;
      }
      break;
    case WM_PAINT:
      PaintWithBackBuffer(window, g_overlay.back_buffer, PaintOverlay);
      return 0;
    case WM_DESTROY:
      // The window may be destroyed while still visible, in which case no hide has stopped the
      // timer.
      KillTimer(window, TIMER_ALARM_BLINK);
      // The procedure and the id 0 together identify the subclass, so the id must equal the one
      // used to install it.
      RemoveWindowSubclass(window, AlarmOverlayWndProc, 0);
      break;
    default:
      break;
  }
  return DefSubclassProc(window, message, wparam, lparam);
}

LRESULT CALLBACK AlarmSourceWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
  LRESULT result = 0;
  if (HandleCommon(window, message, wparam, lparam, &result)) return result;
  switch (message) {
    case WM_PAINT:
      PaintWithBackBuffer(window, g_popup.back_buffer, PaintPopup);
      return 0;
    case WM_SHOWWINDOW:
      // Cleared on hiding as well as on showing, so the popup does not reappear with a lit or
      // pressed button.
      g_popup.CloseButtonHover = false;
      g_popup.CloseButtonPressed = false;
      break;
    case WM_SIZE:
      // Scale and positions depend on the client size, so the whole area is repainted, not just
      // the newly exposed part.
      Repaint(window);
      break;
    case WM_MOUSEMOVE:
      OnPopupMouseMove(window, lparam);
      return 0;
    case WM_LBUTTONDOWN:
      if (InCloseButton(lparam)) {
        g_popup.CloseButtonPressed = true;
        // With the capture the release arrives here even outside the window, so the pressed state
        // cannot get stuck.
        SetCapture(window);
        Repaint(window);
      }
      return 0;
    case WM_LBUTTONUP:
      // A release whose press began elsewhere is ignored.
      if (g_popup.CloseButtonPressed) OnPopupButtonUp(window, lparam);
      return 0;
    case WM_MOUSELEAVE:
      OnPopupMouseLeave(window);
      return 0;
    case WM_SETCURSOR:
      if (g_popup.CloseButtonHover) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        // TRUE ends the cursor handling; otherwise the default processing would put the arrow
        // back.
        return TRUE;
      }
      break;
    case WM_KEYDOWN:
      // Enter and Escape do the same as the Close button, as long as the popup has the keyboard
      // focus.
      if (wparam == VK_RETURN || wparam == VK_ESCAPE) {
        ShowWindow(window, SW_HIDE);
        return 0;
      }
      break;
    case WM_DESTROY:
      RemoveWindowSubclass(window, AlarmSourceWndProc, 0);
      break;
    default:
      break;
  }
  return DefSubclassProc(window, message, wparam, lparam);
}
