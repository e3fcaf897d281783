// The listing's line cursor, end-point cache, scroll bar and word split, and
// the card-block simulation. Pure logic over the shared machine state.
#include "program_listing.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <cwctype>

#include "card_calls.h"
#include "runtime_settings.h"

namespace {

constexpr int kReanchorEvery = 20;
// Caps the real time one step may play, so after a two second stall the tool advances by a quarter
// second (times the speed factor) instead of leaping.
constexpr double kMaxStepSeconds = 0.25;
constexpr double kDefaultRapid = 3000.0;  // mm/min while the G0 velocity is not set
constexpr size_t kListingMaxChars = 58;
constexpr size_t kListingShownChars = 56;

struct ModuleState {
  SelectedSegmentRecord segment;
  std::vector<float> line_points;
  // No program has this many lines, so the first build always runs, even for an empty program.
  size_t cached_line_count = SIZE_MAX;
  int32_t cached_generation = 0;
  SimulationPlaybackRecord playback;
  ListLayoutRecord layout;
  ListPointerStateRecord pointer;
};

ModuleState& Module() {
  static ModuleState state;
  return state;
}

int32_t LineCount() { return static_cast<int32_t>(std::min<size_t>(ProgramLines().size(), INT32_MAX)); }

// first visible row into 0 .. n - v.
void ClampFirstRow(LineSelectionRecord& sel, int32_t n) {
  // The order matters when the program is shorter than the window: 5 lines in 20 rows give -15
  // here, and the second step lifts that to 0.
  sel.FirstVisibleRow = std::min(sel.FirstVisibleRow, n - sel.VisibleRows);
  sel.FirstVisibleRow = std::max(sel.FirstVisibleRow, 0);
}

// Only these blocks move the simulated tool and use up time. Mode 0 runs at the rapid rate, mode 1
// at the block's own feed; StepSimulation passes over the rest at once.
bool IsTimedBlock(const BlockRecord& b) { return b.Kind == 1 && (b.Mode == 0 || b.Mode == 1); }

int32_t CardLineOfBlock(uint32_t index) {
  const CardLibraryEntries& card = Card();
  if (card.GCODE_BLOCK_LINE) return card.GCODE_BLOCK_LINE(index);
  if (card.GCODE_LINE_INDEX) return card.GCODE_LINE_INDEX(static_cast<int>(index));
  return 0;
}

// Unlike StopSimulation, this leaves RecordIndex where playback ended.
void EndSimulation() {
  SimulationState().Running = false;
  SetCurrentProgramLine(0);
}

// N is left out although ColourOf knows it, so SplitGCodeLine never breaks a word at N: "N10" has
// the line number colour only when it begins a word.
bool IsColouredLetter(wchar_t c) {
  switch (std::towupper(c)) {
    case L'G': case L'M': case L'X': case L'Y': case L'Z':
    case L'I': case L'J': case L'K': case L'F': case L'S':
      return true;
    default:
      return false;
  }
}

GCodeWordColour ColourOf(wchar_t first) {
  switch (std::towupper(first)) {
    case L'G': return GCodeWordColour::G;
    case L'M': return GCodeWordColour::M;
    case L'X': case L'Y': case L'Z': return GCodeWordColour::Axis;
    case L'I': case L'J': case L'K': return GCodeWordColour::ArcCentre;
    case L'F': case L'S': return GCodeWordColour::FeedSpeed;
    case L'N': return GCodeWordColour::LineNumber;
    default: return GCodeWordColour::Default;
  }
}

}  // namespace

// --- Services --------------------------------------------------------------

void InstallProgramListingServices() {
  ScreenServices& screen = Screen();
  screen.SetCurrentProgramLine = SetCurrentProgramLine;
  screen.SelectProgramLine = SelectProgramLine;
  screen.StepSimulation = StepSimulation;
}

SelectedSegmentRecord& SelectedSegment() { return Module().segment; }
const std::vector<float>& ProgramLinePoints() { return Module().line_points; }
SimulationPlaybackRecord& SimulationPlayback() { return Module().playback; }
ListLayoutRecord& ListLayout() { return Module().layout; }
ListPointerStateRecord& ListPointerState() { return Module().pointer; }

// --- Line cursor -------------------------------------------------------------

void SetCurrentProgramLine(int32_t line) {
  const int32_t n = LineCount();
  // Also guards the remainder by n at the end.
  if (n == 0) return;
  LineSelectionRecord& sel = LineSelection();
  const int32_t v = sel.VisibleRows;
  // Every twentieth call puts the current line at the top of the window even if it is still in
  // view. The count is of calls, not of line changes, so callers should not repeat an unchanged
  // line needlessly.
  if (++sel.ReanchorCounter >= kReanchorEvery) {
    sel.ReanchorCounter = 0;
    if (line < n) sel.FirstVisibleRow = line;
    ClampFirstRow(sel, n);
  }
  if (v > 0 && (line < sel.FirstVisibleRow || line >= sel.FirstVisibleRow + v)) {
    sel.FirstVisibleRow = line;
    ClampFirstRow(sel, n);
    sel.ReanchorCounter = 0;
  }
  sel.CurrentLine = line % n;
}

void BuildLineEndpointCache() {
  ModuleState& m = Module();
  const std::vector<std::wstring>& lines = ProgramLines();
  const size_t n = lines.size();
  // The line count alone would miss an edit that keeps the number of lines, hence the text
  // generation as well.
  if (m.cached_line_count == n && m.cached_generation == ProgramTextGeneration() && m.line_points.size() == 3 * n)
    return;
  m.line_points.assign(3 * n, 0.0f);
  // Carried from line to line, so an axis that a line does not name keeps its last value.
  double pos[3] = {0, 0, 0};
  for (size_t i = 0; i < n; ++i) {
    const std::wstring& text = lines[i];
    const wchar_t* s = text.c_str();
    const size_t len = text.size();
    // Reset for each line, so an unclosed parenthesis hides only the rest of its own line.
    bool in_comment = false;
    for (size_t k = 0; k < len; ++k) {
      const wchar_t c = s[k];
      if (in_comment) {
        if (c == L')') in_comment = false;
        continue;
      }
      if (c == L';') break;
      if (c == L'(') {
        in_comment = true;
        continue;
      }
      const wchar_t up = static_cast<wchar_t>(std::towupper(c));
      if (up != L'X' && up != L'Y' && up != L'Z' && up != L'G') continue;
      wchar_t* end = nullptr;
      const double value = std::wcstod(s + k + 1, &end);
      // A letter without a number changes nothing, and the scan goes on with the next character.
      if (end == s + k + 1) continue;
      if (up == L'G') {
        // Words apply from left to right: "G92 X5" ends at (5, 0, 0), while "X5 G92" ends at the
        // origin.
        if (value == 92.0) pos[0] = pos[1] = pos[2] = 0;
      } else {
        // X, Y and Z are consecutive character codes, so the difference is the index 0, 1 or 2.
        pos[up - L'X'] = value;
      }
      // Leaves k on the number's last character for the loop to step past. In "X12.5 Y3" the
      // number ends before index 5, k becomes 4, and the scan resumes at 5.
      k = static_cast<size_t>(end - s) - 1;
    }
    for (int a = 0; a < 3; ++a) m.line_points[3 * i + a] = static_cast<float>(pos[a]);
  }
  m.cached_line_count = n;
  m.cached_generation = ProgramTextGeneration();
}

void SelectProgramLine(int32_t line) {
  LineSelectionRecord& sel = LineSelection();
  // An out-of-range line is the way to deselect. The segment keeps its old values, so readers must
  // check Marker first.
  if (line < 0 || line >= LineCount()) {
    sel.SelectedLine = -1;
    sel.Marker = false;
    return;
  }
  BuildLineEndpointCache();
  const std::vector<float>& p = Module().line_points;
  SelectedSegmentRecord& seg = Module().segment;
  const size_t i = static_cast<size_t>(line);
  if (i == 0) {
    seg.StartX = seg.StartY = seg.StartZ = 0;
  } else {
    seg.StartX = p[3 * i - 3];
    seg.StartY = p[3 * i - 2];
    seg.StartZ = p[3 * i - 1];
  }
  seg.EndX = p[3 * i];
  seg.EndY = p[3 * i + 1];
  seg.EndZ = p[3 * i + 2];
  sel.SelectedLine = line;
  sel.Marker = true;
}

// --- Simulation ----------------------------------------------------------------

uint32_t DrawableCardBlockCount() {
  // The loaded program's count, never beyond the copies held.
  const size_t count = std::min<size_t>(LoadedProgram().CardBlockCount, CardBlocks().size());
  return static_cast<uint32_t>(std::min<size_t>(count, kMaxDrawableBlocks));
}

int HitTestSimSpeedButtons(const PanelRect& simButton, int x, int y, float scale) {
  // The speed buttons can be hit only during a simulation. At scale 1 they are 40 wide and 44
  // apart, so x = left + 42 falls in a gap and gives -1, while left + 88 to left + 128 is button
  // 2.
  if (!SimulationState().Running) return -1;
  const float s = scale > 0.1f ? scale : 1.0f;
  const int bw = static_cast<int>(40 * s);
  const int pitch = static_cast<int>(40 * s) + static_cast<int>(4 * s);
  const int top = simButton.bottom + static_cast<int>(5 * s);
  const int bottom = top + static_cast<int>(22 * s);
  if (y < top || y > bottom) return -1;
  for (int i = 0; i < 5; ++i) {
    const int left = simButton.left + i * pitch;
    if (x >= left && x <= left + bw) return i;
  }
  return -1;
}

void StepSimulation() {
  SimulationStateRecord& sim = SimulationState();
  SimulationPlaybackRecord& pb = Module().playback;
  const uint32_t now = NowMs();
  // Unsigned 32-bit subtraction stays right when the tick counter wraps: from 4294967290 to 10 is
  // 16 ms.
  const double dt = static_cast<uint32_t>(now - pb.LastTick) / 1000.0;
  // Updated before the pause test, so time spent paused is not played later.
  pb.LastTick = now;
  const double step = std::min(dt, kMaxStepSeconds);
  if (sim.Paused || step <= 0) return;
  if (sim.SpeedIndex < 0 || sim.SpeedIndex > 4) sim.SpeedIndex = 0;
  double t = step * kSimSpeedFactors[sim.SpeedIndex];
  pb.SimulatedSeconds += t;

  const double rapid = MotionParams().G0Velocity > 0 ? MotionParams().G0Velocity : kDefaultRapid;
  const std::vector<BlockRecord>& blocks = CardBlocks();
  const uint32_t drawable = DrawableCardBlockCount();
  if (sim.RecordIndex < 0) sim.RecordIndex = 0;
  // One step can finish many short blocks, each using part of t. The walk limit bounds the work of
  // a single tick, and time left over when it is reached is dropped.
  for (int walked = 0; t > 0 && walked < kMaxSimRecordsPerStep; ++walked) {
    if (static_cast<uint32_t>(sim.RecordIndex) >= drawable) {
      EndSimulation();
      return;
    }
    const BlockRecord& b = blocks[static_cast<size_t>(sim.RecordIndex)];
    if (IsTimedBlock(b)) {
      const double dx = b.X - pb.X, dy = b.Y - pb.Y, dz = b.Z - pb.Z;
      const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
      if (length >= 1e-6) {
        const double feed = b.Mode == 1 ? b.Feed : rapid;
        // Feeds are mm/min and v is mm/s. The floor of 1 keeps a zero feed from dividing by zero,
        // and the rapid rate is the ceiling: feed 6000 with rapid 3000 runs at 50 mm/s.
        const double v = std::min(rapid, std::max(1.0, feed)) / 60.0;
        // The block outlasts the time left, so the tool goes only part way: 100 mm at 50 mm/s with
        // t = 0.5 gives f = 0.25, or 25 mm. The record index stays, and the next step measures the
        // remainder from the new position.
        if (length / v > t) {
          const double f = v * t / length;
          pb.X += dx * f;
          pb.Y += dy * f;
          pb.Z += dz * f;
          break;
        }
        t -= length / v;
      }
      // Set to the exact end point so that rounding from the partial moves does not add up.
      pb.X = b.X;
      pb.Y = b.Y;
      pb.Z = b.Z;
    }
    ++sim.RecordIndex;
  }
  // The loop can also end right after the last block, when time or the walk limit runs out. This
  // check keeps an index past the end from reaching the card call.
  if (static_cast<uint32_t>(sim.RecordIndex) >= drawable) {
    EndSimulation();
    return;
  }
  const int32_t line = CardLineOfBlock(static_cast<uint32_t>(sim.RecordIndex));
  // Passed on only when it changes, because SetCurrentProgramLine counts its calls toward
  // re-anchoring the list.
  if (line != pb.LastLine) {
    pb.LastLine = line;
    SetCurrentProgramLine(line);
  }
}

bool StartSimulation() {
  SimulationStateRecord& sim = SimulationState();
  if (RunControl().RunState != kRunIdle || sim.Running) return false;
  const std::vector<BlockRecord>& blocks = CardBlocks();
  const uint32_t drawable = DrawableCardBlockCount();
  uint32_t first = 0;
  while (first < drawable && !IsTimedBlock(blocks[first])) ++first;
  if (first >= drawable) return false;
  SimulationPlaybackRecord& pb = Module().playback;
  pb.SimulatedSeconds = 0;
  // The tool starts at the end of the first rapid or feed block, which is itself not played. If
  // nothing follows it, the start still succeeds and the next unpaused step that has time to play
  // ends the simulation.
  pb.X = blocks[first].X;
  pb.Y = blocks[first].Y;
  pb.Z = blocks[first].Z;
  sim.RecordIndex = static_cast<int32_t>(first + 1);
  pb.LastTick = NowMs();
  pb.LastLine = -1;
  sim.Paused = false;
  sim.SpeedIndex = 0;
  sim.Running = true;
  if (first + 1 < drawable) {
    pb.LastLine = CardLineOfBlock(first + 1);
    SetCurrentProgramLine(pb.LastLine);
  }
  return true;
}

void ToggleSimulationPause() {
  SimulationStateRecord& sim = SimulationState();
  if (!sim.Running) return;
  sim.Paused = !sim.Paused;
  // Restarts the clock on both pause and resume, so the first step afterwards covers only the time
  // since the toggle.
  Module().playback.LastTick = NowMs();
}

void StopSimulation() {
  SimulationState().Running = false;
  SimulationState().RecordIndex = 0;
  SetCurrentProgramLine(0);
}

// --- Listing layout and scroll bar -------------------------------------------

float EffectiveListScale(float scale) { return scale > 0.1f ? scale : 1.0f; }

ScrollBarGeometry ComputeListScrollBar(const PanelRect& client, float scale) {
  const float s = EffectiveListScale(scale);
  const ListLayoutRecord& layout = Module().layout;
  const LineSelectionRecord& sel = LineSelection();
  const int32_t n = LineCount();
  ScrollBarGeometry g;
  g.width = std::max(static_cast<int32_t>(8 * s), 6);
  g.x = client.right - static_cast<int32_t>(8 * s) - g.width;
  g.y = layout.Top;
  g.height = std::max(layout.Bottom - layout.Top, 10);
  const int32_t v = sel.VisibleRows;
  // When all rows fit, the track's rectangle is filled in but visible stays false, which also
  // makes the hit test and the drag ignore it. Past this point the range below is at least 1.
  if (v <= 0 || v >= n) return g;
  g.visible = true;
  // Widened to 64 bits because height times rows could overflow. A 400 pixel track with 20 of 1000
  // rows gives 8, which the next line raises to 25 at scale 1.
  const int64_t proportional = static_cast<int64_t>(g.height) * v / n;
  g.thumbHeight = static_cast<int32_t>(std::max<int64_t>(static_cast<int32_t>(25 * s), proportional));
  g.thumbHeight = std::min(g.thumbHeight, g.height);
  const int32_t range = n - v;
  const int32_t first = std::min(std::max(0, sel.FirstVisibleRow), range);
  // Maps the first row onto the thumb's free travel: row 490 of a range of 980, with 375 pixels of
  // travel, lies 187 below the top.
  g.thumbY = g.y + static_cast<int32_t>(static_cast<int64_t>(first) * (g.height - g.thumbHeight) / range);
  return g;
}

bool HitTestListScrollBar(const ScrollBarGeometry& g, int x, int y) {
  return g.visible && x >= g.x - 6 && x <= g.x + g.width + 6 && y >= g.y && y <= g.y + g.height;
}

ListLayoutRecord ComputeListLayout(int32_t separatorY, int32_t height, float scale, int32_t* visibleRows) {
  const float s = EffectiveListScale(scale);
  ListLayoutRecord l;
  // Both products are cut to whole pixels: at scale 1 the row height is 28, from 28.8. With the
  // separator at 100 and a height of 600, the top is 104, 17 rows fit and the bottom is 580.
  l.RowHeight = static_cast<int32_t>(static_cast<int32_t>(16 * s) * 1.8);
  l.Top = separatorY + static_cast<int32_t>(4 * s);
  const int32_t rows = l.RowHeight > 0 ? (height - static_cast<int32_t>(10 * s) - l.Top) / l.RowHeight : 0;
  // A panel too short for one row shows none (a negative count would
  // otherwise reach the cursor and the scroll bar).
  *visibleRows = std::max(rows, 0);
  l.Bottom = l.Top + l.RowHeight * *visibleRows;
  l.Left = static_cast<int32_t>(12 * s);
  return l;
}

int32_t ListRowAt(int x, int y, int32_t limitX) {
  const ListLayoutRecord& l = Module().layout;
  // Uses the stored layout, whose row height is 0 until one has been set; that case returns -1
  // before the division below.
  if (l.RowHeight <= 0 || x < l.Left || x >= limitX || y < l.Top || y >= l.Bottom) return -1;
  const int64_t row = static_cast<int64_t>(y - l.Top) / l.RowHeight + LineSelection().FirstVisibleRow;
  return row >= 0 && row < LineCount() ? static_cast<int32_t>(row) : -1;
}

void ScrollListBy(int32_t delta) {
  LineSelectionRecord& sel = LineSelection();
  // Must not go negative for a short program, since std::clamp needs its lower bound not above its
  // upper one.
  const int32_t range = std::max(0, LineCount() - sel.VisibleRows);
  sel.FirstVisibleRow = std::clamp(sel.FirstVisibleRow + delta, 0, range);
}

int32_t DragFirstRow(const ScrollBarGeometry& g, int y) {
  const ListPointerStateRecord& p = Module().pointer;
  const int32_t range = LineCount() - LineSelection().VisibleRows;
  const int32_t travel = g.height - g.thumbHeight;
  if (!g.visible || range <= 0 || travel <= 0) return LineSelection().FirstVisibleRow;
  // Measured from where the drag began, not from the last move, so rounding does not build up.
  // With a range of 980 and 375 pixels of travel, 75 pixels down moves 196 rows.
  const int64_t row = static_cast<int64_t>(y - p.DragStartY) * range / travel + p.DragStartFirstRow;
  return static_cast<int32_t>(std::clamp<int64_t>(row, 0, range));
}

// --- Coloured G-code line ------------------------------------------------------

std::vector<GCodeWord> SplitGCodeLine(const std::wstring& line) {
  std::vector<GCodeWord> words;
  if (line.empty()) return words;
  // Everything from the first mark to the end of the line counts as comment, even code after a
  // closing parenthesis. With no mark, cut is npos and the whole line is code.
  const size_t cut = line.find_first_of(L"(;");
  const std::wstring code = line.substr(0, cut);
  std::wstring spaced;
  spaced.reserve(code.size() * 2);
  for (size_t i = 0; i < code.size(); ++i) {
    // Separates words written together, so "G1X10Y5" becomes "G1 X10 Y5" before the split at white
    // space.
    if (i > 0 && code[i - 1] != L' ' && IsColouredLetter(code[i])) spaced += L' ';
    spaced += code[i];
  }
  size_t i = 0;
  while (i < spaced.size()) {
    while (i < spaced.size() && std::iswspace(spaced[i])) ++i;
    const size_t start = i;
    while (i < spaced.size() && !std::iswspace(spaced[i])) ++i;
    // The first character alone decides a word's colour. Trailing white space leaves an empty
    // span, which is not added.
    if (i > start) words.push_back({spaced.substr(start, i - start), ColourOf(spaced[start])});
  }
  if (cut != std::wstring::npos) words.push_back({line.substr(cut), GCodeWordColour::Comment});
  return words;
}

std::wstring ListingLineText(const std::wstring& line) {
  if (line.size() <= kListingMaxChars) return line;
  return line.substr(0, kListingShownChars) + L"...";
}

void ResetProgramListingForTest() { Module() = ModuleState(); }
