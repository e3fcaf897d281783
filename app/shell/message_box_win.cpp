// The themed message box: its button sets, layout, painting, keyboard and
// mouse handling and the modal loop. Each open box's state lives in the
// ThemedMessageBox call that opened it; the window keeps a pointer to it.
// The loop dispatches every message of the thread, so timers and panels
// run on while a box is open, and a handler may open a nested box.
// GUI thread only.
#include "message_box_win.h"

#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>

#include "draw_kit_win.h"
#include "fonts_win.h"
#include "theme_win.h"
#include "ui_texts.h"
#include "window_tree_win.h"

namespace {

// State shared by all boxes of the thread. Nested boxes each add one to openCount, so it is a
// depth and not a flag; the keyboard jog reads it through OpenMessageBoxCount.
struct MessageBoxModule {
  int openCount = 0;             // boxes open now
  bool classRegistered = false;  // Talvex_TMsgBox registered
};

MessageBoxModule& Module() {
  static MessageBoxModule module;
  return module;
}

enum IconKind : int32_t { kIconWarning = 0, kIconError = 1, kIconInformation = 2, kIconQuestion = 3 };

// Lives on the stack of ThemedMessageBoxIn and is reached from the window through GWLP_USERDATA.
// The handlers only change fields here; the modal loop watches done to know when to end.
struct MessageBoxState {
  std::wstring text;
  std::wstring caption;
  MessageBoxButtons buttons;  // ids, captions, count, focused
  int32_t hovered = -1;       // button under the mouse
  // Kept apart from hovered because the mouse may leave the button while it is held down; a click
  // counts only if both name the same button at release.
  int32_t pressed = -1;       // button the left mouse button went down on
  int32_t result = 0;         // chosen id, 0 while none
  bool done = false;
  int32_t iconKind = kIconInformation;
  float scale = 1.0f;
  bool darkMode = true;
  MessageBoxGeometry geometry;
};

constexpr const wchar_t* kFace = L"Segoe UI";

int32_t Trunc(float v) { return static_cast<int32_t>(v); }

// The last button stands for closing without a choice: IDCANCEL in a set that has Cancel, IDNO for
// Yes/No, IDOK for a lone OK or an empty set.
int32_t LastButtonId(const MessageBoxState& s) {
  return s.buttons.count > 0 ? s.buttons.ids[s.buttons.count - 1] : IDOK;
}

// Records the answer and lets the loop end; the window is still alive afterwards and
// ThemedMessageBoxIn destroys it. An index outside the set falls back to the last button, and to
// IDOK when there are no buttons.
void Choose(MessageBoxState& s, int32_t index) {
  if (index < 0 || index >= s.buttons.count) index = s.buttons.count - 1;
  s.result = index >= 0 ? s.buttons.ids[index] : IDOK;
  s.done = true;
}

void Repaint(HWND box) { InvalidateRect(box, nullptr, FALSE); }

// The right and bottom edges are exclusive, as in any RECT, so the gap between two buttons and the
// rest of the box give -1.
int32_t HitTest(const MessageBoxState& s, int32_t x, int32_t y) {
  for (int32_t i = 0; i < s.buttons.count; ++i) {
    const RECT& r = s.geometry.buttons[i];
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return i;
  }
  return -1;
}

// Tab and Right wrap; Left stops at the first button; Shift is not read.
bool HandleMessageBoxKey(HWND box, MessageBoxState& s, WPARAM key) {
  switch (key) {
    case VK_TAB:
    case VK_RIGHT:
      // With three buttons the focus goes 0, 1, 2 and back to 0. The max keeps the modulo from
      // dividing by zero when the set is empty.
      s.buttons.focused = (s.buttons.focused + 1) % std::max(s.buttons.count, 1);
      Repaint(box);
      return true;
    case VK_LEFT:
      if (s.buttons.focused >= 1) {
        --s.buttons.focused;
        Repaint(box);
      }
      return true;
    case VK_RETURN:
    case VK_SPACE:
      Choose(s, s.buttons.focused);
      return true;
    case VK_ESCAPE:
      Choose(s, s.buttons.count - 1);
      return true;
    default:
      // False tells the caller that the key is not the box's, so it goes on to the default
      // handling or to the window it was meant for.
      return false;
  }
}

Gdiplus::Color Argb(Gdiplus::ARGB v) { return Gdiplus::Color(v); }

void PaintButton(Gdiplus::Graphics& g, const MessageBoxState& s, int32_t i) {
  const float sc = s.scale;
  const RECT& r = s.geometry.buttons[i];
  const Gdiplus::RectF rect(static_cast<float>(r.left), static_cast<float>(r.top),
                            static_cast<float>(r.right - r.left), static_cast<float>(r.bottom - r.top));
  // The pressed look needs the mouse to be over the button still: dragging off shows it raised
  // again, which matches OnLButtonUp choosing nothing there.
  const bool pressed = s.pressed == i && s.hovered == i;
  const bool hovered = s.hovered == i && !pressed;
  Gdiplus::ARGB fill, outline, text;
  // The first button has the filled accent look in both themes, whichever button is focused; the
  // focus shows only as the ring drawn below.
  if (i == 0) {
    fill = pressed ? 0xFF1E69DC : hovered ? 0xFF4896FF : 0xFF3186FF;
    outline = 0xFF236EE1;
    text = 0xFFFFFFFF;
  } else if (s.darkMode) {
    fill = pressed ? 0xFF222834 : hovered ? 0xFF343C4C : 0xFF2A303E;
    outline = 0xFF3186FF;
    text = 0xFFE1E8F2;
  } else {
    fill = pressed ? 0xFFE4E8EE : hovered ? 0xFFECF2FC : 0xFFFFFFFF;
    outline = 0xFF3186FF;
    text = 0xFF3178E6;
  }
  Gdiplus::GraphicsPath path;
  AddRoundRectToPath(path, rect.X, rect.Y, rect.Width, rect.Height, 8.0f * sc);
  Gdiplus::SolidBrush fillBrush(Argb(fill));
  g.FillPath(&fillBrush, &path);
  Gdiplus::Pen outlinePen(Argb(outline), 1.5f);
  g.DrawPath(&outlinePen, &path);
  if (i == s.buttons.focused) {
    Gdiplus::GraphicsPath ring;
    // The ring lies outside the button, 3 px at scale 1 plus half its 2 px pen. That is 4 px on
    // each side, so it fits in the 12 px gap that the layout leaves between buttons.
    const float grow = 3.0f * sc;
    AddRoundRectToPath(ring, rect.X - grow, rect.Y - grow, rect.Width + 2 * grow, rect.Height + 2 * grow,
                       10.0f * sc);
    Gdiplus::Pen ringPen(Argb(0xAA78B4FF), 2.0f * sc);
    g.DrawPath(&ringPen, &ring);
  }
  auto font = MakeFont(kFace, 16.0f * sc, Gdiplus::FontStyleBold);
  Gdiplus::StringFormat centred;
  centred.SetAlignment(Gdiplus::StringAlignmentCenter);
  centred.SetLineAlignment(Gdiplus::StringAlignmentCenter);
  Gdiplus::SolidBrush textBrush(Argb(text));
  const wchar_t* caption = s.buttons.captions[i] ? s.buttons.captions[i] : L"";
  g.DrawString(caption, -1, font.get(), rect, &centred, &textBrush);
}

// The caption cut to the width with a trailing ellipsis. GDI+ trims by
// itself on Windows; Wine's GDI+ only clips, so the cut is made here and the
// format's trimming never has to act.
std::wstring FitOnOneLine(Gdiplus::Graphics& g, const std::wstring& text, const Gdiplus::Font* font,
                          const Gdiplus::StringFormat& format, float width) {
  // Measures with the font and format used for drawing, so that the cut matches what DrawString
  // will need.
  auto widthOf = [&](const std::wstring& t) {
    Gdiplus::RectF bound;
    g.MeasureString(t.c_str(), static_cast<INT>(t.size()), font, Gdiplus::PointF(0, 0), &format, &bound);
    return bound.Width;
  };
  if (text.empty() || widthOf(text) <= width) return text;
  // Invariant of the search: low characters plus the ellipsis are taken to fit, high characters do
  // not. For ten characters of which six fit, mid runs 5 (fits), 7 (too wide), 6 (fits) and the
  // result is six characters and the ellipsis. If not even one fits, the ellipsis stands alone.
  size_t low = 0;
  size_t high = text.size();  // the longest prefix that fits lies in [low, high)
  while (high - low > 1) {
    const size_t mid = (low + high) / 2;
    if (widthOf(text.substr(0, mid) + L"\u2026") <= width) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return text.substr(0, low) + L"\u2026";
}

// Draws the whole box from the state alone, in client pixels from 0,0, so the same code serves the
// off-screen bitmap of WM_PAINT and the caller's DC of WM_PRINTCLIENT.
void PaintMessageBoxTo(HDC dc, const MessageBoxState& s) {
  const float sc = s.scale;
  const float w = static_cast<float>(s.geometry.width);
  const float h = static_cast<float>(s.geometry.height);
  Gdiplus::Graphics g(dc);
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  g.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);

  const Gdiplus::ARGB background = s.darkMode ? 0xFF1E232E : 0xFFFFFFFF;
  const Gdiplus::ARGB border = s.darkMode ? 0xFF485060 : 0xFFC4CAD4;
  const Gdiplus::ARGB captionColour = s.darkMode ? 0xFFF5F7FA : 0xFF141820;
  const Gdiplus::ARGB messageColour = s.darkMode ? 0xFFCDD4DE : 0xFF343A46;
  // Question and information share the blue accent and differ only in the glyph.
  const Gdiplus::ARGB accent = s.iconKind == kIconWarning ? 0xFFF0A01E
                               : s.iconKind == kIconError ? 0xFFE14646
                                                          : 0xFF3186FF;
  // Must come first and cover everything: the window erases no background of its own, and a new
  // compatible bitmap has undefined content.
  g.Clear(Argb(background));

  Gdiplus::GraphicsPath frame;
  AddRoundRectToPath(frame, 0.5f, 0.5f, w - 1.5f, h - 1.5f, 14.0f * sc);
  Gdiplus::Pen borderPen(Argb(border), 1.5f);
  g.DrawPath(&borderPen, &frame);

  Gdiplus::SolidBrush accentBrush(Argb(accent));
  g.FillRectangle(&accentBrush, 2.0f * sc, 14.0f * sc, 6.0f * sc, h - 28.0f * sc);

  const Gdiplus::RectF iconBox(32.0f * sc, 26.0f * sc, 40.0f * sc, 40.0f * sc);
  g.FillEllipse(&accentBrush, iconBox);
  const wchar_t* glyph = s.iconKind == kIconWarning ? L"!"
                         : s.iconKind == kIconError ? L"\u2715"
                         : s.iconKind == kIconQuestion ? L"?"
                                                       : L"i";
  {
    auto font = MakeFont(kFace, 22.0f * sc, Gdiplus::FontStyleBold);
    Gdiplus::StringFormat centred;
    centred.SetAlignment(Gdiplus::StringAlignmentCenter);
    centred.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    Gdiplus::SolidBrush white(Argb(0xFFFFFFFF));
    g.DrawString(glyph, -1, font.get(), iconBox, &centred, &white);
  }
  {
    auto font = MakeFont(kFace, 18.0f * sc, Gdiplus::FontStyleBold);
    Gdiplus::StringFormat oneLine(Gdiplus::StringFormatFlagsNoWrap);
    oneLine.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
    Gdiplus::SolidBrush brush(Argb(captionColour));
    // The text column starts at 88, right of the icon, and ends 26 before the right edge, which
    // leaves 446 px of the 560 at scale 1.
    const Gdiplus::RectF box(88.0f * sc, 32.0f * sc, w - 88.0f * sc - 26.0f * sc, 30.0f * sc);
    const std::wstring caption = FitOnOneLine(g, s.caption, font.get(), oneLine, box.Width);
    g.DrawString(caption.c_str(), -1, font.get(), box, &oneLine, &brush);
  }
  {
    auto font = MakeFont(kFace, 15.0f * sc);
    Gdiplus::StringFormat wrapped;
    Gdiplus::SolidBrush brush(Argb(messageColour));
    // The width must equal the one LayoutMessageBoxFor measured with (width less 114, that is 88 +
    // 26). Otherwise the text wraps differently and its last lines no longer fit in textHeight.
    const Gdiplus::RectF box(88.0f * sc, 62.0f * sc, w - 88.0f * sc - 26.0f * sc,
                             static_cast<float>(s.geometry.textHeight));
    g.DrawString(s.text.c_str(), -1, font.get(), box, &wrapped, &brush);
  }
  for (int32_t i = 0; i < s.buttons.count; ++i) PaintButton(g, s, i);
}

void PaintMessageBox(HWND box, const MessageBoxState& s) {
  ScopedPaint ps(box);
  if (!ps.dc()) return;
  ScopedMemoryDC memory(ps.dc());
  GdiObject<HBITMAP> bitmap(
      CreateCompatibleBitmap(ps.dc(), std::max(s.geometry.width, 1), std::max(s.geometry.height, 1)));
  if (!memory.get() || !bitmap) return;
  {
    ScopedSelect select(memory.get(), bitmap.get());
    PaintMessageBoxTo(memory.get(), s);
    // The finished picture reaches the screen in one copy, so hover and focus repaints do not
    // flicker.
    BitBlt(ps.dc(), 0, 0, s.geometry.width, s.geometry.height, memory.get(), 0, 0, SRCCOPY);
  }
}

// Null before WM_NCCREATE has stored the pointer and after WM_NCDESTROY has cleared it; the window
// procedure then leaves the message to the default handling.
MessageBoxState* StateOf(HWND box) {
  return reinterpret_cast<MessageBoxState*>(GetWindowLongPtrW(box, GWLP_USERDATA));
}

void OnMouseMove(HWND box, MessageBoxState& s, int32_t x, int32_t y) {
  const int32_t hit = HitTest(s, x, y);
  if (hit != s.hovered) {
    s.hovered = hit;
    Repaint(box);
  }
  // Windows drops a tracking request once it has sent WM_MOUSELEAVE, so it is asked for again on
  // each move. Without it the hover colour would stay after the mouse has left the box.
  TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, box, 0};
  TrackMouseEvent(&track);
}

void OnLButtonDown(HWND box, MessageBoxState& s, int32_t x, int32_t y) {
  const int32_t hit = HitTest(s, x, y);
  if (hit < 0) {
    s.pressed = -1;
    return;
  }
  s.pressed = hit;
  // The focus moves on the press, and stays there even if the button is released elsewhere and
  // nothing is chosen.
  s.buttons.focused = hit;
  // With the capture the release arrives here even when it happens outside the box, so pressed
  // does not stay set.
  SetCapture(box);
  Repaint(box);
}

void OnLButtonUp(HWND box, MessageBoxState& s, int32_t x, int32_t y) {
  const int32_t hit = HitTest(s, x, y);
  // The pressed button is saved before the field is cleared, because the repaint must show it
  // raised while the comparison below still needs its index.
  const int32_t was = s.pressed;
  s.pressed = -1;
  if (GetCapture() == box) ReleaseCapture();
  Repaint(box);
  if (was >= 0 && was < s.buttons.count && was == hit) Choose(s, was);
}

LRESULT CALLBACK MessageBoxWndProc(HWND box, UINT message, WPARAM wp, LPARAM lp) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(box, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return DefWindowProcW(box, message, wp, lp);
  }
  MessageBoxState* s = StateOf(box);
  if (!s) return DefWindowProcW(box, message, wp, lp);
  // The coordinates are signed: with the mouse captured left of the box, a low word of 0xFFFB
  // means -5, and without the cast through int16_t it would read as 65531.
  const int32_t x = static_cast<int16_t>(LOWORD(lp));
  const int32_t y = static_cast<int16_t>(HIWORD(lp));
  switch (message) {
    case WM_PAINT:
      PaintMessageBox(box, *s);
      return 0;
    case WM_PRINTCLIENT:  // the same picture into a caller's DC
      PaintMessageBoxTo(reinterpret_cast<HDC>(wp), *s);
      return 0;
    // Claims the background as erased, since the paint covers the whole client area; the default
    // erase would flash between two pictures.
    case WM_ERASEBKGND:
      return 1;
    case WM_CLOSE:
      // Closing is answered like Escape. The default handling would destroy the window at once,
      // before the owner is enabled again.
      Choose(*s, s->buttons.count - 1);
      return 0;
    case WM_SETCURSOR:
      // The class cursor is the arrow, so the hand has to be set here and TRUE returned, or the
      // default handling would put the arrow back.
      if (LOWORD(lp) == HTCLIENT && s->hovered >= 0) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
      }
      break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // A key the box does not use falls through to the default handling, which turns Alt+F4 into
      // a close request and so into the last button.
      if (HandleMessageBoxKey(box, *s, wp)) return 0;
      break;
    case WM_MOUSEMOVE:
      OnMouseMove(box, *s, x, y);
      return 0;
    case WM_LBUTTONDOWN:
      OnLButtonDown(box, *s, x, y);
      return 0;
    case WM_LBUTTONUP:
      OnLButtonUp(box, *s, x, y);
      return 0;
    case WM_MOUSELEAVE:
      if (s->hovered >= 0) {
        s->hovered = -1;
        Repaint(box);
      }
      return 0;
    case WM_NCDESTROY:
      // The state dies with the call that opened the box; late messages
      // must not reach it.
      SetWindowLongPtrW(box, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return DefWindowProcW(box, message, wp, lp);
}

// Registers on the first box and remembers success only, so a failed attempt is tried again at the
// next box.
bool RegisterBoxClass() {
  MessageBoxModule& m = Module();
  if (m.classRegistered) return true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_DROPSHADOW;
  wc.lpfnWndProc = MessageBoxWndProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kMessageBoxClass;
  // A class left from an earlier registration of this module is reused.
  m.classRegistered = RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  return m.classRegistered;
}

UINT BeepOf(int32_t icon_kind) {
  switch (icon_kind) {
    case kIconError:
      return MB_ICONHAND;
    case kIconQuestion:
      return MB_ICONQUESTION;
    case kIconWarning:
      return MB_ICONEXCLAMATION;
    default:
      return MB_ICONASTERISK;
  }
}

// Centred on the reference rectangle, then pushed inside the work area of
// its monitor; the left and top edges win on a screen smaller than the box.
POINT PlaceBox(const RECT& reference, int32_t width, int32_t height) {
  // A 560 px wide box over a reference from 0 to 1920 starts at 0 + (1920 - 560) / 2 = 680. The
  // difference is negative for a reference smaller than the box, which then sticks out evenly on
  // both sides.
  POINT at{reference.left + ((reference.right - reference.left) - width) / 2,
           reference.top + ((reference.bottom - reference.top) - height) / 2};
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  HMONITOR monitor = MonitorFromRect(&reference, MONITOR_DEFAULTTONEAREST);
  if (monitor && GetMonitorInfoW(monitor, &info)) {
    const RECT& work = info.rcWork;
    if (at.x + width > work.right) at.x = work.right - width;
    if (at.y + height > work.bottom) at.y = work.bottom - height;
    // These two come after the right and bottom corrections on purpose: being last, they decide
    // when both sides cannot be met, so the caption and the icon stay visible.
    at.x = std::max<LONG>(at.x, work.left);
    at.y = std::max<LONG>(at.y, work.top);
  }
  return at;
}

// Runs until a button is chosen, the program quits, or the window is gone, and gives the chosen id
// or the last button's. With nested boxes the inner loop serves the outer box's messages too, but
// the outer call returns only after the inner one has.
int RunModalLoop(HWND box, MessageBoxState& s) {
  MSG msg{};
  while (!s.done) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // WM_QUIT is taken off the queue by this call, so it is posted again for the loop outside; in
    // nested boxes each level passes it on in turn.
    if (got == 0) {
      // Closing the box must not swallow the program's quit.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (got == -1) break;
    // Keys for any other window of the thread are offered to the box first, so it can be worked
    // even when the focus is elsewhere. The box's own keys are left out because its window
    // procedure handles them; otherwise one Tab would move the focus twice.
    if ((msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) && msg.hwnd != box &&
        HandleMessageBoxKey(box, s, msg.wParam)) {
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    // Destroyed under the loop (its owner went away): nothing could ever
    // choose a button again, so the box counts as closed.
    if (!IsWindow(box)) break;
  }
  // Reached without a choice after a quit, a failed GetMessageW or a destroyed window; the caller
  // then gets the same answer as for Escape.
  if (!s.done) {
    s.result = LastButtonId(s);
    s.done = true;
  }
  return s.result;
}

}  // namespace

int OpenMessageBoxCount() { return Module().openCount; }

int32_t MessageBoxIconKind(UINT type) {
  // The icon sits in the second hex digit of type and the button set in the first: MB_YESNO with
  // MB_ICONQUESTION is 0x24, so this sees 0x20 and MessageBoxButtonsFor sees 4. No icon at all
  // counts as information.
  switch (type & 0xF0u) {
    case 0x10u:
      return kIconError;
    case 0x20u:
      return kIconQuestion;
    case 0x30u:
      return kIconWarning;
    default:
      return kIconInformation;
  }
}

MessageBoxButtons MessageBoxButtonsFor(UINT type, int32_t language) {
  // Language 1 is English, every other value gives the Turkish captions. They are string literals,
  // so the stored pointers stay valid for the whole run.
  const bool en = language == 1;
  const wchar_t* ok = en ? L"OK" : L"Tamam";
  const wchar_t* cancel = en ? L"Cancel" : L"\u0130ptal";
  const wchar_t* retry = en ? L"Retry" : L"Yeniden Dene";
  const wchar_t* yes = en ? L"Yes" : L"Evet";
  const wchar_t* no = en ? L"No" : L"Hay\u0131r";
  MessageBoxButtons b;
  auto add = [&b](int32_t id, const wchar_t* caption) {
    b.ids[b.count] = id;
    b.captions[b.count] = caption;
    ++b.count;
  };
  switch (type & 0x0Fu) {
    case MB_OKCANCEL:
      add(IDOK, ok);
      add(IDCANCEL, cancel);
      break;
    case MB_YESNOCANCEL:
      add(IDYES, yes);
      add(IDNO, no);
      add(IDCANCEL, cancel);
      break;
    case MB_YESNO:
      add(IDYES, yes);
      add(IDNO, no);
      break;
    case MB_RETRYCANCEL:
      add(IDRETRY, retry);
      add(IDCANCEL, cancel);
      break;
    default:  // MB_OK, MB_ABORTRETRYIGNORE and every unknown set
      add(IDOK, ok);
      break;
  }
  switch (type & 0xF00u) {
    case MB_DEFBUTTON2:
      // The default button is held inside the set: MB_DEFBUTTON2 with a lone OK focuses button 0,
      // and MB_DEFBUTTON3 with two buttons focuses the second.
      b.focused = b.count >= 2 ? 1 : 0;
      break;
    case MB_DEFBUTTON3:
      b.focused = b.count == 3 ? 2 : b.count - 1;
      break;
    default:
      b.focused = 0;
      break;
  }
  return b;
}

// Works out all sizes before the window exists, from the text, the scale and the number of
// buttons. It needs GDI+ running, because the height follows from the measured text.
MessageBoxGeometry LayoutMessageBoxFor(const std::wstring& text, float s, int32_t button_count) {
  MessageBoxGeometry g;
  g.width = Trunc(560.0f * s);
  Gdiplus::RectF measured(0, 0, 0, 0);
  {
    // Measuring needs a Graphics but no window, so a one-pixel bitmap lends one. Font, text hint
    // and format are those of the painting, so the lines break at the same places.
    Gdiplus::Bitmap scratch(1, 1, PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(&scratch);
    graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
    auto font = MakeFont(kFace, 15.0f * s);
    Gdiplus::StringFormat wrapped;
    const Gdiplus::RectF layout(0, 0, static_cast<float>(g.width) - 114.0f * s, 4000.0f);
    if (!text.empty()) graphics.MeasureString(text.c_str(), -1, font.get(), layout, &wrapped, &measured);
  }
  g.textHeight = Trunc(2.0f * s + measured.Height);
  // The text starts at 62, which is the 26 margin plus the 36 here. At scale 1 a measured height
  // of 20 gives textHeight 22 and a box of max(58, 40) + 24 + 52 + 44 = 178, with the buttons from
  // 108 to 152.
  g.height = std::max(g.textHeight + Trunc(36.0f * s), Trunc(40.0f * s)) + Trunc(24.0f * s) +
             2 * Trunc(26.0f * s) + Trunc(44.0f * s);
  const int32_t bw = Trunc(150.0f * s);
  const int32_t bh = Trunc(44.0f * s);
  const int32_t gap = Trunc(12.0f * s);
  const int32_t margin = Trunc(26.0f * s);
  // Bounds the writes into g.buttons to three, the largest set MessageBoxButtonsFor builds.
  const int32_t n = std::clamp(button_count, 0, 3);
  // The row is aligned to the right margin: at scale 1 two buttons start at 560 - 26 - 12 - 300 =
  // 222 and the second ends at 534.
  int32_t left = g.width - margin - (n - 1) * gap - n * bw;
  for (int32_t i = 0; i < n; ++i) {
    g.buttons[i] = RECT{left, g.height - margin - bh, left + bw, g.height - margin};
    left += bw + gap;
  }
  return g;
}

// Opens the box with everything it depends on passed in, and returns the chosen id once it is
// closed. Whenever the themed box cannot be made, the system box is shown with the caller's own
// arguments, so the question is still asked.
int ThemedMessageBoxIn(const MessageBoxContext& context, HWND owner, const wchar_t* text, const wchar_t* caption,
                       UINT type) {
  HWND main = context.mainWindow;
  if (!main || !IsWindow(main)) return MessageBoxW(owner, text, caption, type);

  MessageBoxState s;
  s.text = text ? text : L"";
  s.caption = caption ? caption : L"";
  // A scale of 0.1 or less, such as zero before any layout, is taken as 1; otherwise the box would
  // shrink to nothing.
  s.scale = context.uiScale > 0.1 ? static_cast<float>(context.uiScale) : 1.0f;
  s.iconKind = MessageBoxIconKind(type);
  s.buttons = MessageBoxButtonsFor(type, context.language);
  s.darkMode = context.darkMode;
  s.geometry = LayoutMessageBoxFor(s.text, s.scale, s.buttons.count);

  if (!RegisterBoxClass()) return MessageBoxW(owner, text, caption, type);

  const bool ownerIsWindow = owner && IsWindow(owner);
  // The owner may be a child control, but it is the top-level window that must be disabled to keep
  // input from everything in it.
  HWND root = ownerIsWindow ? GetAncestor(owner, GA_ROOT) : main;
  if (!root) root = main;
  RECT reference{};
  // Centres on the given owner if it is on screen, else on its top-level window, because a hidden
  // control's rectangle says little about where the operator is looking.
  GetWindowRect(ownerIsWindow && IsWindowVisible(owner) ? owner : root, &reference);
  const POINT at = PlaceBox(reference, s.geometry.width, s.geometry.height);

  HWND box = CreateWindowExW(0, kMessageBoxClass, s.caption.c_str(), WS_POPUP, at.x, at.y, s.geometry.width,
                             s.geometry.height, root, nullptr, GetModuleHandleW(nullptr), &s);
  if (!box) return MessageBoxW(owner, text, caption, type);

  // CreateRoundRectRgn takes the full width of the corner ellipse, so 28 matches the frame's
  // radius of 14. The extra pixel in width and height is there because the region leaves out its
  // right and bottom edges.
  const int32_t corner = Trunc(28.0f * s.scale);
  GdiObject<HRGN> region(CreateRoundRectRgn(0, 0, s.geometry.width + 1, s.geometry.height + 1, corner, corner));
  if (region && SetWindowRgn(box, region.get(), TRUE)) region.release();  // the window owns it now

  // A nested box over the same window finds it disabled already and must leave it so, since the
  // outer box is still open.
  const bool rootWasEnabled = IsWindowEnabled(root) != FALSE;
  ++Module().openCount;
  EnableWindow(root, FALSE);
  ShowWindow(box, SW_SHOW);
  SetForegroundWindow(box);
  SetFocus(box);
  MessageBeep(BeepOf(s.iconKind));

  RunModalLoop(box, s);

  if (rootWasEnabled) {
    // The owner is enabled before the box is destroyed. Windows cannot activate a disabled window,
    // so in the other order it would bring some other program's window to the front.
    EnableWindow(root, TRUE);
    DestroyWindow(box);
    --Module().openCount;
    SetForegroundWindow(root);
  } else {
    DestroyWindow(box);
    --Module().openCount;
  }
  return s.result != 0 ? s.result : LastButtonId(s);
}

// Takes the main window, scale, language and theme once per call, so a box that is open keeps its
// look if they change meanwhile.
int ThemedMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
  MessageBoxContext context;
  context.mainWindow = AppWindows().MainWindow;
  context.uiScale = GetUiScale();
  context.language = UiLanguage();
  context.darkMode = DarkMode();
  return ThemedMessageBoxIn(context, owner, text, caption, type);
}
