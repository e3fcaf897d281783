// Tool-change scenarios: owns ToolScenarios; builds the example scenarios
// and the step texts. Numbers are formatted locale-free, so the decimal
// point is a full stop whatever the user's locale. GUI thread only.
#include "tool_change_scenario.h"

#include "ui_texts.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Builds the example step lists, turns step parameters into integers and texts, and decides
// whether a list may be played. The delay, the displayed numbers and the input and output checks
// take p1 through StepParamInteger, so they work on the same truncated value. FirstScenarioProblem
// runs CheckToolChangeStep along a list and adds the one rule that spans several steps; its result
// and the offending step then go to StepProblemText for the wording. The shared lists live in
// CurrentToolScenarios, and ScenarioFor hands out one tool's list for use in place.
struct StepKindNames {
  const wchar_t* english;
  const wchar_t* turkish;
};

// Indexed directly by step kind, so the rows must keep the order of ToolChangeStepKind. A kind
// added without a row would leave null names here.
const StepKindNames kStepKindNames[kStepKindCount] = {
    {L"Wait input", L"Giri\u015f bekle"},
    {L"Set output", L"\u00c7\u0131k\u0131\u015f ayarla"},
    {L"Delay (ms)", L"Bekle (ms)"},
    {L"Move X", L"X git"},
    {L"Move Y", L"Y git"},
    {L"Move Z", L"Z git"},
    {L"Spindle stop", L"Spindle durdur"},
    {L"Spindle start", L"Spindle a\u00e7"},
};

void AppendAscii(std::wstring& out, const char* first, const char* last) {
  for (const char* c = first; c != last; ++c) out += static_cast<wchar_t>(static_cast<unsigned char>(*c));
}

void AppendInteger(std::wstring& out, int64_t value) {
  // The longest int64_t takes 20 characters with its sign, so the conversion cannot run out of
  // room and r.ec needs no check.
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, value);
  AppendAscii(out, digits, r.ptr);
}

// %.3f of any double: the largest needs 309 digits before the point.
void AppendFixed3(std::wstring& out, double value) {
  // Sign, 309 digits, point and three decimals make 314 characters. to_chars writes no terminator;
  // r.ptr marks the end.
  char digits[400];
  const auto r = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 3);
  AppendAscii(out, digits, r.ptr);
}

}  // namespace

// The pointer leads into the caller's array, so edits through it change the scenario itself. Tool
// 5 gives element 4; tool 0 or 6 gives nullptr.
std::vector<ToolChangeStep>* ScenarioFor(ToolScenarios& scenarios, int32_t tool) {
  if (tool < 1 || tool > kToolCount) return nullptr;
  return &scenarios[static_cast<size_t>(tool - 1)];
}

const std::vector<ToolChangeStep>* ScenarioFor(const ToolScenarios& scenarios, int32_t tool) {
  if (tool < 1 || tool > kToolCount) return nullptr;
  return &scenarios[static_cast<size_t>(tool - 1)];
}

ToolScenarios& CurrentToolScenarios() {
  static ToolScenarios scenarios;
  return scenarios;
}

void FillDefaultScenario(int32_t tool, std::vector<ToolChangeStep>& steps) {
  // Cleared before the tool is tested, so tools without an example lose their old steps too.
  steps.clear();
  if (tool != 1 && tool != 2) return;
  const double own = tool == 1 ? 4.0 : 5.0;    // the output that selects this tool
  const double other = tool == 1 ? 5.0 : 4.0;  // the output of the other tool
  // For tool 1, output 5 goes off, 500 ms pass, and only then output 4 goes on; tool 2 swaps the
  // two.
  steps = {
      {kStepMoveZ, 5.0, 0.0},      // clear of the work, work coordinates
      {kStepSpindleStop, 0.0, 0.0},
      {kStepDelay, 2000.0, 0.0},   // let the spindle run down
      {kStepSetOutput, other, 0.0},
      {kStepDelay, 500.0, 0.0},
      {kStepSetOutput, own, 1.0},
      {kStepDelay, 500.0, 0.0},
      {kStepSpindleStart, 0.0, 0.0},
      {kStepDelay, 2000.0, 0.0},   // let the spindle run up
  };
}

int64_t StepParamInteger(double value) {
  // NaN would fail both range tests below and reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  // 2^63 is exact as a double; anything at or beyond it saturates.
  constexpr double kLimit = 9223372036854775808.0;
  if (value >= kLimit) return std::numeric_limits<int64_t>::max();
  if (value <= -kLimit) return std::numeric_limits<int64_t>::min();
  // In range by now, so the cast is defined: 2.9 gives 2 and -0.9 gives 0.
  return static_cast<int64_t>(value);
}

uint32_t StepDelayMs(const ToolChangeStep& step) {
  const int64_t ms = StepParamInteger(step.p1);
  if (ms <= 0) return 0;
  // Compared in 64 bits before narrowing; 4294967296 would otherwise wrap to a delay of 0.
  if (ms > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(ms);
}

const wchar_t* StepKindName(int32_t kind) {
  // kind is a plain integer that can hold any value, so it is checked before it indexes the table.
  if (kind < 0 || kind >= kStepKindCount) return L"?";
  const StepKindNames& n = kStepKindNames[kind];
  return UiPick(n.turkish, n.english);
}

std::wstring FormatStepText(const ToolChangeStep& step) {
  std::wstring text = StepKindName(step.kind);
  switch (step.kind) {
    case kStepWaitInput:
      text += L"   X";
      AppendInteger(text, StepParamInteger(step.p1));
      text += L" = ";
      AppendInteger(text, StepParamInteger(step.p2));
      break;
    case kStepSetOutput:
      text += L"   Y";
      AppendInteger(text, StepParamInteger(step.p1));
      text += L" = ";
      // Tests p2 itself, not its truncated value, so 0.5 reads as ON.
      text += step.p2 == 0.0 ? UiPick(L"KAPALI", L"OFF") : UiPick(L"A\u00c7IK", L"ON");
      break;
    case kStepDelay:
      text += L"   ";
      AppendInteger(text, StepParamInteger(step.p1));
      text += L" ms";
      break;
    case kStepMoveX:
    case kStepMoveY:
    case kStepMoveZ:
      text += L"   ";
      AppendFixed3(text, step.p1);
      text += L" mm  (";
      text += step.p2 == 0.0 ? UiPick(L"i\u015f", L"work") : UiPick(L"makine", L"machine");
      text += L')';
      break;
    default:
      break;
  }
  return text;
}

StepProblem CheckToolChangeStep(const ToolChangeStep& step, const TableGeometry& travel) {
  if (step.kind < 0 || step.kind >= kStepKindCount) return StepProblem::UnknownKind;
  // Must precede the switch: the cases below compare and convert the parameters as finite numbers.
  if (!std::isfinite(step.p1) || !std::isfinite(step.p2)) return StepProblem::NotANumber;
  switch (step.kind) {
    case kStepWaitInput: {
      // The truncated number is what counts: 19.9 passes as input 19, 20 is refused.
      const int64_t input = StepParamInteger(step.p1);
      return input >= 0 && input <= kScenarioHighestInput ? StepProblem::None : StepProblem::InputMissing;
    }
    case kStepSetOutput: {
      const int64_t output = StepParamInteger(step.p1);
      return output >= 0 && output <= kScenarioHighestOutput ? StepProblem::None : StepProblem::OutputNotDriven;
    }
    case kStepDelay:
      // Tests the untruncated time: -0.5 is refused although StepDelayMs would make it 0, while
      // 4294967295.9 passes and truncates to the longest delay.
      return step.p1 >= 0 && step.p1 < 4294967296.0 ? StepProblem::None : StepProblem::NegativeDelay;
    case kStepMoveX:
    case kStepMoveY:
    case kStepMoveZ: {
      // Relies on the three move kinds being consecutive in X, Y, Z order: Move Y is 4 - 3 = axis
      // 1.
      const int axis = step.kind - kStepMoveX;
      const int32_t length = axis == 0 ? travel.TravelX : axis == 1 ? travel.TravelY : travel.TravelZ;
      if (length <= 0) return StepProblem::None;
      // The work zero's place is not known here, so only the distance is limited, in both
      // directions: with a travel of 300, targets from -300 to 300 pass, plus the tolerance.
      if (step.p2 == 0.0)
        return std::fabs(step.p1) <= length + kTargetToleranceMm ? StepProblem::None : StepProblem::OutsideTravel;
      const MachineWindow w = MachineTravelWindow(travel, axis);
      return step.p1 >= w.Low - kTargetToleranceMm && step.p1 <= w.High + kTargetToleranceMm
                 ? StepProblem::None
                 : StepProblem::OutsideTravel;
    }
    default:
      return StepProblem::None;
  }
}

int32_t FirstScenarioProblem(const std::vector<ToolChangeStep>& steps, const TableGeometry& travel,
                             StepProblem* problem) {
  bool zMoved = false;
  for (size_t i = 0; i < steps.size(); ++i) {
    StepProblem p = CheckToolChangeStep(steps[i], travel);
    // A step's own problem takes precedence over the order rule. The list X, Z is refused at index
    // 0; Z, X, Y passes.
    if (p == StepProblem::None && (steps[i].kind == kStepMoveX || steps[i].kind == kStepMoveY) && !zMoved)
      p = StepProblem::XYBeforeZ;
    if (steps[i].kind == kStepMoveZ) zMoved = true;
    if (p == StepProblem::None) continue;
    if (problem) *problem = p;
    return static_cast<int32_t>(i);
  }
  // Reached for an empty list as well. The caller's variable is overwritten on success too, so it
  // never keeps an old problem.
  if (problem) *problem = StepProblem::None;
  return -1;
}

std::wstring StepProblemText(StepProblem problem, const ToolChangeStep& step) {
  std::wstring number;
  // Truncated as in the check, so the message names the number that was tested: 20.7 reads as X20.
  AppendInteger(number, StepParamInteger(step.p1));
  switch (problem) {
    case StepProblem::None:
      return std::wstring();
    case StepProblem::UnknownKind:
      return UiPick(L"bilinmeyen adım türü", L"unknown step kind");
    case StepProblem::NotANumber:
      return UiPick(L"bir değer sayı değil", L"a value is not a number");
    case StepProblem::InputMissing:
      return L"X" + number + UiPick(L" girişi kartta yok (X0..X19)", L": the card has no such input (X0..X19)");
    case StepProblem::OutputNotDriven:
      return L"Y" + number + UiPick(L" çıkışını kart sürmüyor (Y0..Y7)", L": the card does not drive this output (Y0..Y7)");
    case StepProblem::NegativeDelay:
      return UiPick(L"bekleme 0 ile 4294967295 ms arasında olmalı", L"a delay must lie between 0 and 4294967295 ms");
    case StepProblem::XYBeforeZ:
      return UiPick(L"X/Y hareketinden önce bir Z hareketi gelmeli", L"a Z move must come before any X/Y move");
    case StepProblem::OutsideTravel:
      break;
  }
  std::wstring target;
  AppendFixed3(target, step.p1);
  // The axis letter is counted up from X by the step kind, so step must be the move that failed
  // the check; Move Z gives X + 2 = Z.
  return std::wstring(1, static_cast<wchar_t>(L'X' + (step.kind - kStepMoveX))) + UiPick(L" hedefi ", L" target ") +
         target + UiPick(L" eksen kursunun dışında", L" lies outside the travel");
}
