// The M6 tool-change executor: plays the target tool's scenario step by step
// from the supervisor tick, for a change the card asks for (an M6 in the
// running program: then the axes go back to the M6 point and the card is
// answered) or one the operator starts by hand while the machine is idle
// (no return, no spindle start). Owns the change's state; the busy flags
// ToolChangePhase and CardRequestedTool live in RunControl(). The scenarios
// and the file are tool_change_scenario.* / tool_change_file.*'s. The tick
// step, the reset, the busy test and the manual start are declared in
// machine_operations.h. GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tool_change_scenario.h"

// Motion constants of the executor.
constexpr double kToolMoveTolerance = 0.01;  // mm: a move step or return stage has arrived
constexpr double kM6PointTolerance = 0.005;  // mm: a position counts as the M6 point
constexpr uint32_t kToolMoveIdleFailMs = 300;   // an axis idle off target this long after its command failed
constexpr uint32_t kToolMoveTimeoutMs = 60000;  // a move still running this long has timed out
constexpr uint32_t kWaitInputTimeoutMs = 10000;
constexpr uint32_t kCancelStopWaitMs = 3000;    // longest wait for the axes to stop on a cancel
constexpr uint32_t kM6RestWaitMs = 3000;        // longest wait for the axes to stand for the M6 point
constexpr uint32_t kAnswerRetryMs = 2000;       // longest the card may refuse the answer to its request as busy
constexpr uint32_t kToolChangeTimeoutMs = 600000;  // the whole change, on top of its scenario's delays

struct ToolChangeStateRecord {
  int32_t Target = 0;           // the tool being changed to
  bool Manual = false;          // the running change was started by the operator
  bool RequestArmed = true;     // a card request may be taken (the card showed none since the last)
  int32_t StepIndex = 0;        // current step of the target's scenario
  int32_t SubState = 0;         // 0 not issued, 1 awaited; the return stage 0..5 after the last step
  uint32_t StepTick = 0;        // ms: the current step or move was issued
  double StepMoveTarget = 0.0;  // mm: target of the current move step
  double M6Point[3] = {};       // work X, Y, Z, mm, taken with all axes standing
  bool AwaitingRest = false;    // the M6 point is still to be taken: an axis moved when the change began
  int32_t FromTool = 1;         // the tool down when the change began
  double ReturnZ = 0.0;         // work mm: the M6 Z, raised by how much longer the new tool is
  double ReturnSafeZ = 0.0;     // work mm: the height X and Y travel back at
  bool ReturnNeedsXY = false;   // X and Y must go back to the M6 point
  bool ZTargetMissed = false;   // ZMoveSettled found Z stopped off its target
  uint32_t CancelTick = 0;      // ms: a cancel began stopping the axes
  std::wstring PendingCancelReason;  // kept while the axes stop
  // The target's scenario as it stood when the change began: an edit made
  // meanwhile is for the next change, never for the half-played one.
  std::vector<ToolChangeStep> Steps;
  bool StepsBegun = false;      // a step of this change was played: the head may be half exchanged
  uint32_t BeganTick = 0;       // ms: the change began
  uint64_t TimeLimitMs = 0;     // the whole change may take this long
  char PendingAnswer = 0;       // an answer to the card the library refused as busy, sent again each tick
  uint32_t AnswerTick = 0;      // ms: that answer was first refused
};
const ToolChangeStateRecord& ToolChangeState();

// The tool a running change changes to, and the step it executes (panels,
// the scenario editor).
int32_t ToolChangeTarget();
int32_t ToolChangeStepIndex();

// The preconditions of a manual change to tool; on false reason holds the
// refusal (by UiLanguage).
bool CheckManualToolChange(int32_t tool, std::wstring& reason);

// The body of the manual-change confirmation for PendingManualTool().
std::wstring FormatManualChangeConfirm();

// A change cancelled once its scenario had begun leaves the head as the
// played steps left it: the tool down is not known (ActiveToolKnown of
// tool_change_file.h) and nothing moves, starts or parses until the
// operator says which tool is down. True once tool (1..5) is taken as the
// tool down: the active tool, saved, its outputs applied. False while a
// change runs or for a tool outside 1..5.
bool ConfirmToolDown(int32_t tool);

// Back to the start-up state, ResetToolChangeState's fields and the rest (tests).
void ResetToolChangeExecutorForTest();
