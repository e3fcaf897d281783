// The MDI and teach sub-panel: layout, state and actions.
#include "mdi_teach_panel.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>

#include "mdi.h"
#include "program_panel.h"
#include "program_listing.h"
#include "teach_mode.h"
#include "ui_texts.h"

namespace {

// Works out where the panel's parts go, keeps the sub-panel's small state in one static record,
// and turns action codes into changes of the recorded lines, the cursor, the status texts and the
// edit texts. The layout functions are pure: they walk a y coordinate down the panel and return
// pixel boxes for the painter. An action may leave a scroll request in the record, which
// UpdateTeachListScroll carries out at the next paint. Edit texts go in and out through
// PanelEditTexts, whose flags tell the caller what to write back.
struct ModuleState {
  std::wstring status;
  int32_t list_scroll = 0;
  int32_t visible_rows = 1;
  bool scroll_to_cursor = false;
  bool mode_shown = false;
  int32_t highlight = -1;
};

ModuleState& Module() {
  static ModuleState state;
  return state;
}

// Guards each use of the cursor as an index here; -1, the value set when the list becomes empty,
// fails the first test.
bool ValidCursor() { return TeachCursor() >= 0 && static_cast<size_t>(TeachCursor()) < TeachLines().size(); }

std::wstring Number(long long v) { return std::to_wstring(v); }

std::wstring ErrorPrefix() { return UiPick(L"Hata: ", L"Error: "); }

// Strips spaces and tabs at both ends only. A text of nothing but blanks comes back empty, which
// UPDATE refuses.
std::wstring TrimBlanks(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return std::wstring();
  const size_t last = text.find_last_not_of(L" \t");
  return text.substr(first, last - first + 1);
}

// The status and the line box after a line was recorded at the cursor.
void ReportAdded(PanelEditTexts& edits) {
  std::wstring text;
  // The line is read back from the list at the cursor, so the cursor must already stand on the new
  // line when this runs.
  if (ValidCursor()) text = TeachLines()[static_cast<size_t>(TeachCursor())];
  Module().status = UiPick(L"Eklendi (satır ", L"Added (line ") + Number(TeachCursor() + 1) + L"): " + text;
  edits.line = text;
  edits.lineChanged = true;
}

// Writes only the words whose value is positive, and the space only when an F word precedes S:
// 1500 and 12000 give "F1500 S12000", 0 and 12000 give "S12000". With neither positive the result
// is empty, so the caller checks that first.
std::wstring FsLine(double f, double s) {
  wchar_t buffer[96] = {};
  std::wstring line;
  if (f > 0) {
    std::swprintf(buffer, 96, L"F%.0f", f);
    line = buffer;
  }
  if (s > 0) {
    std::swprintf(buffer, 96, L"%lsS%.0f", line.empty() ? L"" : L" ", s);
    line += buffer;
  }
  return line;
}

// An empty box, or one that doesn't begin with a number, counts as 0, which FsLine treats as
// absent.
double BoxNumber(const std::wstring& text) { return text.empty() ? 0.0 : std::wcstod(text.c_str(), nullptr); }

}  // namespace

std::wstring& TeachStatusText() { return Module().status; }
int32_t& TeachListScroll() { return Module().list_scroll; }
int32_t& TeachVisibleRows() { return Module().visible_rows; }
bool& TeachScrollToCursor() { return Module().scroll_to_cursor; }
bool& TeachModeShown() { return Module().mode_shown; }
int32_t& TeachHighlightLine() { return Module().highlight; }

// Each edge is truncated after the addition, not the width by itself: x = 10.6 and w = 20.6 give
// 10 and 31, a width of 21.
PanelRect ToPanelRect(const BoxF& b) {
  return {static_cast<int32_t>(b.x), static_cast<int32_t>(b.y), static_cast<int32_t>(b.x + b.w),
          static_cast<int32_t>(b.y + b.h)};
}

MdiLayout ComputeMdiLayout(int w, int h, float scale, float top) {
  const float s = EffectiveListScale(scale);
  const float W = static_cast<float>(w), H = static_cast<float>(h);
  MdiLayout l;
  l.m = 14 * s;
  float y = top + 8 * s;
  l.titleY = y;
  y += 30 * s;
  l.droY = y;
  y += 30 * s;
  // The command box takes what the margins, the 120-unit button and the 8-unit gap leave. At scale
  // 1 and width 600 that is 572 - 128 = 444, so the button runs from 466 to 586, exactly the right
  // margin.
  const float bw = (W - 2 * l.m) - 120 * s - 8 * s;
  l.commandFrame = {l.m - 2, y - 2, bw + 4, 36 * s + 4};
  // Inset from the frame, so the child window doesn't cover the outline painted around it.
  l.commandEdit = {l.m + 6 * s, y + 7 * s, bw - 12 * s, 36 * s - 12 * s};
  l.runButton = {l.m + bw + 8 * s, y, 120 * s, 36 * s};
  y += 36 * s + 10 * s;
  l.statusY = y;
  y += 26 * s;
  l.separatorY = y;
  y += 8 * s;
  l.historyTitleY = y;
  y += 24 * s;
  l.historyTop = y;
  l.rowPitch = 28 * s;
  l.rowHeight = 26 * s;
  // The 40 units held back keep the rows clear of the hint at the bottom. At scale 1 with top 0
  // the rows start at 172, so a height of 500 gives 288 / 28, or 10 rows; a panel too short gives
  // 0.
  l.shownRows = std::max(0, static_cast<int32_t>((H - y - 40 * s) / (28 * s)));
  l.hintY = H - 28 * s;
  return l;
}

TeachLayout ComputeTeachLayout(int w, int h, float scale, float top) {
  const float s = EffectiveListScale(scale);
  const float W = static_cast<float>(w), H = static_cast<float>(h);
  TeachLayout l;
  l.m = 14 * s;
  float y = top + 8 * s;
  l.titleY = y;
  y += 30 * s;
  l.droY = y;
  y += 32 * s;
  l.captionY = y + 7 * s;
  float x = l.m;
  l.feedCaptionX = x;
  x += 22 * s;
  l.feedFrame = {x, y, 110 * s, 32 * s};
  l.feedEdit = {x + 6 * s, y + 6 * s, 110 * s - 12 * s, 32 * s - 11 * s};
  x += 110 * s + 18 * s;
  l.spindleCaptionX = x;
  x += 22 * s;
  l.spindleFrame = {x, y, 110 * s, 32 * s};
  l.spindleEdit = {x + 6 * s, y + 6 * s, 110 * s - 12 * s, 32 * s - 11 * s};
  y += 32 * s + 10 * s;
  l.lineLabelY = y + 8 * s;
  const float lx = l.m + 74 * s;
  // Same scheme as the MDI row: at scale 1 and width 600 the box starts at 88 and is 380 wide,
  // leaving UPDATE 476 to 586.
  const float lw = (W - l.m) - lx - 110 * s - 8 * s;
  l.lineFrame = {lx, y, lw, 32 * s};
  l.lineEdit = {lx + 6 * s, y + 6 * s, lw - 12 * s, 32 * s - 11 * s};
  l.updateButton = {lx + lw + 8 * s, y, 110 * s, 32 * s};
  y += 32 * s + 12 * s;
  const float cw = ((W - 2 * l.m) - 16 * s) / 3;
  // Filled row by row, so the index order must match the button table in the painter.
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 3; ++col)
      l.buttons[row * 3 + col] = {l.m + static_cast<float>(col) * (cw + 8 * s), y + static_cast<float>(row) * (38 * s + 8 * s),
                                  cw, 38 * s};
  y = y + 38 * s + 8 * s + 38 * s + 10 * s;
  l.statusY = y;
  y += 22 * s;
  l.separatorY = y;
  y += 6 * s;
  l.listTitleY = y;
  y += 24 * s;
  l.listTop = y;
  l.rowPitch = 28 * s;
  l.rowHeight = 26 * s;
  // At least one row, even in a panel too short for it, because the scroll arithmetic counts on a
  // positive row count.
  l.visibleRows = std::max(1, static_cast<int32_t>((H - y - 10 * s) / (28 * s)));
  return l;
}

void UpdateTeachListScroll(int32_t visibleRows) {
  ModuleState& m = Module();
  m.visible_rows = std::max(1, visibleRows);
  const int32_t cursor = TeachCursor();
  // The request is used up here, and stays pending while there is no cursor. The list moves only
  // as far as needed: with 10 rows visible from 0, cursor 12 gives 12 - 10 + 1 = 3, showing rows 3
  // to 12.
  if (m.scroll_to_cursor && cursor >= 0) {
    m.scroll_to_cursor = false;
    if (cursor < m.list_scroll)
      m.list_scroll = cursor;
    else if (cursor >= m.list_scroll + m.visible_rows)
      m.list_scroll = cursor - m.visible_rows + 1;
  }
  const int32_t count = static_cast<int32_t>(TeachLines().size());
  // With fewer lines than rows the upper limit is negative, so the outer max must come last to
  // bring it back to 0.
  m.list_scroll = std::max(0, std::min(m.list_scroll, count - m.visible_rows));
}

void ScrollTeachList(int wheelDelta) {
  ModuleState& m = Module();
  const int32_t count = static_cast<int32_t>(TeachLines().size());
  // Only the sign of the delta counts; a positive one moves toward the first line. The clamp below
  // relies on the row count stored by the last paint.
  m.list_scroll += wheelDelta > 0 ? -3 : 3;
  m.list_scroll = std::max(0, std::min(m.list_scroll, count - m.visible_rows));
}

void RunPanelCommandOn(int32_t action, PanelEditTexts& edits, const PanelCommandHost& host) {
  ModuleState& m = Module();
  std::vector<std::wstring>& lines = TeachLines();
  if (action == kActionRun) {
    if (edits.command.empty()) return;
    std::wstring error;
    // On a refusal the command text is left as typed, so it can be corrected and run again.
    if (ExecuteMdiLine(edits.command, error)) {
      edits.command.clear();
      edits.commandChanged = true;
    } else {
      MdiStatusText() = ErrorPrefix() + error;
      MdiStatusColour() = 3;
      BeepRefused();
    }
  } else if (action >= kActionHistoryRow && action < kActionTeachRow) {
    const size_t i = static_cast<size_t>(action - kActionHistoryRow);
    if (i < MdiHistory().size()) {
      edits.command = MdiHistory()[i];
      edits.commandChanged = true;
      edits.commandSelectAll = true;
    }
  } else if (action >= kActionTeachRow) {
    const size_t i = static_cast<size_t>(action - kActionTeachRow);
    if (i < lines.size()) {
      TeachCursor() = static_cast<int32_t>(i);
      edits.line = lines[i];
      edits.lineChanged = true;
      m.status = UiPick(L"Satır ", L"Line ") + Number(static_cast<long long>(i) + 1) +
                 UiPick(L" seçildi: düzenleyip GÜNCELLE'ye basın. Yeni kayıtlar bu satırın altına eklenir.",
                        L" selected: edit and press UPDATE. New records are inserted below this line.");
    }
  } else if (action == kActionRecordG0 || action == kActionRecordG1) {
    std::wstring error;
    if (TeachRecordPoint(action == kActionRecordG0, error)) {
      ReportAdded(edits);
    } else {
      m.status = ErrorPrefix() + error;
      BeepRefused();
    }
  } else if (action == kActionRecordFs) {
    const double f = BoxNumber(edits.feed), s = BoxNumber(edits.spindle);
    // Written as negated comparisons so that a NaN is refused as well.
    if (!(f > 0) && !(s > 0)) {
      m.status = ErrorPrefix() + UiPick(L"F veya S değeri girin.", L"Enter an F or S value.");
      BeepRefused();
    } else {
      InsertTeachLine(FsLine(f, s));
      ReportAdded(edits);
    }
  } else if (action == kActionDelete) {
    if (!lines.empty()) {
      // Without a valid cursor the last line is the one deleted. The status is composed before the
      // erase, while the text still exists.
      const size_t index = ValidCursor() ? static_cast<size_t>(TeachCursor()) : lines.size() - 1;
      m.status = UiPick(L"Silindi: ", L"Deleted: ") + lines[index];
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(index));
      if (lines.empty()) {
        TeachCursor() = -1;
        edits.line.clear();
      } else {
        // The cursor keeps its index and so lands on the line that followed. With five lines,
        // deleting index 2 leaves it at 2, while deleting index 4 moves it to 3.
        TeachCursor() = static_cast<int32_t>(std::min(index, lines.size() - 1));
        edits.line = lines[static_cast<size_t>(TeachCursor())];
      }
      edits.lineChanged = true;
    }
  } else if (action == kActionClearAll) {
    if (!lines.empty() &&
        ShowBox(UiPick(L"Kayıtlı tüm satırlar silinsin mi?", L"Delete all recorded lines?"),
                UiPick(L"Öğrenme Modu", L"Teach Mode"), kBoxYesNo | kBoxIconQuestion | 0x100u) == kBoxResultYes) {
      lines.clear();
      TeachCursor() = -1;
      m.list_scroll = 0;
      edits.line.clear();
      edits.lineChanged = true;
      m.status = UiPick(L"Tüm satırlar silindi.", L"All lines deleted.");
    }
  } else if (action == kActionSave) {
    std::wstring path;
    // A null callback or a false return leaves the status as it was.
    if (host.SaveProgram && host.SaveProgram(path)) m.status = UiPick(L"Kaydedildi: ", L"Saved: ") + path;
  } else if (action == kActionUpdate) {
    if (ValidCursor()) {
      const std::wstring text = TrimBlanks(edits.line);
      if (text.empty()) {
        m.status = UiPick(L"Hata: satır boş olamaz (silmek için SEÇİLİ SATIRI SİL).",
                          L"Error: line cannot be empty (use DELETE SELECTED to remove it).");
        BeepRefused();
      } else {
        lines[static_cast<size_t>(TeachCursor())] = text;
        m.status = UiPick(L"Güncellendi: satır ", L"Updated: line ") + Number(TeachCursor() + 1);
      }
    }
  }
  // Covers codes 2 to 8, refused ones included. Row clicks are left out, as a clicked row is
  // already on screen.
  if (action >= kActionRecordG0 && action <= kActionUpdate) m.scroll_to_cursor = true;
  if (ProgramPanelMode() == kPanelTeach) {
    RebuildTeachPath();
    m.highlight = TeachCursor();
    RedrawPanel(PanelId::Main);
  }
  RedrawPanel(PanelId::Program);
}

void ApplyPanelModeToView(int32_t mode) {
  ModuleState& m = Module();
  m.mode_shown = mode == kPanelTeach;
  // Done for both modes, so leaving teach mode refreshes the 3D view too.
  RebuildTeachPath();
  m.highlight = TeachCursor();
  RedrawPanel(PanelId::Main);
}

// Only this record returns to its defaults; the recorded lines and the cursor are kept elsewhere
// and stay.
void ResetMdiTeachPanelForTest() { Module() = ModuleState(); }
