// The MDI and teach sub-panel: edit boxes, painting, and the bridge from the
// boxes' texts to the actions of mdi_teach_panel.cpp.
#include "mdi_teach_panel_win.h"

#include <commctrl.h>

#include <cstdio>
#include <memory>

#include "window_tree_win.h"
#include "caption_fit_win.h"
#include "draw_kit_win.h"
#include "fonts_win.h"
#include "machine_state.h"
#include "mdi.h"
#include "mdi_teach_panel.h"
#include "panel_operations_win.h"
#include "program_panel.h"
#include "teach_mode.h"
#include "teach_save_win.h"
#include "ui_texts.h"

namespace {

// Creates the four edit boxes once, shows those of the current mode, and paints the panel around
// them. Painting also positions the boxes and appends a hit rectangle with an action code for each
// button and row, so what can be clicked follows what was last drawn. RunPanelCommand closes the
// loop: it copies the box texts into PanelEditTexts, runs the action and writes back only the
// texts flagged as changed. Enter in a box is posted to the panel as a message carrying the box's
// control id. ShowModeEditBoxes has to run before the boxes exist; until then their handles are
// null and are skipped.
constexpr UINT WM_PANEL_EDIT_ENTER_ID = WM_APP + 0x4C0;
constexpr Gdiplus::ARGB kCyan = 0xFF00D2FF, kGreen = 0xFF2ECC71, kAmber = 0xFFFFAA00, kRed = 0xFFFF5A5A;

// One set for the whole process. The font has to be made before the boxes, since MakeBox hands it
// to each of them.
struct Boxes {
  HWND command = nullptr, feed = nullptr, spindle = nullptr, line = nullptr;
  HFONT font = nullptr;
  HBRUSH brush = nullptr;
};
Boxes g_boxes;
// The save callback is a plain function pointer with no context argument, so RunPanelCommand
// leaves the owner window here for SaveFromPanel.
HWND g_save_owner = nullptr;

using Gdiplus::RectF;

// Shared by all four boxes; the reference value is the control id given at subclassing, which
// tells the panel where Enter was pressed.
LRESULT CALLBACK CommandEditProc(HWND edit, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                 DWORD_PTR reference) {
  switch (message) {
    case WM_KEYDOWN:
      if (wparam == VK_RETURN) {
        // Posted rather than sent, so the key message is finished before the panel acts on it and
        // perhaps changes this box's text or focus.
        PostMessageW(GetParent(edit), WM_PANEL_EDIT_ENTER_ID, static_cast<WPARAM>(reference), 0);
        return 0;
      }
      break;
    case WM_CHAR:
      // Enter also arrives as a character, and a single-line edit control would beep at it.
      if (wparam == L'\r' || wparam == L'\n') return 0;
      break;
    case WM_NCDESTROY:
      // The subclass must come off before the window is gone; the message then still goes on to
      // the default handling.
      RemoveWindowSubclass(edit, CommandEditProc, id);
      break;
    default:
      break;
  }
  return DefSubclassProc(edit, message, wparam, lparam);
}

// The box starts hidden at a dummy size: ShowModeEditBoxes makes it visible and painting gives it
// its place. A failed creation returns null, and the next mode switch tries again.
HWND MakeBox(HWND panel, int id, const wchar_t* text, DWORD extra) {
  HWND box = CreateWindowExW(0, L"EDIT", text, WS_CHILD | ES_AUTOHSCROLL | extra, 0, 0, 10, 10, panel,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  if (!box) return nullptr;
  SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(g_boxes.font), TRUE);
  SetWindowSubclass(box, CommandEditProc, 1, static_cast<DWORD_PTR>(id));
  return box;
}

// Called from painting, so it moves the child only when an edge differs. Moving it every time
// would cause needless repaints.
void MoveWindowToRect(HWND parent, HWND child, const RectF& r) {
  if (!child) return;
  const RECT target{static_cast<LONG>(r.X), static_cast<LONG>(r.Y), static_cast<LONG>(r.X + r.Width),
                    static_cast<LONG>(r.Y + r.Height)};
  RECT now{};
  GetWindowRect(child, &now);
  // GetWindowRect answers in screen coordinates, while the target is in the parent's client area.
  // The rectangle is mapped as two points, its opposite corners.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&now), 2);
  if (now.left != target.left || now.top != target.top || now.right != target.right || now.bottom != target.bottom)
    MoveWindow(child, target.left, target.top, target.right - target.left, target.bottom - target.top, TRUE);
}

RectF Rect(const BoxF& b) { return RectF(b.x, b.y, b.w, b.h); }

// A caption whose line starts at (x, y) and may use the width up to right.
CaptionBox Text(Gdiplus::Graphics& g, const std::wstring& text, const Gdiplus::Font& font, Gdiplus::ARGB colour,
                float x, float y, float right, CaptionAlign h = CaptionAlign::Near) {
  return DrawCaption(g, text, font, colour, CaptionSpan(x, y, right, font.GetHeight(&g)), h);
}

void Frame(Gdiplus::Graphics& g, const RectF& r, float radius, Gdiplus::ARGB outline, float width) {
  Gdiplus::GraphicsPath path;
  AddClampedRoundRectToPath(path, r, radius);
  // The same colour as the edit box brush, RGB 16, 20, 26, so box and frame look like one field.
  Gdiplus::SolidBrush fill{Gdiplus::Color(0xFF10141A)};
  g.FillPath(&fill, &path);
  Gdiplus::Pen pen{Gdiplus::Color(outline), width};
  g.DrawPath(&pen, &path);
}

// The enabled flag changes only the look and the hover effect. The hit rectangle is registered
// either way, so an action's own checks decide whether anything happens.
void DrawAccentButton(Gdiplus::Graphics& g, const RectF& r, const std::wstring& caption, int action,
                      Gdiplus::ARGB accent, bool enabled, float s) {
  const bool hovered = HoveredPanelAction() == action && enabled;
  Gdiplus::GraphicsPath path;
  AddClampedRoundRectToPath(path, r, 7 * s);
  // The gradient runs one pixel past both edges, because a GDI+ gradient repeats at its ends and
  // could show a stray line there.
  Gdiplus::LinearGradientBrush fill(Gdiplus::PointF(0, r.Y - 1), Gdiplus::PointF(0, r.Y + r.Height + 1),
                                    Gdiplus::Color(hovered ? 0xFF343C4B : 0xFF242932),
                                    Gdiplus::Color(hovered ? 0xFF282E3A : 0xFF1A1E25));
  g.FillPath(&fill, &path);
  // An idle button keeps the accent's colour at alpha 160: amber 0xFFFFAA00 becomes 0xA0FFAA00. A
  // hovered one uses it at full strength.
  const Gdiplus::ARGB outline = !enabled ? 0x4678828C : hovered ? accent : ((accent & 0x00FFFFFF) | 0xA0000000);
  Gdiplus::Pen pen{Gdiplus::Color(outline), hovered ? 1.8f : 1.2f};
  g.DrawPath(&pen, &path);
  auto font = MakeFont(L"Segoe UI", 14 * s, Gdiplus::FontStyleBold);
  DrawCaption(g, caption, *font, !enabled ? 0xFF6E7680 : hovered ? accent : 0xFFE6EBF0,
              RectF(r.X + 5 * s, r.Y, r.Width - 10 * s, r.Height));
  PanelActionTable().push_back({{static_cast<int32_t>(r.X), static_cast<int32_t>(r.Y),
                                 static_cast<int32_t>(r.X + r.Width), static_cast<int32_t>(r.Y + r.Height)},
                                action});
}

void DrawCompactDro(Gdiplus::Graphics& g, float x, float y, float s) {
  static const wchar_t* const kAxes[3] = {L"X", L"Y", L"Z"};
  static const Gdiplus::ARGB kColours[3] = {0xFFEB4646, 0xFF3CD25A, 0xFF4696F5};
  auto font = MakeFont(L"Consolas", 17 * s, Gdiplus::FontStyleBold);
  for (int axis = 0; axis < 3; ++axis) {
    wchar_t text[48];
    // The fixed field of nine characters in a monospaced font keeps the digits in place as the
    // values change; -12.5 prints as "-12.500" behind two padding spaces.
    std::swprintf(text, 48, L"%ls %9.3f", kAxes[axis], static_cast<double>(LivePositions().Work[axis]));
    // Columns are 150 units apart and 146 wide. At scale 1 with x = 14, Y runs from 164 to 310.
    const float left = x + 150 * s * static_cast<float>(axis);
    Text(g, text, *font, kColours[axis], left, y, left + 146 * s);
  }
}

void Separator(Gdiplus::Graphics& g, float x0, float x1, float y) {
  Gdiplus::Pen pen{Gdiplus::Color(70, 120, 135, 150), 1};
  g.DrawLine(&pen, x0, y, x1, y);
}

bool SaveFromPanel(std::wstring& path) { return SaveTeachProgram(g_save_owner, path); }

}  // namespace

HBRUSH EditBoxBrush() { return g_boxes.brush; }

std::wstring GetWindowTextString(HWND window) {
  if (!window) return std::wstring();
  const int length = GetWindowTextLengthW(window);
  // One more than the reported length, which leaves out the terminating null that GetWindowTextW
  // writes.
  std::wstring text(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
  const int got = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  // Cut to the count really copied, because the reported length may be larger than the text. A
  // failed read gives an empty string.
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  return text;
}

// Can be called at every mode switch: font, brush and boxes are made only while their handles are
// null, so typed text survives a switch. Visibility, focus and the 3D view are set again each
// time.
void ShowModeEditBoxes(HWND panel) {
  if (!g_boxes.font) {
    const double scale = GetUiScale();
    // A scale of 0.1 or less is taken as unusable and replaced by 1.
    const float s = scale > 0.1 ? static_cast<float>(scale) : 1.0f;
    // A negative height asks for character height instead of cell height. Scale 1.25 gives 22.5,
    // cut to 22.
    g_boxes.font = CreateFontW(-static_cast<int>(18 * s), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, FIXED_PITCH | FF_MODERN,
                               ResolveFontFamily(L"Consolas").c_str());
    g_boxes.brush = CreateSolidBrush(RGB(16, 20, 26));
    // Keeps the panel's own painting from drawing over the edit boxes.
    SetWindowLongPtrW(panel, GWL_STYLE, GetWindowLongPtrW(panel, GWL_STYLE) | WS_CLIPCHILDREN);
  }
  if (!g_boxes.command) g_boxes.command = MakeBox(panel, kMdiCommandEditId, L"", 0);
  // ES_NUMBER lets only digits be typed, and the starting text makes F / S usable at once.
  if (!g_boxes.feed) g_boxes.feed = MakeBox(panel, kTeachFeedEditId, L"1500", ES_NUMBER);
  if (!g_boxes.spindle) g_boxes.spindle = MakeBox(panel, kTeachSpindleEditId, L"12000", ES_NUMBER);
  if (!g_boxes.line) g_boxes.line = MakeBox(panel, kTeachLineEditId, L"", 0);
  const int32_t mode = ProgramPanelMode();
  const int mdi = mode == kPanelMdi ? SW_SHOW : SW_HIDE, teach = mode == kPanelTeach ? SW_SHOW : SW_HIDE;
  if (g_boxes.command) ShowWindow(g_boxes.command, mdi);
  for (HWND box : {g_boxes.feed, g_boxes.spindle, g_boxes.line})
    if (box) ShowWindow(box, teach);
  // In MDI mode typing can start right away. Otherwise the panel takes the focus, so that a box
  // just hidden doesn't keep the keyboard.
  SetFocus(mode == kPanelMdi && g_boxes.command ? g_boxes.command : panel);
  ApplyPanelModeToView(mode);
}

void RunPanelCommand(HWND panel, int action) {
  PanelEditTexts edits;
  // All four texts are read whatever the action is; a box that doesn't exist reads as empty.
  edits.command = GetWindowTextString(g_boxes.command);
  edits.feed = GetWindowTextString(g_boxes.feed);
  edits.spindle = GetWindowTextString(g_boxes.spindle);
  edits.line = GetWindowTextString(g_boxes.line);
  // Must be set before the action runs, since saving reads it from inside the call.
  g_save_owner = panel;
  PanelCommandHost host;
  host.SaveProgram = SaveFromPanel;
  RunPanelCommandOn(action, edits, host);
  if (edits.commandChanged && g_boxes.command) SetWindowTextW(g_boxes.command, edits.command.c_str());
  // Comes after the new text is set, because the selection has to span that text; 0 and -1 select
  // all of it.
  if (edits.commandSelectAll && g_boxes.command) {
    SetFocus(g_boxes.command);
    SendMessageW(g_boxes.command, EM_SETSEL, 0, -1);
  }
  // An unflagged line is left alone, so a refused update keeps what the user typed and the caret
  // position.
  if (edits.lineChanged && g_boxes.line) SetWindowTextW(g_boxes.line, edits.line.c_str());
}

// Paints one mode per call, and the MDI branch returns early. The hit rectangles come from the
// same layout boxes as the drawing, so the two can't drift apart.
void DrawMdiTeachPanel(Gdiplus::Graphics& g, HWND panel, int w, int h, float s, bool light, float top) {
  const Gdiplus::ARGB text = light ? 0xFF191E28 : 0xFFEBF0F5;
  const Gdiplus::ARGB dim = light ? 0xFF64707D : 0xFF8C96A5;
  auto title = MakeFont(L"Segoe UI", 18 * s, Gdiplus::FontStyleBold);
  auto small = MakeFont(L"Segoe UI", 13 * s);
  auto caption = MakeFont(L"Segoe UI", 13 * s, Gdiplus::FontStyleBold);
  auto list = MakeFont(L"Consolas", 16 * s);
  auto numbers = MakeFont(L"Consolas", 13 * s, Gdiplus::FontStyleBold);
  Gdiplus::SolidBrush text_brush{Gdiplus::Color(text)};
  const bool connected = CardLinkState().Connected;
  const bool can_run = connected && RunControl().RunState == kRunIdle;
  const float W = static_cast<float>(w);

  if (ProgramPanelMode() == kPanelMdi) {
    const MdiLayout l = ComputeMdiLayout(w, h, s, top);
    Text(g, UiPick(L"MDI — ELLE KOMUT", L"MDI — MANUAL COMMAND"), *title, kAmber, l.m, l.titleY, W - l.m);
    DrawCompactDro(g, l.m, l.droY, s);
    Frame(g, Rect(l.commandFrame), 6 * s, 0xC8FFAA00, 1.4f);
    MoveWindowToRect(panel, g_boxes.command, Rect(l.commandEdit));
    // RUN looks enabled only with the card connected, the run state idle and MdiStep at 0.
    DrawAccentButton(g, Rect(l.runButton), UiPick(L"▶ ÇALIŞTIR", L"▶ RUN"), kActionRun, kAmber,
                     can_run && RunControl().MdiStep == 0, s);
    const std::wstring status = MdiStatusText().empty() ? UiPick(L"Hazır", L"Ready") : MdiStatusText();
    const int32_t c = MdiStatusColour();
    // Code 3 is the red that RunPanelCommandOn sets on a refusal; codes other than 1 to 3 are
    // drawn grey.
    const Gdiplus::ARGB status_colour = c == 1 ? 0xFF00D2FF : c == 2 ? 0xFF2ECC71 : c == 3 ? 0xFFFF5050 : 0xFFA0AAB9;
    wchar_t modal[64];
    // Reads like "G90  G1  F1500", with the feed rounded to a whole number.
    std::swprintf(modal, 64, L"%ls  G%d  F%.0f", MdiModalState().Absolute ? L"G90" : L"G91",
                  MdiModalState().MotionMode, MdiModalState().Feed);
    // The modal state at the right, the status in what is left of the line.
    const CaptionBox shown = Text(g, modal, *caption, dim, l.m, l.statusY, W - l.m, CaptionAlign::Far);
    // Drawn second because its right limit, 12 units short of the modal text, is known only once
    // that text has been placed.
    Text(g, status, *caption, status_colour, l.m, l.statusY, shown.x - 12 * s);
    Separator(g, l.m, W - l.m, l.separatorY);
    Text(g, UiPick(L"GEÇMİŞ  (tıkla: kutuya al)", L"HISTORY  (click: copy to box)"), *caption, dim, l.m,
         l.historyTitleY, W - l.m);
    const std::vector<std::wstring>& history = MdiHistory();
    // History doesn't scroll: entries beyond the rows that fit are not drawn and can't be clicked.
    for (int32_t i = 0; i < l.shownRows && static_cast<size_t>(i) < history.size(); ++i) {
      const BoxF row{l.m, l.historyTop + l.rowPitch * static_cast<float>(i), W - 2 * l.m, l.rowHeight};
      if (HoveredPanelAction() == kActionHistoryRow + i) {
        Gdiplus::SolidBrush hover{Gdiplus::Color(30, 255, 255, 255)};
        g.FillRectangle(&hover, Rect(row));
      }
      DrawGCodeLineColored(g, history[static_cast<size_t>(i)], l.m + 8 * s, *list, row.y + 4 * s, text_brush, false,
                           false);
      PanelActionTable().push_back({ToPanelRect(row), kActionHistoryRow + i});
    }
    Text(g,
         UiPick(L"Desteklenen: G0 G1 X Y Z F  •  G90 G91  •  M3 M5 S  •  M8 M9      (Enter = çalıştır)",
                L"Supported: G0 G1 X Y Z F  •  G90 G91  •  M3 M5 S  •  M8 M9      (Enter = run)"),
         *small, dim, l.m, l.hintY, W - l.m);
    return;
  }

  const TeachLayout l = ComputeTeachLayout(w, h, s, top);
  const std::vector<std::wstring>& lines = TeachLines();
  Text(g, UiPick(L"ÖĞRENME MODU — Jog ile git, satır kaydet", L"TEACH MODE — Jog to position, record lines"), *title,
       kGreen, l.m, l.titleY, W - l.m);
  DrawCompactDro(g, l.m, l.droY, s);
  Text(g, L"F", *caption, text, l.feedCaptionX, l.captionY, l.feedFrame.x - 2 * s);
  Frame(g, Rect(l.feedFrame), 6 * s, 0xB42ECC71, 1.2f);
  MoveWindowToRect(panel, g_boxes.feed, Rect(l.feedEdit));
  Text(g, L"S", *caption, text, l.spindleCaptionX, l.captionY, l.spindleFrame.x - 2 * s);
  Frame(g, Rect(l.spindleFrame), 6 * s, 0xB42ECC71, 1.2f);
  MoveWindowToRect(panel, g_boxes.spindle, Rect(l.spindleEdit));
  // The same test as the action code uses for the cursor. It decides the line number in the label,
  // the frame's colour and whether UPDATE looks enabled.
  const bool selected = TeachCursor() >= 0 && static_cast<size_t>(TeachCursor()) < lines.size();
  const std::wstring label = selected ? UiPick(L"SATIR ", L"LINE ") + std::to_wstring(TeachCursor() + 1)
                                      : UiPick(L"SATIR -", L"LINE -");
  Text(g, label, *caption, text, l.m, l.lineLabelY, l.lineFrame.x > l.m + 20 * s ? l.lineFrame.x - 4 * s : W - l.m);
  Frame(g, Rect(l.lineFrame), 6 * s, selected ? 0xC8FFAA00 : 0x5A78828C, 1.2f);
  MoveWindowToRect(panel, g_boxes.line, Rect(l.lineEdit));
  DrawAccentButton(g, Rect(l.updateButton), UiPick(L"GÜNCELLE", L"UPDATE"), kActionUpdate, kAmber, selected, s);
  const bool has_lines = !lines.empty();
  // In the order of the layout's boxes: recording in the upper row, list actions in the lower.
  // Recording a point needs the connection, while F / S takes its values from the boxes and works
  // without it.
  const struct {
    const wchar_t *tr, *en;
    int action;
    Gdiplus::ARGB accent;
    bool enabled;
  } buttons[6] = {
      {L"G0 KAYDET", L"RECORD G0", kActionRecordG0, kCyan, connected},
      {L"G1 KAYDET", L"RECORD G1", kActionRecordG1, kGreen, connected},
      {L"F / S KAYDET", L"RECORD F / S", kActionRecordFs, kAmber, true},
      {L"SEÇİLİ SATIRI SİL", L"DELETE SELECTED", kActionDelete, kAmber, has_lines},
      {L"TEMİZLE", L"CLEAR ALL", kActionClearAll, kRed, has_lines},
      {L"DOSYA KAYDET", L"SAVE FILE", kActionSave, kGreen, has_lines},
  };
  for (int i = 0; i < 6; ++i)
    DrawAccentButton(g, Rect(l.buttons[i]), UiPick(buttons[i].tr, buttons[i].en), buttons[i].action,
                     buttons[i].accent, buttons[i].enabled, s);
  if (!TeachStatusText().empty()) Text(g, TeachStatusText(), *small, dim, l.m, l.statusY, W - l.m);
  Separator(g, l.m, W - l.m, l.separatorY);
  Text(g, UiPick(L"KAYITLI SATIRLAR (", L"RECORDED LINES (") + std::to_wstring(lines.size()) + L")", *caption, dim,
       l.m, l.listTitleY, W - l.m);
  // Must come before the offset is read: it carries out a pending scroll request and clamps an
  // offset left too large by deletions.
  UpdateTeachListScroll(l.visibleRows);
  const int32_t first = TeachListScroll();
  Gdiplus::StringFormat right;
  right.SetAlignment(Gdiplus::StringAlignmentFar);
  // The index is that of the line in the whole list, and only the vertical position is relative.
  // With first = 3, line index 5 is drawn two pitches down, 56 px at scale 1.
  for (int32_t i = first; i < first + TeachVisibleRows() && static_cast<size_t>(i) < lines.size(); ++i) {
    const BoxF row{l.m, l.listTop + static_cast<float>(i - first) * l.rowPitch, W - 2 * l.m, l.rowHeight};
    const bool is_cursor = i == TeachCursor();
    // The cursor's colour wins over the hover colour when both apply to a row.
    if (is_cursor || HoveredPanelAction() == kActionTeachRow + i) {
      Gdiplus::SolidBrush fill{is_cursor ? Gdiplus::Color(70, 255, 170, 0) : Gdiplus::Color(28, 255, 255, 255)};
      g.FillRectangle(&fill, Rect(row));
    }
    const std::wstring number = std::to_wstring(i + 1);
    Gdiplus::SolidBrush number_brush{Gdiplus::Color(is_cursor ? kAmber : dim)};
    // Right-aligned in a 40-unit column so that 9 and 10 line up; the line's text starts at 52,
    // leaving a gap of 12.
    g.DrawString(number.c_str(), -1, numbers.get(), RectF(l.m, row.y + 5 * s, 40 * s, 28 * s), &right,
                 &number_brush);
    DrawGCodeLineColored(g, lines[static_cast<size_t>(i)], l.m + 52 * s, *list, row.y + 4 * s, text_brush, false,
                         false);
    // The code holds the line's index in the list, not its row on screen, so 1005 selects index 5
    // however far the list is scrolled.
    PanelActionTable().push_back({ToPanelRect(row), kActionTeachRow + i});
  }
}
