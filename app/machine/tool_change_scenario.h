// The tool-change scenarios: the step record, the five scenario lists of
// tools T1 to T5 (ToolScenarios, owned here and edited in place by the
// scenario editor), the example scenarios that ship as defaults, and the
// step names and one-line texts shown by the status line, the event log and
// the editor. No files (tool_change_file.* keeps them), no card calls.
// GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "table_geometry.h"

constexpr int32_t kToolCount = 5;  // tools T1..T5

// Step kinds (ToolChangeStep::kind).
enum ToolChangeStepKind : int32_t {
  kStepWaitInput = 0,     // p1 input number, p2 expected state (0 inactive, else active)
  kStepSetOutput = 1,     // p1 output number (0..15 driven), p2 0 off, else on
  kStepDelay = 2,         // p1 ms, whole milliseconds
  kStepMoveX = 3,         // p1 target mm, p2 0 work, else machine coordinates
  kStepMoveY = 4,         // as Move X
  kStepMoveZ = 5,         // as Move X
  kStepSpindleStop = 6,   // no parameters
  kStepSpindleStart = 7,  // no parameters
};
constexpr int32_t kStepKindCount = 8;

// What the card can do for a scenario: outputs Y0..Y7 are driven, inputs
// X0..X19 are read.
constexpr int32_t kScenarioHighestOutput = 7;
constexpr int32_t kScenarioHighestInput = 19;

// One step of a scenario. Where a parameter is used as an integer it is
// truncated toward zero (StepParamInteger).
struct ToolChangeStep {
  int32_t kind = 0;  // ToolChangeStepKind, 0..7
  double p1 = 0.0;   // first parameter
  double p2 = 0.0;   // second parameter
};

inline bool operator==(const ToolChangeStep& a, const ToolChangeStep& b) {
  return a.kind == b.kind && a.p1 == b.p1 && a.p2 == b.p2;
}

// One ordered step list per tool; element tool - 1 holds tool's list. An
// empty list means the tool cannot be changed to.
using ToolScenarios = std::array<std::vector<ToolChangeStep>, kToolCount>;

// The list of tool 1..5, nullptr for any other tool.
std::vector<ToolChangeStep>* ScenarioFor(ToolScenarios& scenarios, int32_t tool);
const std::vector<ToolChangeStep>* ScenarioFor(const ToolScenarios& scenarios, int32_t tool);

// The program's scenarios, shared by the editor, the executor and the file.
// Empty until LoadToolChangeXml fills them.
ToolScenarios& CurrentToolScenarios();

// Empties steps, then for tools 1 and 2 fills the example scenario of a
// machine whose T1 and T2 are selected by card outputs 4 and 5; other
// tools stay empty.
void FillDefaultScenario(int32_t tool, std::vector<ToolChangeStep>& steps);

// A parameter truncated toward zero, saturated to the int64 range; NaN is 0.
int64_t StepParamInteger(double value);

// What a Delay step waits, in ms: p1 truncated, a negative time (the file
// can hold one) waits nothing, anything beyond 4294967295 ms waits that long.
uint32_t StepDelayMs(const ToolChangeStep& step);

// The step's name in the current language (Turkish unless it is English);
// "?" for a kind outside 0..7.
const wchar_t* StepKindName(int32_t kind);

// The name followed by the parameter text, e.g. "Move Z   5.000 mm  (work)".
// Built whole, however long the numbers.
std::wstring FormatStepText(const ToolChangeStep& step);

// Why a step may not be played.
enum class StepProblem : uint8_t {
  None,
  UnknownKind,       // kind outside 0..7
  NotANumber,        // a parameter is not a finite number
  InputMissing,      // Wait input of an input the card does not read
  OutputNotDriven,   // Set output of an output the card does not drive
  NegativeDelay,     // Delay below 0 ms (or beyond 4294967295 ms)
  OutsideTravel,     // Move to a target outside the travel
  XYBeforeZ,         // a Move X or Y comes before any Move Z: X and Y would travel with Z where it is
};

// The step against what the card offers and the travel: a machine-coordinate
// move must lie in the axis' machine window, a work-coordinate target may be
// no farther from the work zero than the travel is long (where it lands is
// checked again when it is commanded). An axis whose travel is not set
// passes any finite target.
StepProblem CheckToolChangeStep(const ToolChangeStep& step, const TableGeometry& travel);

// The index of the first step of steps that may not be played (each step
// by CheckToolChangeStep, and no Move X or Y before a Move Z), with its
// problem; -1 when every step may be played.
int32_t FirstScenarioProblem(const std::vector<ToolChangeStep>& steps, const TableGeometry& travel,
                             StepProblem* problem);

// The operator's text for a problem (by UiLanguage), e.g. "output Y9 is not
// driven by the card (Y0..Y7)"; empty for None.
std::wstring StepProblemText(StepProblem problem, const ToolChangeStep& step);
