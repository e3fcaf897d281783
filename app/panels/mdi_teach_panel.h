// The MDI and teach sub-panel of the program panel: its layout, its state
// (teach status line, the recorded list's scroll, what the 3D view shows)
// and the actions of its buttons, rows and edit boxes. The edit boxes and
// the painting are mdi_teach_panel_win.cpp's; parsing, moving, recording
// and saving are the machine operations' (mdi.h, teach_mode.h). GUI thread.
#pragma once

#include <cstdint>
#include <string>

#include "machine_state.h"  // PanelRect

enum : int32_t {
  kMdiCommandEditId = 1217,
  kTeachFeedEditId = 1218,
  kTeachSpindleEditId = 1219,
  kTeachLineEditId = 1220,
};

enum : int32_t {
  kActionRun = 1,
  kActionRecordG0 = 2,
  kActionRecordG1 = 3,
  kActionRecordFs = 4,
  kActionDelete = 5,
  kActionClearAll = 6,
  kActionSave = 7,
  kActionUpdate = 8,
  kActionHistoryRow = 100,
  kActionTeachRow = 1000,
};

std::wstring& TeachStatusText();
int32_t& TeachListScroll();
int32_t& TeachVisibleRows();
bool& TeachScrollToCursor();
bool& TeachModeShown();
int32_t& TeachHighlightLine();

struct BoxF {
  float x = 0, y = 0, w = 0, h = 0;
};
PanelRect ToPanelRect(const BoxF& b);  // (int x, int y, int(x + w), int(y + h))

struct MdiLayout {
  float m = 0;
  float titleY = 0, droY = 0;
  BoxF commandFrame, commandEdit, runButton;
  float statusY = 0, separatorY = 0, historyTitleY = 0, historyTop = 0;
  float rowPitch = 0, rowHeight = 0;
  int32_t shownRows = 0;
  float hintY = 0;
};
MdiLayout ComputeMdiLayout(int w, int h, float scale, float top);

struct TeachLayout {
  float m = 0;
  float titleY = 0, droY = 0;
  float feedCaptionX = 0, spindleCaptionX = 0, captionY = 0;
  BoxF feedFrame, feedEdit, spindleFrame, spindleEdit;
  float lineLabelY = 0;
  BoxF lineFrame, lineEdit, updateButton;
  BoxF buttons[6];  // RECORD G0, G1, F / S; DELETE, CLEAR ALL, SAVE
  float statusY = 0, separatorY = 0, listTitleY = 0, listTop = 0;
  float rowPitch = 0, rowHeight = 0;
  int32_t visibleRows = 1;
};
TeachLayout ComputeTeachLayout(int w, int h, float scale, float top);

// The paint's list scroll: brings the cursor row into view when asked,
// then clamps to 0 .. count - visible rows.
void UpdateTeachListScroll(int32_t visibleRows);
// The wheel over the teach list: 3 rows per notch.
void ScrollTeachList(int wheelDelta);

// The texts of the four edit boxes around an action; the _win side reads
// them before and writes back what changed.
struct PanelEditTexts {
  std::wstring command, feed, spindle, line;
  bool commandChanged = false, lineChanged = false;
  bool commandSelectAll = false;  // focus the MDI box with its text selected
};

// What the Win32 side offers an action (SAVE FILE's dialog); may be null.
struct PanelCommandHost {
  bool (*SaveProgram)(std::wstring& path) = nullptr;
};

// One action of the sub-panel (the table of action codes above).
void RunPanelCommandOn(int32_t action, PanelEditTexts& edits, const PanelCommandHost& host);

// A mode switch: whether the 3D view shows the teach path, and its refresh.
void ApplyPanelModeToView(int32_t mode);

void ResetMdiTeachPanelForTest();
