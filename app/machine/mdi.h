// MDI: one line of G-code typed on the MDI/teach panel and run at once.
// ExecuteMdiLine checks that the machine is free, reads the line, applies
// its modal words, spindle speed and spindle/coolant M codes and arms the
// motion; MdiMotionStep (machine_operations.h, run by the supervisor tick)
// carries the motion out: Z up first when it rises, then X and Y, then Z
// down. Owns the modal state, the prepared motion, the status line and the
// history; the MDI step itself is RunControl().MdiStep. GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MdiModalStateRecord {
  int32_t MotionMode = 0;  // 0 G0 (rapid), 1 G1 (feed)
  bool Absolute = true;    // G90; false: G91
  double Feed = 300.0;     // modal F, mm/min
};
// Lives for the whole run of the program.
MdiModalStateRecord& MdiModalState();

struct MdiMotionRecord {
  float TargetX = 0, TargetY = 0, TargetZ = 0;  // work mm
  bool MoveXY = false;      // the line named X or Y
  bool MoveZ = false;       // the line named Z
  bool ZRises = false;      // target Z above the work Z when the line was accepted
  uint16_t Speed = 0;       // mm/min, every move of the sequence
  uint32_t StepStartTick = 0;  // ms, when the current move was commanded
  bool TargetMissed = false;   // a move ended away from its target; reported next tick
};
const MdiMotionRecord& MdiMotion();

// The panel's status line: 1 running, 2 done, 3 error. The panel writes its
// own refusal text here too.
std::wstring& MdiStatusText();
int32_t& MdiStatusColour();

// The accepted lines as typed, newest first, at most 30, no repeat of the newest.
const std::vector<std::wstring>& MdiHistory();
constexpr size_t kMdiHistoryMax = 30;

// True: the line was applied (the MDI step is 1 when it moves an axis).
// False: nothing moved and error holds the reason in the UI language.
bool ExecuteMdiLine(const std::wstring& line, std::wstring& error);

// Everything above back to its start-up value (tests).
void ResetMdiStateForTest();
