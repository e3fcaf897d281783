// The program panel's logic: its mode, the mode tabs' layout, the progress
// shown in the pill and the bar, the texts of the info line, and the
// action table that the painted MDI and teach buttons and rows fill and
// the mouse searches. The painting and the messages are
// program_panel_win.cpp's. GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine_state.h"  // PanelRect

enum ProgramPanelModeValue : int32_t { kPanelAuto = 0, kPanelMdi = 1, kPanelTeach = 2 };
int32_t& ProgramPanelMode();

// --- Action table -----------------------------------------------------------

struct PanelAction {
  PanelRect rect;
  int32_t action = 0;
};
std::vector<PanelAction>& PanelActionTable();
int32_t& HoveredPanelAction();
// The action of the first entry holding (x, y), 0 for none.
int32_t PanelActionAt(int x, int y);
bool PanelRectHolds(const PanelRect& r, int x, int y);  // PtInRect: right and bottom excluded

// --- Mode tabs ------------------------------------------------------------------

struct ModeTabLayout {
  float x[3] = {}, y = 0, width = 0, height = 0, radius = 0;
  PanelRect rects[3];
  float stripBottom = 0;  // 34 s
};
ModeTabLayout ComputeModeTabs(int width, float scale);
PanelRect* ModeTabRects();  // three, written by every paint
// The tab under (x, y), or -1.
int32_t ModeTabAt(int x, int y);

// --- AUTO view --------------------------------------------------------------

// min(100, (current line + 1) / lines x 100), 0 without lines, 100 once finished.
float ProgramProgressPercent();

// "%% %.1f" of the progress.
std::wstring ProgressPillText(float percent);

// The four pieces of the info line in the UI language.
struct InfoLineTexts {
  std::wstring position;  // "LINE: #n/m  |  WORK: hh:mm:ss  |  "
  std::wstring runTime;   // "MACH WORK: hh mm"  (hotspot)
  std::wstring onTime;    // "  |  TOTAL ON: hh mm  |  "
  std::wstring parts;     // "QTY: n/100"  (hotspot)
};
InfoLineTexts BuildInfoLineTexts();

struct CounterHotspotsRecord {
  PanelRect runTime;
  bool runTimeHover = false;
  PanelRect partCount;
  bool partCountHover = false;
};
CounterHotspotsRecord& CounterHotspots();

// The hand-cursor rule of the AUTO view.
bool AutoViewWantsHand();

void ResetProgramPanelForTest();

// Screen()'s program panel services and the supervisor's teach-view hooks,
// installed once at start-up (the panel's first message does it too).
void InstallProgramPanelServices();
