// The main panel: the 3D preview behind translucent cards, the position
// readout with its zero, badge and tool buttons, the event log, START/PAUSE
// and STOP, the simulation controls, the fit button, the cube, the
// confirmation card and the extents box. The geometry and decisions are in
// main_panel_layout, main_panel_actions and preview_interaction; this file
// paints and dispatches messages. It never invalidates itself for state
// changes: it raises MainPanelRepaintState and the supervisor tick repaints.
// GUI thread only.
#include "panel_procs_win.h"

#include <commctrl.h>
#include <windowsx.h>

#include <memory>

#include "button_painters_win.h"
#include "caption_fit_win.h"
#include "draw_kit_win.h"
#include "event_log.h"
#include "fonts_win.h"
#include "kept_pieces_win.h"
#include "machine_operations.h"
#include "main_panel_actions.h"
#include "main_panel_layout.h"
#include "panel_operations_win.h"
#include "panel_services.h"
#include "raster_bitmap_win.h"
#include "program_listing.h"
#include "preview_interaction.h"
#include "settings_window_win.h"
#include "supervisor_tick.h"
#include "theme_win.h"
#include "tool_change_scenario.h"
#include "ui_texts.h"
#include "window_tree_win.h"

using namespace Gdiplus;

namespace {

// The back buffer is a DIB section, so the toolpath view draws its lines
// straight onto its pixels.
RasterBitmap g_back_buffer;
// Holds the preview's pixels under the readout rectangle as they were before any card was drawn.
// The cards are translucent, so a readout-only paint must put these pixels back first, or the new
// card would be blended over the old one.
OffscreenCache g_dro_cache;
// Cleared when the panel's size changes and set again by a full paint whose copy succeeds; while
// it is false the next paint is a full one.
bool g_dro_cache_valid = false;
// The back buffer's pixels during a paint (the readout's part of them in a
// readout-only paint), where the rounded cards are filled: GDI+ under Wine
// costs every pixel of a large fill several times over.
struct CardRaster {
  // True only inside OnPaint, while a GDI+ surface over the back buffer exists. FillRound then
  // writes the pixels itself instead of asking GDI+.
  bool on = false;
  RasterCanvas canvas;
  // Where the canvas's top left corner lies in panel coordinates. It is zero for a full paint;
  // FillRound subtracts it from the coordinates it is given.
  int32_t originX = 0, originY = 0;
};
CardRaster g_card_raster;
bool g_hooks_installed = false;
MainPanelPaintParts g_parts;

// Indexed by readout row: X, Y, Z.
const ARGB kAxisColour[3] = {0xFFEB3C3C, 0xFF28C850, 0xFF328CF0};

RectF RF(float x, float y, float w, float h) { return RectF(x, y, w, h); }

struct Fonts {
  std::unique_ptr<Font> small, button, digits, detail;
  explicit Fonts(float s) {
    // Sizes are cut to whole points and kept above a floor. At scale 1.25 the small font is 10
    // points; at 0.5 the digits would be 13 and are raised to 14.
    auto pt = [&](float size, int minimum) { return static_cast<REAL>(std::max(static_cast<int>(size * s), minimum)); };
    small = MakeFont(L"Segoe UI", pt(8, 8), FontStyleBold, UnitPoint);
    button = MakeFont(L"Segoe UI", pt(12, 9), FontStyleBold, UnitPoint);
    digits = MakeFont(L"Segoe UI", pt(26, 14), FontStyleBold, UnitPoint);
    detail = MakeFont(L"Segoe UI", pt(9, 7), FontStyleRegular, UnitPoint);
  }
};

// What one paint hands to its helpers. g and buttons.g must name the same Graphics, which is why
// Piece swaps both together; fonts is null until OnPaint has built them.
struct Paint {
  Graphics* g;
  float s;
  bool light;
  Fonts* fonts;
  StringFormat centred, nearF, farF;
  ButtonPaint buttons;
  PiecePaint pieces;  // where kept pieces go
};

// The inputs every piece of the panel is drawn from.
PieceKey KeyOf(const Paint& p, const char* what) {
  // Callers add whatever else changes the picture. An input left out of the key would let an
  // outdated picture be reused after that input changed.
  PieceKey key(what);
  key.Add(p.s).Add(p.light);
  return key;
}

// A piece drawn with the paint's painters pointed at the piece's Graphics.
void Piece(Paint& p, const PieceKey& key, const PanelRect& room, const std::function<void(Paint&)>& draw) {
  DrawKeptPiece(p.pieces, key, room, [&](Graphics& pg) {
    // Only p.g and p.buttons.g are redirected, while p.pieces still points at the panel. The draw
    // callbacks therefore use q.g or q.buttons and none of them calls Text or Piece. Both pointers
    // must be put back, because the rest of the paint goes on with the same Paint.
    Graphics* const own = p.g;
    p.g = &pg;
    p.buttons.g = &pg;
    draw(p);
    p.g = own;
    p.buttons.g = own;
    return CaptionBox{};
  });
}

PanelRect Around(const PanelRect& r, int32_t by) {
  return PanelRect{r.left - by, r.top - by, r.right + by, r.bottom + by};
}

// Captions go through the drawing kit's fitting; the format only says
// where the caption stands in its box.
CaptionAlign HorizontalOf(const StringFormat* fmt) {
  // A missing format means left aligned. The format's vertical alignment is not read: Text centres
  // captions vertically whatever it says.
  if (!fmt) return CaptionAlign::Near;
  switch (fmt->GetAlignment()) {
    case StringAlignmentCenter:
      return CaptionAlign::Centre;
    case StringAlignmentFar:
      return CaptionAlign::Far;
    default:
      return CaptionAlign::Near;
  }
}
// Returns the box the caption took up, so that a caller can fit another caption beside it, as the
// event log's title line does.
CaptionBox Text(Paint& p, const std::wstring& t, const Font& f, ARGB c, const RectF& r, const StringFormat* fmt) {
  return DrawKeptCaption(p.pieces, t, f, c, r, HorizontalOf(fmt), CaptionAlign::Centre);
}

// The painters of the buttons, each button a kept piece; the glow and the
// shadow reach a few pixels past the button.
void ActionButton(Paint& p, bool hovered, bool pressed, ARGB top, ARGB bottom, const std::wstring& caption, int glyph,
                  const PanelRect& r) {
  PieceKey key = KeyOf(p, "action button");
  key.Add(hovered).Add(pressed).Add(top).Add(bottom).Add(caption).Add(glyph);
  // The margin grows with the scale: at 1.5 it is 9 + 6 = 15 pixels on each side. A glow or shadow
  // drawn wider needs a larger room here.
  Piece(p, key, Around(r, static_cast<int32_t>(6 * p.s) + 6), [&](Paint& q) {
    DrawActionButton(q.buttons, hovered, pressed, top, bottom, caption, glyph, r);
  });
}

void ToggleButton(Paint& p, bool hovered, bool pressed, ARGB colour, const std::wstring& caption, const PanelRect& r) {
  PieceKey key = KeyOf(p, "toggle button");
  key.Add(hovered).Add(pressed).Add(colour).Add(caption);
  Piece(p, key, Around(r, 4), [&](Paint& q) { DrawToggleButton(q.buttons, hovered, pressed, colour, caption, r); });
}

void SegmentButton(Paint& p, bool hovered, int state, const std::wstring& caption, bool enabled, const PanelRect& r) {
  PieceKey key = KeyOf(p, "segment button");
  key.Add(hovered).Add(state).Add(caption).Add(enabled);
  Piece(p, key, Around(r, static_cast<int32_t>(6 * p.s) + 4),
        [&](Paint& q) { DrawSegmentButton(q.buttons, hovered, state, caption, enabled, r); });
}

// Fills a rounded rectangle with a vertical gradient and outlines it when bw is above zero. The
// colours carry alpha, so drawing the same card twice makes it denser. Coordinates are the panel's
// in both branches.
void FillRound(Graphics& g, int x, int y, int w, int h, int r, ARGB top, ARGB bottom, ARGB border, float bw) {
  if (g_card_raster.on) {
    // GDI+ may still hold queued drawing for these pixels. It has to land before the direct
    // writes, or it would come out on top of the card.
    g.Flush(FlushIntentionSync);
    RasterCanvas& c = g_card_raster.canvas;
    const float fx = static_cast<float>(x - g_card_raster.originX), fy = static_cast<float>(y - g_card_raster.originY);
    // The corner never exceeds half the shorter side: r = 16 in a 350 by 270 card stays 16, while
    // r = 12 in a box 20 high becomes 10.
    const float radius = static_cast<float>(std::min({2 * r, w, h})) / 2;
    RasterFillRoundRect(c, fx, fy, static_cast<float>(w), static_cast<float>(h), radius, top, bottom);
    if (bw > 0) RasterStrokeRoundRect(c, fx, fy, static_cast<float>(w), static_cast<float>(h), radius, border, bw);
    return;
  }
  auto path = CreateRoundRectPath(x, y, w, h, r);
  // The gradient box starts one pixel above the shape and ends one below it. A GDI+ gradient
  // repeats past its box, which could otherwise show as a line of the wrong colour at the edge.
  LinearGradientBrush brush(RF(static_cast<REAL>(x), static_cast<REAL>(y - 1), static_cast<REAL>(w),
                               static_cast<REAL>(h + 2)),
                            Color(top), Color(bottom), LinearGradientModeVertical);
  g.FillPath(&brush, path.get());
  if (bw > 0) {
    Pen pen{Color(border), bw};
    g.DrawPath(&pen, path.get());
  }
}

// Draws the readout card and then, when it is visible, the event log box below it. It runs in both
// kinds of paint; in a readout-only paint the clip cuts off whatever falls outside l.Dro. The
// order of tools gives the button positions, so it must match the list used for hit testing.
void PaintReadout(Paint& p, const MainPanelLayout& l, const std::vector<int32_t>& tools) {
  Graphics& g = *p.g;
  const float s = p.s;
  const bool en = UiEnglish();
  // The two offsets are truncated separately, so the sum can differ from 50 * s: at scale 1.3 it
  // is 62 + 2 = 64, not 65.
  const int x0 = static_cast<int>(2 * s), y0 = static_cast<int>(48 * s) + static_cast<int>(2 * s);
  const float cw = 350 * s, ch = 270 * s;
  const ARGB cardTop = p.light ? 0xDCF0F4F8 : 0xB910141B, cardBottom = p.light ? 0xDCE1E8EE : 0xB906080B;
  const ARGB border = p.light ? 0x96A0AFBE : 0x647D848C;
  const ARGB caption = p.light ? 0xFF3C4650 : 0xFF828C96, secondary = p.light ? 0xFF5A646E : 0xFF78828C;
  FillRound(g, x0, y0, static_cast<int>(cw), static_cast<int>(ch), static_cast<int>(16 * s), cardTop, cardBottom,
            border, 1.5f);
  NoteCaptionCover(g, L"readout card", RF(static_cast<REAL>(x0), static_cast<REAL>(y0), cw, ch));
  Text(p, UiText(19), *p.fonts->small, caption, RF(x0 + 15 * s, y0 + 8 * s, cw - 30 * s, 20 * s), &p.farF);
  const int32_t ws = OperatorControls().WorkSystem;
  // Depends on the clock, so the badge changes back to its normal text and colour only when a
  // later paint asks again.
  const bool stored = WorkZeroJustStored(NowMs());
  FillRound(g, l.Badge.left, l.Badge.top, l.Badge.right - l.Badge.left, l.Badge.bottom - l.Badge.top,
            static_cast<int>(9 * s), stored ? 0xFF2EAA5A : 0xFF2D7DBE, stored ? 0xFF2EAA5A : 0xFF2D7DBE, 0xC8FFFFFF,
            1.0f);
  Text(p, FormatBadgeText(ws, stored), *p.fonts->small, 0xFFFFFFFF,
       RF(static_cast<REAL>(l.Badge.left), static_cast<REAL>(l.Badge.top),
          static_cast<REAL>(l.Badge.right - l.Badge.left), static_cast<REAL>(l.Badge.bottom - l.Badge.top)),
       &p.centred);
  const AxisPositions& pos = LivePositions();
  const wchar_t* letters[3] = {L"X", L"Y", L"Z"};
  const wchar_t* zeroCaps[3] = {L"X=0", L"Y=0", L"Z=0"};
  for (int r = 0; r < 3; ++r) {
    // Rows are 52 units apart. At scale 1, y0 is 50 and the rows start at 78, 130 and 182.
    const float yr = y0 + 28 * s + r * 52 * s;
    const ARGB k = kAxisColour[r];
    // The row's separator, band and bar: one kept piece.
    PieceKey rowKey = KeyOf(p, "readout row");
    // The row number decides the colour and whether there is a separator, and yr the place, so the
    // three rows keep separate pieces.
    rowKey.Add(r).Add(x0).Add(yr).Add(cw);
    // Leaves space above for the separator and below for the bar's round cap. At scale 1 the first
    // row's room runs from 70 to 132.
    const PanelRect rowRoom{x0, static_cast<int32_t>(yr - 6 * s) - 2, static_cast<int32_t>(x0 + cw) + 1,
                            static_cast<int32_t>(yr + 52 * s) + 2};
    Piece(p, rowKey, rowRoom, [&](Paint& q) {
      Graphics& pg = *q.g;
      // The first row has no row above it to be separated from.
      if (r > 0) {
        Pen sep{Color(p.light ? 0x50B4BEC8 : 0x50282D37), 1.0f};
        pg.DrawLine(&sep, x0 + 12 * s, yr - 2 * s, x0 + cw - 95 * s, yr - 2 * s);
      }
      const ARGB band = ((p.light ? 0x1Eu : 0x16u) << 24) | (k & 0xFFFFFF);
      const RectF bandRect = RF(x0 + 12 * s, yr + 2 * s, cw - 110 * s, 48 * s);
      // The band fades to the same colour with zero alpha, so it thins out to the right without
      // shifting towards another hue.
      LinearGradientBrush bandBrush(bandRect, Color(band), Color(k & 0xFFFFFF), LinearGradientModeHorizontal);
      pg.FillRectangle(&bandBrush, bandRect);
      Pen bar{Color(k), 5.0f};
      bar.SetStartCap(LineCapRound);
      bar.SetEndCap(LineCapRound);
      pg.DrawLine(&bar, x0 + 15 * s, yr + 6 * s, x0 + 15 * s, yr + 47 * s);
    });
    // The row's boxes sit side by side: letter, work value, "mm", then the
    // zero button at 275; below them the machine label and value.
    Text(p, letters[r], *p.fonts->digits, k, RF(x0 + 22 * s, yr - 4 * s, 50 * s, 42 * s), &p.nearF);
    Text(p, en ? L"MACHINE" : L"MAKİNE", *p.fonts->detail, secondary, RF(x0 + 26 * s, yr + 38 * s, 84 * s, 16 * s),
         &p.nearF);
    Text(p, FormatReadoutValue(pos.Work[r]), *p.fonts->digits, k, RF(x0 + 75 * s, yr - 5 * s, cw - 180 * s, 42 * s),
         &p.farF);
    Text(p, L"mm", *p.fonts->detail, secondary, RF(x0 + cw - 104 * s, yr + 14 * s, 26 * s, 20 * s), &p.nearF);
    // CaptionSpan takes the right edge as its third argument where RF takes a width. At scale 1
    // this value may use x from 114 to 247.
    Text(p, FormatReadoutValue(pos.Machine[r]), *p.fonts->detail, secondary,
         CaptionSpan(x0 + 112 * s, yr + 38 * s, x0 + cw - 105 * s, 16 * s), &p.farF);
    const MainPanelButtonStateRecord& b = MainPanelButtonState();
    // Adding the row to kButtonZeroX relies on the Y and Z buttons following X directly in the
    // button numbering; zeroCaps and l.Zero use the same row order.
    ToggleButton(p, b.Hover[kButtonZeroX + r], b.Pressed[kButtonZeroX + r], k, zeroCaps[r], l.Zero[r]);
  }
  const int n = static_cast<int>(tools.size());
  // Asked once, so all tool buttons of one paint agree.
  const bool possible = ManualToolChangePossible();
  for (int i = 0; i < n; ++i) {
    const int state = ToolButtonState(tools[i]);
    wchar_t cap[8];
    swprintf(cap, 8, L"T%d", tools[i]);
    // A tool button in state 0 is enabled only when a manual change is possible; in another state
    // it stays enabled regardless.
    SegmentButton(p, MainPanelButtonState().HoveredTool == i, state, cap, state != 0 || possible,
                  ToolButtonRect(s, i, n));
  }
  // The note fills the strip left at the card's foot: at scale 1 from 303 to the card's bottom at
  // 320, 17 pixels high.
  const float noteY = 48 * s + 255 * s;
  Text(p, FormatZeroNote(ws, en), *p.fonts->detail, p.light ? 0xFF78828C : 0xFF5F6976,
       RF(static_cast<REAL>(x0), noteY, cw, y0 + ch - noteY), &p.centred);

  // Everything below belongs to the event log box, so anything new for the readout card has to go
  // above this return.
  if (!EventLogBoxVisible(EventLogNowMs())) return;
  const std::vector<std::wstring>& lines = EventLogLines();
  const std::vector<uint32_t>& kinds = EventLogKinds();
  const RunControlRecord& rc = RunControl();
  // During a tool change, or while the card requests a tool, the box gets an amber border and its
  // last line is highlighted.
  const bool changing = rc.ToolChangePhase != 0 || rc.CardRequestedTool > 0;
  const int yb = static_cast<int>(y0 + ch + 8 * s);
  // 18 units a line, 26 for the title and 8 of margin: three lines at scale 1 give 54 + 26 + 8 =
  // 88 pixels.
  const int boxH = static_cast<int>(lines.size() * 18 * s + 26 * s + 8 * s);
  FillRound(g, x0, yb, static_cast<int>(cw), boxH, static_cast<int>(12 * s), cardTop, cardBottom,
            changing ? 0xC8E69600 : border, 1.5f);
  NoteCaptionCover(g, L"event log box", RF(static_cast<REAL>(x0), static_cast<REAL>(yb), cw, static_cast<REAL>(boxH)));
  StringFormat trimmed;
  trimmed.SetAlignment(StringAlignmentNear);
  trimmed.SetLineAlignment(StringAlignmentCenter);
  trimmed.SetTrimming(StringTrimmingEllipsisCharacter);
  trimmed.SetFormatFlags(StringFormatFlagsNoWrap);
  auto title_font = MakeFont(L"Segoe UI", 11 * s, FontStyleBold, UnitPixel);
  Font& title = *title_font;
  const RectF titleRect = RF(x0 + 12 * s, yb + 3 * s, cw - 24 * s, 22 * s);
  // The active tool at the right, the title in what is left of the line.
  const CaptionBox active = Text(p, ActiveToolCaption(en), title, 0xFF2EAA5A,
                                 titleRect, &p.farF);
  Text(p, EventLogBoxTitle(OperationStatusTitle(), en), title, caption,
       CaptionSpan(titleRect.X, titleRect.Y, active.x - 8 * s, titleRect.Height), &p.nearF);
  auto mono_font = MakeFont(L"Consolas", 11.5f * s, FontStyleRegular, UnitPixel);
  Font& mono = *mono_font;
  for (size_t i = 0; i < lines.size(); ++i) {
    // The kinds may be fewer than the lines; a line without one is drawn as kind 0, in the neutral
    // colour.
    const uint32_t kind = i < kinds.size() ? kinds[i] : 0;
    // Kind 3 is red, 2 green and 1 amber; anything else gets the theme's plain text colour. Amber
    // and plain have a darker tone for the light theme.
    ARGB c = kind == 3 ? 0xFFEB5050 : kind == 2 ? 0xFF46C86E : kind == 1 ? (p.light ? 0xFFA06400 : 0xFFF0B43C)
                                                                          : (p.light ? 0xFF323C46 : 0xFFC8D0D8);
    // Replaces the kind's colour, so during a change the newest entry stands out even if it was
    // red or green.
    if (changing && i + 1 == lines.size()) c = 0xFFFFD25A;
    // Log lines are messages, not captions: a long one ends in an ellipsis.
    const RectF at = RF(x0 + 12 * s, yb + 26 * s + i * 18 * s, cw - 24 * s, 18 * s);
    PieceKey key = KeyOf(p, "log line");
    // The font needs no entry of its own: it follows from the scale, which KeyOf has already
    // added. The place is included, so a line that moves up is a new piece.
    key.Add(lines[i]).Add(c).Add(at.X).Add(at.Y).Add(at.Width).Add(at.Height);
    const PanelRect room{static_cast<int32_t>(at.X) - 2, static_cast<int32_t>(at.Y) - 4,
                         static_cast<int32_t>(at.X + at.Width) + 3, static_cast<int32_t>(at.Y + at.Height) + 5};
    Piece(p, key, room, [&](Paint& q) {
      SolidBrush lineBrush{Color(c)};
      q.g->DrawString(lines[i].c_str(), -1, &mono, at, &trimmed, &lineBrush);
    });
  }
}

// Tops and bottoms of the slot gradients are paired by index. A slot's Colour is used as that
// index unchecked, so a new colour needs an entry in both tables.
const ARGB kSlotTop[4] = {0xFF3287BE, 0xFFD7962D, 0xFF3CA564, 0xFFAA3C3C};
const ARGB kSlotBottom[4] = {0xFF195582, 0xFF965F14, 0xFF1E6E41, 0xFF732323};

void PaintConfirmCard(Paint& p, const MainPanelLayout& l) {
  Graphics& g = *p.g;
  const float s = p.s;
  // The text is built afresh from the current inputs here and again in OnLeftDown, so what is
  // shown and what a press means come from the same function.
  const ConfirmCardText card = BuildConfirmCard(CurrentConfirmInputs());
  const PanelRect& c = l.ConfirmCard;
  FillRound(g, c.left, c.top, c.right - c.left, c.bottom - c.top, static_cast<int>(12 * s), 0xF51C222E, 0xF50E121A,
            0xDCE69600, 2.0f);
  // The card is a question that waits for the operator: it may hide the
  // preview for as long as it stands, so it is no cover for the check.
  auto title_font = MakeFont(L"Segoe UI", 13 * s, FontStyleBold, UnitPixel);
  Font& title = *title_font;
  // The text width follows from 470 * s and not from the card's rectangle, so a change of the
  // card's width must be made here as well.
  Text(p, card.Title, title, 0xFFF0B43C, RF(c.left + 14 * s, c.top + 8 * s, 470 * s - 28 * s, 22 * s), &p.nearF);
  auto body_font = MakeFont(L"Segoe UI", 12 * s, FontStyleRegular, UnitPixel);
  Font& body = *body_font;
  DrawWrappedCaption(g, card.Body, body, 0xFFD2D8E0, RF(c.left + 14 * s, c.top + 34 * s, 470 * s - 28 * s, 42 * s));
  auto cap_font = MakeFont(L"Segoe UI", 12.5f * s, FontStyleBold, UnitPixel);
  Font& cap = *cap_font;
  for (int i = 0; i < 3; ++i) {
    const ConfirmSlotText& t = card.Slots[i];
    // A hidden slot leaves its place empty; the others do not move up, because text and rectangle
    // share the index.
    if (!t.Visible) continue;
    const PanelRect& r = l.ConfirmSlot[i];
    const int colour = static_cast<int>(t.Colour);
    // A border width of zero leaves the slot without an outline.
    FillRound(g, r.left, r.top, r.right - r.left, r.bottom - r.top, static_cast<int>(8 * s), kSlotTop[colour],
              kSlotBottom[colour], 0, 0);
    // A disabled slot is dimmed by a dark veil of about two thirds opacity over its normal colour.
    // The caption is drawn afterwards and so stays fully white.
    if (!t.Enabled) FillRound(g, r.left, r.top, r.right - r.left, r.bottom - r.top, static_cast<int>(8 * s),
                              0xAA1E222A, 0xAA1E222A, 0, 0);
    Text(p, t.Caption, cap, 0xFFFFFFFF,
         RF(r.left + 4 * s, static_cast<REAL>(r.top), r.right - r.left - 8 * s, static_cast<REAL>(r.bottom - r.top)),
         &p.centred);
  }
}

// Runs only in a full paint. The order of drawing is the stacking order: the confirmation card
// covers the buttons and the cube, and the extents box comes after it.
void PaintControls(Paint& p, const MainPanelLayout& l) {
  Graphics& g = *p.g;
  const float s = p.s;
  const bool en = UiEnglish();
  const MainPanelButtonStateRecord& b = MainPanelButtonState();
  // START and PAUSE are one button with one rectangle and one pressed flag; only colours and
  // caption change.
  if (StartShowsPause())
    ActionButton(p, b.Hover[kButtonStart], b.Pressed[kButtonStart], 0xFFC88C28, 0xFF965A14, UiText(6), 0, l.Start);
  else
    ActionButton(p, b.Hover[kButtonStart], b.Pressed[kButtonStart], 0xFF3C965A, 0xFF1E643C, UiText(5), 0, l.Start);
  ActionButton(p, b.Hover[kButtonStop], b.Pressed[kButtonStop], 0xFFB43232, 0xFF781E1E, UiText(7), 0, l.Stop);
  SimulationStateRecord& sim = SimulationState();
  // sim refers to the shared record, so an index outside 0 to 4 is corrected for everyone, not
  // just for this paint. It must happen before the caption and the speed row use it.
  if (sim.SpeedIndex < 0 || sim.SpeedIndex > 4) sim.SpeedIndex = 0;
  // Running is tested first, so Paused has no effect on the colour while no simulation runs.
  const ARGB simTop = !sim.Running ? 0xFF3C414B : sim.Paused ? 0xFFC88C28 : 0xFF2878A0;
  const ARGB simBottom = !sim.Running ? 0xFF232832 : sim.Paused ? 0xFF965A14 : 0xFF19506E;
  ActionButton(p, b.Hover[kButtonSim], b.Pressed[kButtonSim], simTop, simBottom,
               SimulationButtonCaption(sim.Running, sim.Paused, sim.SpeedIndex, en), 1, l.Sim);
  if (sim.Running) {
    auto f_font = MakeFont(L"Segoe UI", 11 * s, FontStyleBold, UnitPixel);
    Font& f = *f_font;
    for (int i = 0; i < 5; ++i) {
      // The step is 44 units and the button 40, which leaves a gap: at scale 1.25 the buttons are
      // 50 wide and start 55 apart.
      const int x = l.Sim.left + static_cast<int>(44 * s) * i;
      const bool selected = i == sim.SpeedIndex;
      FillRound(g, x, static_cast<int>(45 * s), static_cast<int>(40 * s), static_cast<int>(22 * s),
                static_cast<int>(6 * s), selected ? 0xFF288CC8 : 0xC81E242E, selected ? 0xFF288CC8 : 0xC81E242E,
                selected ? 0xFF5ABEF0 : 0x966E7887, 1.0f);
      wchar_t t[8];
      swprintf(t, 8, L"%dx", SimulationSpeedFactor(i));
      Text(p, t, f, selected ? 0xFFFFFFFF : 0xFFBEC6D0, RF(static_cast<REAL>(x), 45 * s, 40 * s, 22 * s), &p.centred);
    }
    // The clock stands under the speed row, which ends at 67 * s, and must stop 8 * s short of the
    // cube's left edge.
    Text(p, FormatSimulationClock(SimulationPlayback().SimulatedSeconds, sim.Paused, en), f,
         sim.Paused ? 0xFFF0B43C : 0xFF5ABEE6, CaptionSpan(710 * s, 71 * s, l.CubeX - l.CubeSize - 8 * s, 18 * s),
         &p.nearF);
  }
  ActionButton(p, b.Hover[kButtonFit], b.Pressed[kButtonFit], 0xFF3C414B, 0xFF232832, L"", 2, l.Fit);
  {
    const ViewCamera& camera = CurrentViewCamera();
    PieceKey key = KeyOf(p, "view cube");
    // The camera's angles are part of the key, so while the view is being turned a new angle needs
    // a newly drawn cube; a still view can reuse the last one.
    key.Add(camera.Azimuth).Add(camera.Elevation).Add(b.HoveredCubeItem).Add(l.CubeX).Add(l.CubeY).Add(l.CubeSize);
    // PaintViewCube is not given the language, but a change of language must still produce a new
    // picture.
    key.Add(UiLanguage());
    // Reaches twice the cube's size to each side plus 4 pixels: a size of 40 gives 84, a room of
    // 168 by 168.
    const int32_t reach = static_cast<int32_t>(2 * l.CubeSize) + 4;
    const PanelRect room{static_cast<int32_t>(l.CubeX) - reach, static_cast<int32_t>(l.CubeY) - reach,
                         static_cast<int32_t>(l.CubeX) + reach, static_cast<int32_t>(l.CubeY) + reach};
    Piece(p, key, room,
          [&](Paint& q) { PaintViewCube(*q.g, b.HoveredCubeItem, !p.light, l.CubeX, l.CubeY, l.CubeSize, s); });
  }
  if (RunControl().ConfirmKind != 0) PaintConfirmCard(p, l);
  // Extents box.
  const PanelRect& e = l.ExtentsBox;
  FillRound(g, e.left, e.top, e.right - e.left, e.bottom - e.top, static_cast<int>(10 * s),
            p.light ? 0xAAF5F7FA : 0x96080B0F, p.light ? 0xAAF5F7FA : 0x96080B0F, p.light ? 0x5AA0AFBE : 0x467D848C,
            1.0f);
  NoteCaptionCover(g, L"extents box",
                   RF(static_cast<REAL>(e.left), static_cast<REAL>(e.top), static_cast<REAL>(e.right - e.left),
                      static_cast<REAL>(e.bottom - e.top)));
  // Whole points, at least 9: scale 1.25 gives 13 and scale 0.75 gives 9 instead of 8. The title
  // is one point smaller.
  const float valuePt = static_cast<float>(std::max(static_cast<int>(11 * s), 9));
  auto values_font = MakeFont(L"Segoe UI", valuePt, FontStyleBold, UnitPoint);
  Font& values = *values_font;
  auto title_font = MakeFont(L"Segoe UI", valuePt - 1, FontStyleBold, UnitPoint);
  Font& title = *title_font;
  const float bx = e.left + 12 * s, bw = 170 * s - 24 * s;
  Text(p, ExtentsTitle(en), title, p.light ? 0xFF5A646E : 0xFF969EA8, RF(bx, e.top + 6 * s, bw, 20 * s), &p.nearF);
  const ProgramExtentsRecord& x = ProgramExtents();
  const double mins[3] = {x.MinX, x.MinY, x.MinZ}, maxs[3] = {x.MaxX, x.MaxY, x.MaxZ};
  const ARGB colours[3] = {0xFFFF6464, 0xFF64FF64, 0xFF6E8CFF};
  // The lines start 26 units below the box's top, under the title, and are spaced by the layout's
  // line height.
  for (int k = 0; k < 3; ++k)
    Text(p, FormatExtentsLine(k, mins[k], maxs[k]), values, colours[k],
         RF(bx, e.top + 6 * s + 20 * s + k * l.ExtentsLineHeight, bw, l.ExtentsLineHeight), &p.nearF);
}

// The panel's card and its outline, in the card state's colour with a glow
// while the card runs, stops or waits; the toolpath view draws them with
// the preview.
PreviewFrame MainPanelFrame(float s, bool light) {
  PreviewFrame f;
  // The background is made opaque whatever alpha the theme's colour carries; the card's own fill
  // on the next line stays translucent.
  f.Background = PanelBackgroundColour() | 0xFF000000u;
  f.Fill = light ? 0xE6F0F2F5 : 0xC80C0F14;
  f.Radius = static_cast<float>(static_cast<int>(12 * s));
  // Used directly as an index into the tables below, so the state has to lie between 0 and 3;
  // state 0 takes the other branch.
  const int state = PanelBorderState();
  if (state != 0) {
    const ARGB dark[4] = {0, 0xFFE74C3C, 0xFFD48F38, 0xFF2ECC71};
    const ARGB lightColours[4] = {0, 0xC8DC3C3C, 0xC8D2961E, 0xC828A050};
    const ARGB c = light ? lightColours[state] : dark[state];
    // The glow is the border's own colour at low opacity, so both change together.
    f.Glow = (0x3Cu << 24) | (c & 0xFFFFFF);
    f.GlowWidth = 6 * s;
    f.Border = c;
    f.BorderWidth = 2.0f;
  } else {
    // No glow is set here; it keeps the value PreviewFrame starts with.
    f.Border = light ? 0x96B4BEC8 : 0x78506E8C;
    f.BorderWidth = 1.5f;
  }
  return f;
}

// Paints in one of two ways. A full paint draws the preview, saves the part under the readout,
// then draws readout and controls. A readout-only paint restores the saved part and draws just the
// readout. Both draw into the back buffer and end by copying the requested rectangle to the
// window.
void OnPaint(HWND window, const MainPanelLayout& l) {
  const uint32_t t0 = NowMs();
  PAINTSTRUCT ps;
  // BeginPaint also marks the area as painted, so every way out of this function needs EndPaint,
  // including the one where no buffer could be had.
  HDC dc = BeginPaint(window, &ps);
  const PanelRect& d = l.Dro;
  const int dw = d.right - d.left, dh = d.bottom - d.top;
  const RECT& u = ps.rcPaint;
  // Compared before Ensure below, which may change the buffer's size and make the comparison
  // useless.
  const bool sizeKept = g_back_buffer.width() == l.Width && g_back_buffer.height() == l.Height;
  // The short way is taken only if the saved pixels fit the present layout, no view fit is due and
  // the update lies wholly inside the readout. An update reaching one pixel past d.right forces a
  // full paint. This is decided before RunPreviewFits, because a fit changes the preview that the
  // saved pixels show.
  const bool readoutOnly = g_dro_cache_valid && sizeKept && PreviewFitted() && !PreviewFitRequested() &&
                           g_dro_cache.width == dw && g_dro_cache.height == dh && u.left >= d.left &&
                           u.top >= d.top && u.right <= d.right && u.bottom <= d.bottom;
  RunPreviewFits(l.Width, l.Height, l.Scale);
  // Done before the buffer is requested, so that even if the request fails the next paint is a
  // full one.
  if (!sizeKept) g_dro_cache_valid = false;
  if (!g_back_buffer.Ensure(l.Width, l.Height)) {
    EndPaint(window, &ps);
    return;
  }
  HDC mem = g_back_buffer.dc();
  const RasterCanvas pixels = g_back_buffer.Canvas();
  // GDI through mem, GDI+ through this surface and the card raster all write the same pixels,
  // which is why the switches between them need a flush. Without a surface GDI+ draws through mem
  // and the cards are filled by GDI+ too.
  const std::unique_ptr<Gdiplus::Bitmap> surface = SurfaceOver(pixels);
  g_card_raster.on = surface != nullptr;
  // In a readout-only paint the canvas covers just the readout, since GDI+ clipping does not apply
  // to direct pixel writes.
  g_card_raster.canvas = readoutOnly ? CanvasPart(pixels, d.left, d.top, d.right, d.bottom, &g_card_raster.originX,
                                                  &g_card_raster.originY)
                                     : pixels;
  if (!readoutOnly) g_card_raster.originX = g_card_raster.originY = 0;
  {
    // The Graphics lives only inside this block, so it is gone before the back buffer is copied to
    // the window.
    const std::unique_ptr<Graphics> drawing = surface ? std::make_unique<Graphics>(surface.get())
                                                      : std::make_unique<Graphics>(mem);
    Graphics& g = *drawing;
    g.SetSmoothingMode(SmoothingModeAntiAlias);
    g.SetPixelOffsetMode(PixelOffsetModeHighQuality);
    g.SetTextRenderingHint(TextRenderingHintClearTypeGridFit);
    if (readoutOnly) g.SetClip(Rect(d.left, d.top, dw, dh));
    Paint p{&g, l.Scale, PanelBackgroundIsLight(), nullptr, {}, {}, {}, {}, {}};
    // Kept pieces get the same limits as the rest of the paint. Without a surface they receive an
    // empty canvas.
    p.pieces = PiecePaint{&g, surface ? pixels : RasterCanvas{}, readoutOnly ? d : PanelRect{0, 0, l.Width, l.Height}};
    BeginKeptPiecesPaint();
    Fonts fonts(l.Scale);
    p.fonts = &fonts;
    p.centred.SetAlignment(StringAlignmentCenter);
    p.centred.SetLineAlignment(StringAlignmentCenter);
    p.nearF.SetAlignment(StringAlignmentNear);
    p.nearF.SetLineAlignment(StringAlignmentCenter);
    p.farF.SetAlignment(StringAlignmentFar);
    p.farF.SetLineAlignment(StringAlignmentCenter);
    p.buttons = ButtonPaint{&g, l.Scale, p.light, fonts.button.get(), &p.centred, &p.nearF};
    g_parts = MainPanelPaintParts{};
    g_parts.Full = !readoutOnly;
    double at = PaintClockMs();
    if (!readoutOnly) {
      ViewPaintContext view = CreateViewPaintContext(mem, &pixels);
      view.frame = MainPanelFrame(l.Scale, p.light);
      // A preview cut short for a waiting button is finished on the next paint.
      if (!PaintToolpathView(view)) MainPanelRepaintState().FullRepaintWanted = true;
      // The preview must be complete in the pixels before the next lines save the part under the
      // readout.
      view.graphics->Flush(FlushIntentionSync);
      HDC cache = GetOffscreenDC(g_dro_cache, mem, dw, dh);
      // Taken after the preview and before the cards. If the cache or the copy fails the flag
      // stays false, and the next paint is a full one.
      g_dro_cache_valid = cache && BitBlt(cache, 0, 0, dw, dh, mem, d.left, d.top, SRCCOPY);
      DestroyViewPaintContext(view);
      g_parts.Layers = LastPreviewLayersMs();
    } else {
      // Pending GDI+ work goes first, then the saved preview wipes out the old translucent cards.
      // GdiFlush finishes the batched copy before FillRound writes to the same pixels.
      g.Flush();
      BitBlt(mem, d.left, d.top, dw, dh, g_dro_cache.memoryDC, 0, 0, SRCCOPY);
      GdiFlush();
    }
    // OnLeftDown and the mouse move build their list with the same call, so a button's index means
    // the same tool when painted and when pressed.
    const std::vector<int32_t> tools = ListedTools(CurrentToolScenarios(), OperatorControls().ActiveTool);
    g_parts.Preview = PaintClockMs() - at;
    at = PaintClockMs();
    PaintReadout(p, l, tools);
    g.Flush(FlushIntentionSync);
    g_parts.Readout = PaintClockMs() - at;
    at = PaintClockMs();
    if (!readoutOnly) PaintControls(p, l);
    g.ResetClip();
    g.Flush(FlushIntentionSync);
    g_parts.Controls = PaintClockMs() - at;
  }
  // The canvas points into the back buffer, so it must not be used once the paint is over.
  g_card_raster.on = false;
  // The DC shows only what the paint was asked for: copy no more.
  const double copyFrom = PaintClockMs();
  // The update rectangle is cut to the panel, and an empty result is not copied: with a width of
  // 800, a right edge of 1000 copies up to 800.
  const int32_t cl = std::max<int32_t>(u.left, 0), ct = std::max<int32_t>(u.top, 0);
  const int32_t cr = std::min<int32_t>(u.right, l.Width), cb = std::min<int32_t>(u.bottom, l.Height);
  if (cr > cl && cb > ct) BitBlt(dc, cl, ct, cr - cl, cb - ct, mem, cl, ct, SRCCOPY);
  g_parts.Copy = PaintClockMs() - copyFrom;
  if (!readoutOnly) {
    const uint32_t now = NowMs();
    // Readout-only paints are left out, so these values describe full paints alone.
    MainPanelRepaintState().LastFullPaintEnd = now;
    // The unsigned difference stays right even if the millisecond counter wraps between the two
    // readings.
    MainPanelRepaintState().LastFullPaintDuration = now - t0;
  }
  EndPaint(window, &ps);
}

// Serves both the release of the left button and the loss of capture, so a drag or a pressed look
// does not outlive the press that began it.
void ClearPresses() {
  EndDrags();
  for (bool& pressed : MainPanelButtonState().Pressed) pressed = false;
}

// Tries the targets in a fixed order: an open confirmation card, then the preview if no control
// lies under the pointer, then the controls. START only records the press and acts on release,
// while STOP acts at once.
void OnLeftDown(HWND window, const MainPanelLayout& l, int x, int y, WPARAM keys) {
  SetPreviewCursor(x, y);
  // With the capture held, the button's release reaches this window even when the pointer has left
  // it.
  SetCapture(window);
  MainPanelRepaintStateRecord& repaint = MainPanelRepaintState();
  if (RunControl().ConfirmKind != 0) {
    const ConfirmCardText card = BuildConfirmCard(CurrentConfirmInputs());
    const int target = ConfirmPressTarget(card, l, x, y);
    // A slot number from 0 up answers the card; -1 swallows the press without an answer; anything
    // lower lets the press go on to the controls and the preview.
    if (target >= -1) {
      if (target >= 0) OnConfirmResult(target);
      ReleaseCapture();
      // Invalidates directly instead of raising a flag, so this repaint does not wait for the
      // supervisor tick.
      InvalidateRect(window, nullptr, FALSE);
      return;
    }
  }
  if (!MainPanelHitTestControl(x, y)) {
    BeginPreviewLeftDrag((keys & MK_SHIFT) != 0);
    return;
  }
  const std::vector<int32_t> tools = ListedTools(CurrentToolScenarios(), OperatorControls().ActiveTool);
  const PanelHit hit = HitTestMainPanel(l, x, y, static_cast<int>(tools.size()));
  const ViewRect view = PreviewViewRect(l.Width, l.Height, l.Scale);
  switch (hit.Control) {
    case PanelControl::ZeroX:
    case PanelControl::ZeroY:
    case PanelControl::ZeroZ:
      PressZeroButton(hit.Index);
      break;
    case PanelControl::Tool:
      // The tool and badge cases give up the capture before acting and return, so they raise no
      // repaint flag here.
      ReleaseCapture();
      PressToolButton(tools[static_cast<size_t>(hit.Index)]);
      return;
    case PanelControl::Badge:
      ReleaseCapture();
      // While the program runs, or when there is no settings window, a press on the badge does
      // nothing.
      if (RunControl().RunState != kRunRunning && AppWindows().SettingsWindow) {
        ShowSettingsTab(5);
        ShowWindow(AppWindows().SettingsWindow, SW_SHOW);
        UpdateWindow(AppWindows().SettingsWindow);
      }
      return;
    case PanelControl::Start:
      // WM_LBUTTONUP looks at this flag: the action follows only if the button is released over
      // START.
      MainPanelButtonState().Pressed[kButtonStart] = true;
      break;
    case PanelControl::Stop:
      PressStop();
      break;
    case PanelControl::SimSpeed:
      PressSimulationSpeed(hit.Index);
      InvalidateRect(window, nullptr, FALSE);
      break;
    case PanelControl::Sim:
      PressSimulationButton();
      break;
    case PanelControl::Cube:
      PreviewCubeItem(hit.Index, view);
      break;
    case PanelControl::Fit:
      // The fit is carried out on the press; the flag only gives the button its pressed look until
      // the release.
      MainPanelButtonState().Pressed[kButtonFit] = true;
      PreviewFitButton(view);
      break;
    case PanelControl::None:
      break;
  }
  // A press inside the readout can be shown by the cheap readout-only paint; one elsewhere needs a
  // full paint.
  if (PanelRectContains(l.Dro, x, y))
    repaint.ReadoutRepaintWanted = true;
  else
    repaint.FullRepaintWanted = true;
}

}  // namespace

const MainPanelPaintParts& LastMainPanelPaintParts() { return g_parts; }

LRESULT CALLBACK MainPanelSubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
  // Done on the first message that arrives, before it is handled, and not repeated.
  if (!g_hooks_installed) {
    InstallPreviewHooks();
    g_hooks_installed = true;
  }
  RECT client{};
  GetClientRect(window, &client);
  // Worked out anew for each message from the present client size and scale, so painting and hit
  // testing always use the same layout. It is published before the handlers run, because
  // MainPanelHitTestControl is called without one.
  const MainPanelLayout l = ComputeMainPanelLayout(client.right, client.bottom, GetUiScale());
  SetCurrentMainPanelLayout(l);
  MainPanelRepaintState().DroRect = l.Dro;
  MainPanelRepaintStateRecord& repaint = MainPanelRepaintState();
  // Meaningful only for messages that carry a mouse position. Signed extraction matters, since a
  // captured drag can give negative coordinates. For the wheel these are screen coordinates.
  const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
  switch (message) {
    case WM_PAINT:
      OnPaint(window, l);
      return 0;
    case WM_ERASEBKGND:
      // Claims the background is erased. The back buffer covers the panel anyway, and erasing
      // first would make it flicker.
      return 1;
    case WM_MOUSEMOVE: {
      // A leave request is spent once it has fired, so it is renewed on each move.
      TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, window, 0};
      TrackMouseEvent(&track);
      const int tools =
          static_cast<int>(ListedTools(CurrentToolScenarios(), OperatorControls().ActiveTool).size());
      const HoverRepaint hover = UpdateMainPanelHover(l, x, y, tools);
      MainPanelButtonStateRecord& b = MainPanelButtonState();
      // During an orbit or pan drag no part of the cube is highlighted, even if the pointer
      // crosses it.
      const int item = OrbitDragActive() || PanDragActive() ? 0 : HitTestViewCube(x, y, l.CubeSize, l.CubeX, l.CubeY);
      if (item != b.HoveredCubeItem) {
        b.HoveredCubeItem = item;
        repaint.FullRepaintWanted = true;
      }
      const bool dragging = PreviewDragMove(x, y);
      // A drag or a full hover change outranks the readout-only request, since both alter pixels
      // outside the readout.
      if (dragging || hover == HoverRepaint::Full)
        repaint.FullRepaintWanted = true;
      else if (hover == HoverRepaint::Readout)
        repaint.ReadoutRepaintWanted = true;
      break;
    }
    case WM_LBUTTONDOWN:
    // The second press of a quick pair arrives as a double click and is treated as an ordinary
    // press, so it is not lost.
    case WM_LBUTTONDBLCLK:
      OnLeftDown(window, l, x, y, wparam);
      break;
    case WM_LBUTTONUP:
      // Must come before ClearPresses, which wipes the flag tested here. Sliding off START before
      // letting go cancels the press.
      if (MainPanelButtonState().Pressed[kButtonStart] && PanelRectContains(l.Start, x, y)) ReleaseStart();
      ClearPresses();
      ReleaseCapture();
      SetCursor(LoadCursor(nullptr, IDC_ARROW));
      repaint.FullRepaintWanted = true;
      break;
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      BeginPanDrag(x, y);
      SetCapture(window);
      SetCursor(LoadCursor(nullptr, IDC_SIZEALL));
      break;
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      PanDragActive() = false;
      ReleaseCapture();
      SetCursor(LoadCursor(nullptr, IDC_ARROW));
      break;
    case WM_MOUSEWHEEL: {
      // The wheel message gives screen coordinates, unlike the other mouse messages, so they are
      // converted before the preview zooms around them.
      POINT pt{x, y};
      ScreenToClient(window, &pt);
      PreviewWheel(pt.x, pt.y, GET_WHEEL_DELTA_WPARAM(wparam));
      repaint.FullRepaintWanted = true;
      break;
    }
    case WM_SETCURSOR: {
      // Checked first, so the pan cursor stays even while the pointer passes over a control.
      if (PanDragActive()) {
        SetCursor(LoadCursor(nullptr, IDC_SIZEALL));
        return TRUE;
      }
      // This message carries no pointer position, so x and y from above cannot be used.
      POINT pt{};
      GetCursorPos(&pt);
      ScreenToClient(window, &pt);
      if (MainPanelHitTestControl(pt.x, pt.y)) {
        SetCursor(LoadCursor(nullptr, IDC_HAND));
        // TRUE ends the handling; passing the message on could set the cursor back.
        return TRUE;
      }
      break;
    }
    case WM_CAPTURECHANGED:
      // lparam names the window that gains the capture, null on a plain release. Presses are kept
      // only when this same window takes it again.
      if (reinterpret_cast<HWND>(lparam) != window) ClearPresses();
      break;
    case WM_DESTROY:
      ReleaseKeptPieces();
      // The procedure and the id 0 must match those the subclass was installed with, or it stays
      // attached. The message is still passed on afterwards.
      RemoveWindowSubclass(window, MainPanelSubclassProc, 0);
      break;
    default:
      break;
  }
  return DefSubclassProc(window, message, wparam, lparam);
}
