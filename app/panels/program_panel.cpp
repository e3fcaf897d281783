// Program panel logic: mode, tabs, progress, info line, action table.
#include "program_panel.h"

#include <algorithm>
#include <cstdarg>
#include <cwchar>

#include "production_counters.h"
#include "program_listing.h"
#include "mdi_teach_panel.h"
#include "supervisor_tick.h"
#include "teach_mode.h"
#include "ui_texts.h"

namespace {

// Keeps the panel's state in one static object and answers layout, hit-test, progress and text
// questions about it without drawing anything. The accessors hand out references into that object,
// so the painting code can store tab rectangles, hotspots and action entries there and the hit
// tests can search them afterwards. Progress, info texts and the hand-cursor rule also read the
// records of the listing, the counters and the machine status. InstallProgramPanelServices runs
// the listing's and counters' installers, then gives the supervisor its three teach hooks.
struct ModuleState {
  int32_t mode = kPanelAuto;
  std::vector<PanelAction> actions;
  int32_t hovered = 0;
  PanelRect tabs[3];
  CounterHotspotsRecord hotspots;
};

ModuleState& Module() {
  static ModuleState state;
  return state;
}

// The buffer holds 255 characters and the terminator. A longer result makes vswprintf return a
// negative value, and the caller then gets an empty string, not a shortened one.
std::wstring Format(const wchar_t* format, ...) {
  wchar_t buffer[256];
  va_list args;
  va_start(args, format);
  const int n = std::vswprintf(buffer, 256, format, args);
  va_end(args);
  return n > 0 ? std::wstring(buffer, static_cast<size_t>(n)) : std::wstring();
}

}  // namespace

int32_t& ProgramPanelMode() { return Module().mode; }
std::vector<PanelAction>& PanelActionTable() { return Module().actions; }
int32_t& HoveredPanelAction() { return Module().hovered; }
PanelRect* ModeTabRects() { return Module().tabs; }
CounterHotspotsRecord& CounterHotspots() { return Module().hotspots; }

bool PanelRectHolds(const PanelRect& r, int x, int y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

int32_t PanelActionAt(int x, int y) {
  for (const PanelAction& a : Module().actions)
    if (PanelRectHolds(a.rect, x, y)) return a.action;
  return 0;
}

ModeTabLayout ComputeModeTabs(int width, float scale) {
  const float s = EffectiveListScale(scale);
  ModeTabLayout t;
  const float m = 10 * s;
  // Two margins of 10 s and two gaps of 6 s come off the width first. With width 332 and s = 1
  // each tab is 100 wide, and they start at 10, 116 and 222.
  t.width = (static_cast<float>(width) - 2 * m - 12 * s) / 3;
  t.y = 8 * s;
  t.height = 26 * s;
  t.radius = 6 * s;
  for (int i = 0; i < 3; ++i) {
    t.x[i] = m + static_cast<float>(i) * (t.width + 6 * s);
    t.rects[i] = {static_cast<int32_t>(t.x[i]), static_cast<int32_t>(t.y), static_cast<int32_t>(t.x[i] + t.width),
                  static_cast<int32_t>(t.y + t.height)};
  }
  t.stripBottom = 34 * s;
  return t;
}

// The index doubles as a ProgramPanelModeValue, so the order of the tabs must stay AUTO, MDI,
// TEACH.
int32_t ModeTabAt(int x, int y) {
  for (int i = 0; i < 3; ++i)
    if (PanelRectHolds(Module().tabs[i], x, y)) return i;
  return -1;
}

float ProgramProgressPercent() {
  if (MachineStatus().ProgramFinished) return 100.0f;
  const size_t n = ProgramLines().size();
  if (n == 0) return 0.0f;
  // CurrentLine counts from 0, hence the + 1: index 49 of 200 lines gives 25, and -1 gives 0.
  const float p = static_cast<float>(LineSelection().CurrentLine + 1) / static_cast<float>(n) * 100.0f;
  return std::min(100.0f, p);
}

std::wstring ProgressPillText(float percent) { return Format(L"%% %.1f", static_cast<double>(percent)); }

InfoLineTexts BuildInfoLineTexts() {
  const ProductionCountersRecord& c = ProductionCounters();
  InfoLineTexts t;
  // Whole seconds, split below by division and remainder: 3725000 ms is 3725 s and prints as
  // 01:02:05.
  const unsigned long long job = c.JobMs / 1000;
  t.position = Format(L"%ls#%d/%d  |  %ls%02llu:%02llu:%02llu  |  ", UiText(59).c_str(),
                      LineSelection().CurrentLine + 1, static_cast<int>(ProgramLines().size()), UiText(60).c_str(),
                      job / 3600, job / 60 % 60, job % 60);
  const unsigned long long run = c.MachRunMs / 1000;
  t.runTime = Format(L"%ls%lluh %02llum", UiText(61).c_str(), run / 3600, run / 60 % 60);
  const unsigned long long on = c.TotalMachMs / 1000;
  t.onTime = Format(L"  |  %ls%lluh %02llum  |  ", UiText(62).c_str(), on / 3600, on / 60 % 60);
  t.parts = Format(L"%ls%d/%d", UiText(63).c_str(), c.PartCount, 100);
  return t;
}

// ThumbDrag is tested on its own so the hand stays while a drag carries the pointer off the bar.
bool AutoViewWantsHand() {
  const CounterHotspotsRecord& h = Module().hotspots;
  const ListPointerStateRecord& p = ListPointerState();
  return h.runTimeHover || h.partCountHover || p.RowHover || p.ScrollBarHover || p.ThumbDrag;
}

// Assigns into the same static object, so references taken through the accessors remain valid.
void ResetProgramPanelForTest() { Module() = ModuleState(); }

namespace {
bool HookTeachModeShown() { return TeachModeShown(); }
int32_t HookTeachHighlightLine() { return TeachHighlightLine(); }
int64_t HookTeachPathPointCount() { return static_cast<int64_t>(TeachPathPoints().size()); }
}  // namespace

void InstallProgramPanelServices() {
  InstallProgramListingServices();
  InstallProductionCounterServices();
  SupervisorPanelHooks& hooks = SupervisorPanelValues();
  hooks.TeachModeShown = HookTeachModeShown;
  hooks.TeachHighlightLine = HookTeachHighlightLine;
  hooks.TeachPathPointCount = HookTeachPathPointCount;
}
