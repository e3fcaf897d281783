// The one door through which the sequencers, MDI and the tool-change
// scenarios command an axis move: the target check of table_geometry.h
// first (finite and inside the travel, refused rather than moved to the
// limit), then the card library's move entry, and a result that says which
// of them refused. Jogs do not come here: they stop at the limit through
// ClampToSoftLimits. One table of refusal texts. GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "table_geometry.h"

enum class MoveResult : uint8_t {
  Taken,          // the card library took the move
  Busy,           // the card library refused it (an axis busy, or no such entry bound)
  NotFinite,      // the target is no number: nothing sent
  OutsideTravel,  // the target lies beyond the travel: nothing sent
  UnknownAxis,    // not X, Y or Z: nothing sent
};

inline bool MoveTaken(MoveResult r) { return r == MoveResult::Taken; }

// One axis to target (mm, in frame) with the given ramps (mm/s²) and
// velocity (mm/min): MOVE_POS for work, MOVE_MAC_POS for machine coordinates.
MoveResult CommandAxisMove(int axis, MoveFrame frame, uint16_t acceleration, uint16_t velocity,
                           uint16_t deceleration, double target);

// X and Y together: both targets checked before anything is sent, then the
// two-axis entry of the frame (MOVE_POS_XY_INP, MOVE_MAC_POS_XY) when it is
// bound, else one move per axis. With single moves a refused Y leaves X
// moving: the caller stops what it commanded.
MoveResult CommandXYMove(MoveFrame frame, uint16_t acceleration, uint16_t velocity, uint16_t deceleration,
                         double x, double y);

// The axis and target of the last refusal of either function.
struct MoveRefusal {
  MoveResult Result = MoveResult::Taken;
  int Axis = 0;  // 0 X, 1 Y, 2 Z; -1 the two-axis move of X and Y
  MoveFrame Frame = MoveFrame::Work;
  double Target = 0;
};
const MoveRefusal& LastMoveRefusal();

// The operator's text for a refusal (by UiLanguage), e.g. "Z target 12.000
// lies outside the travel (allowed -90.000 ~ 10.000)."; empty for Taken.
std::wstring MoveRefusalText(const MoveRefusal& refusal);
