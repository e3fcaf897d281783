// The M6 scenario editor's controls on the TOOLS / M6 page: creation,
// captions, showing, the enable rules on the controls, the commands and
// list input passed on by the settings window, and the page painting. The
// operations and the editor's copy of the scenarios are scenario_editor.h.
// GUI thread only.
#include "scenario_editor_win.h"

#include <commctrl.h>

#include <cwchar>
#include <string>

#include "caption_fit_win.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "machine_operations.h"
#include "message_box_win.h"
#include "scenario_editor.h"
#include "tool_change.h"
#include "settings_theme.h"
#include "settings_window_win.h"
#include "theme_win.h"
#include "tool_change_file.h"
#include "ui_texts.h"
#include "window_tree_win.h"

namespace {

// Connects the child controls of one host window to the window-free operations on the shared state
// from ScenarioEditor(). CreateScenarioEditor has to run first, because it stores the host on
// which the controls are looked up. A command reads the controls into fields, runs on the draft,
// and its result then drives the controls, the enables and a repaint. The step list is not a
// control: PaintToolChangePage draws it from the same state, so a click, a wheel turn or an edit
// becomes visible only through InvalidateRect on the host.
HWND g_host = nullptr;

// Null before the host is set and for a control that was not created, so callers test the result
// before using it.
HWND Item(int id) { return g_host ? GetDlgItem(g_host, id) : nullptr; }

// The index in this array also selects the rectangle in CreateScenarioEditor and the caption in
// SetScenarioEditorCaptions. A change of order has to be made in all three.
constexpr int kCommandIds[7] = {kScenarioAdd,  kScenarioUpdate,   kScenarioDelete, kScenarioUp,
                                kScenarioDown, kScenarioDefaults, kScenarioSave};

// Without WS_VISIBLE the control stays hidden until ShowScenarioEditor(true). For a child window
// the menu argument carries the control id, which is what GetDlgItem searches for in Item.
HWND MakeChild(const wchar_t* cls, DWORD style, int id, int x, int y, int w, int h) {
  return CreateWindowExW(0, cls, L"", WS_CHILD | style, x, y, w, h, g_host,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

std::wstring TextOf(HWND c) {
  // Room for 32 characters and the terminator; a longer text is cut. The zeroed buffer makes a
  // missing control read as empty text.
  wchar_t buffer[33] = {};
  if (c) GetWindowTextW(c, buffer, 33);
  return buffer;
}

StepEditorFields FieldsFromEditor() {
  StepEditorFields f;
  if (HWND combo = Item(kScenarioActionCombo)) {
    const LRESULT sel = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    f.Kind = sel == CB_ERR ? -1 : static_cast<int>(sel);
  }
  f.P1 = TextOf(Item(kScenarioParam1));
  f.P2 = TextOf(Item(kScenarioParam2));
  return f;
}

void UpdateParameterCues() {
  HWND combo = Item(kScenarioActionCombo);
  // With nothing selected CB_GETCURSEL returns CB_ERR, which is -1, the same kind as for a missing
  // combo.
  const int kind = combo ? static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0)) : -1;
  const std::wstring c1 = ParamCue1(kind), c2 = ParamCue2(kind);
  // TRUE keeps the cue visible in an empty edit even while it has the focus.
  if (HWND e = Item(kScenarioParam1)) SendMessageW(e, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(c1.c_str()));
  if (HWND e = Item(kScenarioParam2)) SendMessageW(e, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(c2.c_str()));
}

void FillActionCombo() {
  HWND combo = Item(kScenarioActionCombo);
  if (!combo) return;
  // Read before CB_RESETCONTENT, which drops the selection. The item index is the step kind, so
  // refilling with names in another language restores the same kind; on the first fill nothing is
  // selected and kind 0 is taken.
  LRESULT sel = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (int k = 0; k < kStepKindCount; ++k)
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(StepKindName(k)));
  SendMessageW(combo, CB_SETCURSEL, sel == CB_ERR ? 0 : sel, 0);
  UpdateParameterCues();
}

void SetToolButtonCaptions() {
  for (int t = 1; t <= 5; ++t) {
    HWND b = Item(kScenarioToolButtonBase + t);
    if (!b) continue;
    wchar_t caption[48];
    // The mark follows the machine's active tool, not the tool whose scenario is being edited; the
    // two can differ.
    if (t == OperatorControls().ActiveTool)
      std::swprintf(caption, 48, UiPick(L"T%d   (aşağıda)", L"T%d   (down)"), t);
    else
      std::swprintf(caption, 48, L"T%d", t);
    SetWindowTextW(b, caption);
    InvalidateRect(b, nullptr, FALSE);
  }
}

// No is the default button, so Enter alone does not confirm, and any answer other than Yes counts
// as a refusal.
bool ConfirmDefaults(int tool) {
  const std::wstring q = ScenarioDefaultsQuestion(tool);
  return ThemedMessageBox(g_host, q.c_str(), UiPick(L"M6 Senaryo", L"M6 Scenario"),
                          MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

// The active tool is written together with the scenarios, as CreateScenarioEditor loads both from
// the same file.
bool SaveScenarios(const ToolScenarios& scenarios) { return SaveToolChangeXml(OperatorControls().ActiveTool, scenarios); }

void Line(HDC dc, const wchar_t* text, HFONT font, COLORREF colour, int l, int t, int r, int b, UINT extra = 0) {
  SetTextColor(dc, colour);
  DrawGdiCaption(dc, text, font, RECT{l, t, r, b}, DT_SINGLELINE | DT_VCENTER | extra);
}

void Wrapped(HDC dc, const wchar_t* text, HFONT font, COLORREF colour, int l, int t, int r, int b) {
  SetTextColor(dc, colour);
  DrawGdiCaption(dc, text, font, RECT{l, t, r, b}, DT_WORDBREAK);
}

}  // namespace

void CreateScenarioEditor(HWND host) {
  g_host = host;
  // The load is handed the current value, so if it leaves the variable alone the active tool stays
  // as it was.
  int32_t active = OperatorControls().ActiveTool;
  const ToolChangeLoadResult loaded = LoadToolChangeXml(&active);
  OperatorControls().ActiveTool = active;
  // Has to follow the load, otherwise the draft would start from the scenarios that were in use
  // before it.
  ResetScenarioDraft(CurrentToolScenarios());
  // Opens on the active tool after a successful read; a value outside 1..5, such as 0, opens T1.
  // Without a read the editor's tool stays unchanged.
  if (loaded.FileRead) ScenarioEditor().Tool = active >= 1 && active <= 5 ? active : 1;
  const std::wstring notice = ToolChangeLoadText(loaded, UiLanguage());
  if (!notice.empty())
    ThemedMessageBox(nullptr, notice.c_str(), UiPick(L"M6 Senaryo", L"M6 Scenario"), MB_OK | MB_ICONWARNING);
  // Buttons are 50 apart: T1 starts at y 176 and T5 at 376, ending at 418, just above the help
  // text painted from 428.
  for (int t = 1; t <= 5; ++t)
    if (HWND b = MakeChild(L"BUTTON", BS_PUSHBUTTON, kScenarioToolButtonBase + t, 40, 176 + 50 * (t - 1), 205, 42))
      SetWindowSubclass(b, SettingsFlatButtonProc, 0, 0);
  // The height of 300 includes the dropped-down list; the closed box takes its height from the
  // font.
  MakeChild(L"COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL, kScenarioActionCombo, 270, 468, 210, 300);
  MakeChild(L"EDIT", WS_BORDER | ES_CENTER | ES_AUTOHSCROLL, kScenarioParam1, 486, 468, 86, 30);
  MakeChild(L"EDIT", WS_BORDER | ES_CENTER | ES_AUTOHSCROLL, kScenarioParam2, 578, 468, 92, 30);
  for (int id : {kScenarioActionCombo, kScenarioParam1, kScenarioParam2})
    if (HWND c = Item(id)) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(SettingsFont(3)), FALSE);
  // x, y, width and height in the order of kCommandIds: five buttons at y 504, then Defaults and
  // Save at 540.
  const int places[7][4] = {{270, 504, 76, 32}, {352, 504, 96, 32}, {454, 504, 64, 32}, {524, 504, 70, 32},
                            {600, 504, 70, 32}, {270, 540, 140, 32}, {530, 540, 140, 32}};
  for (int i = 0; i < 7; ++i)
    if (HWND b = MakeChild(L"BUTTON", BS_PUSHBUTTON, kCommandIds[i], places[i][0], places[i][1], places[i][2],
                           places[i][3])) {
      SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(SettingsFont(2)), FALSE);
      SetWindowSubclass(b, SettingsFlatButtonProc, 0, 0);
    }
  for (int t = 1; t <= 5; ++t)
    if (HWND b = Item(kScenarioToolButtonBase + t))
      SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(SettingsFont(2)), FALSE);
  FillActionCombo();
  SetToolButtonCaptions();
}

// The command buttons are created with empty text and get their captions only here, so this has to
// run after creation and again after a language change. Refilling the combo keeps the chosen kind.
void SetScenarioEditorCaptions() {
  static const wchar_t* const kCaptions[7][2] = {{L"Ekle", L"Add"},       {L"Güncelle", L"Update"},
                                                 {L"Sil", L"Delete"},      {L"Yukarı", L"Up"},
                                                 {L"Aşağı", L"Down"},      {L"Varsayılan", L"Defaults"},
                                                 {L"Kaydet", L"Save"}};
  for (int i = 0; i < 7; ++i)
    if (HWND b = Item(kCommandIds[i])) SetWindowTextW(b, UiPick(kCaptions[i][0], kCaptions[i][1]));
  FillActionCombo();
  SetToolButtonCaptions();
}

void ShowScenarioEditor(bool show) {
  // SW_SHOWNA shows a control without activating it, so the focus is not moved.
  const int mode = show ? SW_SHOWNA : SW_HIDE;
  for (int id : {kScenarioActionCombo, kScenarioParam1, kScenarioParam2})
    if (HWND c = Item(id)) ShowWindow(c, mode);
  for (int id : kCommandIds)
    if (HWND c = Item(id)) ShowWindow(c, mode);
  for (int t = 1; t <= 5; ++t)
    if (HWND c = Item(kScenarioToolButtonBase + t)) ShowWindow(c, mode);
  // The active tool may have changed while the page was hidden.
  if (show) SetToolButtonCaptions();
}

// The rules are evaluated only at the moment of the call, so it has to be called again after a
// change of draft, selection, lock or tool change phase.
void EnableScenarioButtons() {
  const ScenarioEnables e =
      ScenarioEditorEnables(ScenarioEditor().Draft, IsSettingsUnlocked(), RunControl().ToolChangePhase);
  auto enable = [](int id, bool on) {
    if (HWND c = Item(id)) EnableWindow(c, on ? TRUE : FALSE);
  };
  for (int id : {kScenarioActionCombo, kScenarioParam1, kScenarioParam2, kScenarioAdd, kScenarioDefaults, kScenarioSave})
    enable(id, e.Editable);
  enable(kScenarioUpdate, e.Update);
  enable(kScenarioDelete, e.Delete);
  enable(kScenarioUp, e.Up);
  enable(kScenarioDown, e.Down);
  // The tool buttons are repainted but never disabled here, so another tool's scenario can still
  // be opened while editing is locked.
  for (int t = 1; t <= 5; ++t)
    if (HWND c = Item(kScenarioToolButtonBase + t)) InvalidateRect(c, nullptr, FALSE);
}

void ShowStepInEditor() {
  const std::vector<ToolChangeStep>& s = EditedScenario(ScenarioEditor().Draft);
  const int sel = ScenarioEditor().SelectedStep;
  // With no selection, or one past the end of the scenario, the combo and the edits keep what they
  // hold.
  if (sel < 0 || sel >= static_cast<int>(s.size())) return;
  const StepEditorFields f = FieldsFromStep(s[static_cast<size_t>(sel)]);
  if (HWND combo = Item(kScenarioActionCombo)) SendMessageW(combo, CB_SETCURSEL, f.Kind, 0);
  if (HWND e = Item(kScenarioParam1)) SetWindowTextW(e, f.P1.c_str());
  if (HWND e = Item(kScenarioParam2)) SetWindowTextW(e, f.P2.c_str());
  // CB_SETCURSEL sends the host no selection change, so the cues have to be updated here.
  UpdateParameterCues();
}

bool OnScenarioEditorCommand(HWND host, int id) {
  ScenarioEditorContext context;
  context.InUse = &CurrentToolScenarios();
  // The enables follow a change only when they are applied; the commands are held here too.
  context.Unlocked = IsSettingsUnlocked() && !IsToolChangeActive();
  context.MachineBusy = MachineBusy();
  context.ConfirmDefaults = ConfirmDefaults;
  context.Save = SaveScenarios;
  // The controls are read before the command runs, since ShowStepInEditor may overwrite them
  // afterwards.
  const ScenarioCommandResult r = ScenarioEditorCommand(context, id, FieldsFromEditor());
  if (!r.Handled) return false;
  // Choosing another kind changes only the cues: typed parameters stay, and neither the list nor
  // the enables need refreshing.
  if (id == kScenarioActionCombo) {
    UpdateParameterCues();
    return true;
  }
  if (r.ShowSelection) ShowStepInEditor();
  EnableScenarioButtons();
  if (host) InvalidateRect(host, nullptr, FALSE);
  return true;
}

void ScenarioListClick(int x, int y) {
  if (!ScenarioEditorClick(ScenarioEditor().Draft, x, y, GetUiScale())) return;
  ShowStepInEditor();
  EnableScenarioButtons();
  if (g_host) InvalidateRect(g_host, nullptr, FALSE);
}

// Scrolling does not touch the selection, so the fields and the enables stay as they are.
void ScenarioListWheel(int delta) {
  ScenarioEditorWheel(ScenarioEditor().Draft, delta);
  if (g_host) InvalidateRect(g_host, nullptr, FALSE);
}

namespace {
// Theme colours hold red in the high byte, COLORREF in the low one: 0x102030 becomes 0x302010.
COLORREF Rgb(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }
}  // namespace

void PaintToolChangePage(HDC dc) {
  const SettingsColours& t = SettingsColoursFor(DarkMode());
  const COLORREF heading = Rgb(t.heading), body = Rgb(t.body);
  HFONT small = SettingsFont(6), large = SettingsFont(2);
  SetBkMode(dc, TRANSPARENT);
  const ScenarioEditorState& e = ScenarioEditor();
  Line(dc, UiPick(L"M6 TAKIM DEĞİŞTİRME", L"M6 TOOL CHANGE"), small, body, 40, 131, 260, 147);
  Line(dc, UiPick(L"TAKIM SEÇ", L"SELECT TOOL"), large, heading, 40, 148, 260, 172);
  Wrapped(dc,
          UiPick(L"Takıma tıkla: o takımın senaryosu sağda açılır ve düzenlenir.\nG-kodda M6 Tn gelince Tn'nin "
                 L"senaryosu çalışır.\nBitince X/Y/Z, M6 noktasına kendiliğinden döner.",
                 L"Click a tool: its scenario opens on the right for editing.\nWhen M6 Tn comes in the G-code, the Tn "
                 L"scenario runs.\nAfterwards X/Y/Z return to the M6 point automatically."),
          small, body, 40, 428, 255, 572);
  wchar_t title[96];
  std::swprintf(title, 96, UiPick(L"T%d SENARYOSU  (M6 T%d)", L"T%d SCENARIO  (M6 T%d)"), e.Tool, e.Tool);
  Line(dc, title, large, heading, 270, 132, 670, 156);
  FillRoundRectGdi(dc, 8, 270, 158, 670, 446, Rgb(t.card), Rgb(t.listBorder), 1);
  const std::vector<ToolChangeStep>& s = EditedScenario(ScenarioEditor().Draft);
  const int n = static_cast<int>(s.size());
  if (n == 0)
    Wrapped(dc,
            UiPick(L"Bu takım için senaryo yok. Aşağıdan eylem seçip Ekle'ye basın.",
                   L"No scenario for this tool. Choose an action below and press Add."),
            small, body, 282, 168, 658, 238);
  const RunControlRecord& rc = RunControl();
  for (int r = 0; r < kScenarioRows; ++r) {
    // List row to step index: with FirstRow 5 the top row is step 5, numbered "6.".
    const int i = e.FirstRow + r;
    if (i >= n) break;
    // Rows are 22 high; the last one, r = 12, spans 423 to 445 and so stays inside the card that
    // ends at 446.
    RECT row{272, 159 + 22 * r, 668, 181 + 22 * r};
    const bool selected = i == e.SelectedStep;
    if (selected) {
      HBRUSH b = CreateSolidBrush(Rgb(t.pickFill));
      FillRect(dc, &row, b);
      DeleteObject(b);
    }
    // The row of the step the running tool change executes.
    if (ScenarioRowIsRunningStep(CurrentToolScenarios(), e.Tool, i, rc.ToolChangePhase, ToolChangeTarget(),
                                 ToolChangeStepIndex())) {
      // Painted after the selection fill, so a row that is both selected and running shows this
      // fill, while its text keeps the selected colour.
      HBRUSH b = CreateSolidBrush(Rgb(t.hoverFill));
      FillRect(dc, &row, b);
      DeleteObject(b);
    }
    wchar_t number[16];
    std::swprintf(number, 16, L"%d.", i + 1);
    Line(dc, number, small, body, row.left + 6, row.top, row.left + 36, row.bottom);
    const std::wstring text = FormatStepText(s[static_cast<size_t>(i)]);
    Line(dc, text.c_str(), small, selected ? Rgb(t.pickText) : heading, row.left + 38, row.top, row.right - 6,
         row.bottom, DT_END_ELLIPSIS);
  }
  // A status text takes the place of the hint in the strip below the list.
  if (!e.Status.empty())
    Line(dc, e.Status.c_str(), small, Rgb(t.warning), 270, 446, 670, 466);
  else
    Line(dc, UiPick(L"Satıra tıkla → düzenle. Ekle: seçili satırın altına.", L"Click a row → edit. Add: below the selected row."),
         small, body, 270, 446, 670, 466);
}
