// The tool-change executor: the card's M6 request and its arming, the
// manual change, the scenario steps, the return to the M6 point and the
// cancel road. Every step issues its commands through Card() and returns;
// later ticks poll LivePositions(), the axis status and NowMs() (unsigned
// differences, so a wrapping tick count is fine). GUI thread only.
#include "tool_change.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "axis_moves.h"
#include "card_calls.h"
#include "event_log.h"
#include "machine_operations.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "operation_status.h"
#include "runtime_settings.h"
#include "table_geometry.h"
#include "tool_change_file.h"
#include "tool_change_scenario.h"
#include "tool_setup.h"
#include "ui_texts.h"

namespace {

ToolChangeStateRecord& S() {
  static ToolChangeStateRecord state;
  return state;
}

constexpr uint8_t kAxisZ = 2;
constexpr wchar_t kAxisLetters[3] = {L'X', L'Y', L'Z'};

uint32_t Since(uint32_t tick) { return NowMs() - tick; }

bool AxisBusy(int axis) {
  return Card().GET_AXIS_STATUS && Card().GET_AXIS_STATUS(static_cast<uint8_t>(axis)) != 0;
}

bool AllAxesIdle() { return !AxisBusy(0) && !AxisBusy(1) && !AxisBusy(2); }

// Every move of the executor; a refusal (the target check or the card)
// fails the change with the reason.
bool MoveAxis(int axis, double target, bool machine) {
  const CardMotionParams& m = MotionParams();
  return MoveTaken(CommandAxisMove(axis, machine ? MoveFrame::Machine : MoveFrame::Work, m.JogAcceleration,
                                   OperationMoveSpeed(), m.JogDeceleration, target));
}

double WorkPos(int axis) { return LivePositions().Work[axis]; }

bool Near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

std::wstring Tool(int32_t tool) { return L"T" + IntegerText(tool); }

// "T<active> → T<target>"
std::wstring ChangeText(int32_t target) {
  return Tool(OperatorControls().ActiveTool) + L" \u2192 " + Tool(target);
}

// The first step of steps the card cannot play, as the refusal of a change
// to tool; empty when every step may be played.
std::wstring ScenarioProblem(int32_t tool, const std::vector<ToolChangeStep>& steps) {
  StepProblem problem = StepProblem::None;
  const int32_t i = FirstScenarioProblem(steps, CurrentTableGeometry(), &problem);
  if (i < 0) return std::wstring();
  return Tool(tool) + UiPick(L" senaryosu, adım ", L" scenario, step ") + IntegerText(i + 1) + L": " +
         StepProblemText(problem, steps[static_cast<size_t>(i)]);
}

// The card waits on the answer (1 done, 2 cancelled). The library refuses it
// as busy while a command with fields in the same slots is still on its
// way: it is sent again on each tick (RetryAnswer) until taken.
bool SendAnswer(char code) { return Card().SET_TOOL_CHANGE_STATUS && Card().SET_TOOL_CHANGE_STATUS(code) == 0; }

void AnswerCard(char code) {
  ToolChangeStateRecord& s = S();
  s.PendingAnswer = 0;
  if (SendAnswer(code)) return;
  s.PendingAnswer = code;
  s.AnswerTick = NowMs();
}

// An answer the card never takes leaves the program waiting at its M6 with
// the head in an unknown state: after kAnswerRetryMs the run is stopped.
void RetryAnswer() {
  ToolChangeStateRecord& s = S();
  if (s.PendingAnswer == 0) return;
  // "Done" for a program that has stopped meanwhile would only let the card
  // stream on: it is not sent any more.
  if (s.PendingAnswer == 1 && RunControl().RunState == kRunIdle) {
    s.PendingAnswer = 0;
    return;
  }
  if (SendAnswer(s.PendingAnswer)) {
    s.PendingAnswer = 0;
    return;
  }
  if (Since(s.AnswerTick) <= kAnswerRetryMs) return;
  s.PendingAnswer = 0;
  const std::wstring reason =
      UiPick(L"kart takım değişimi yanıtını almadı", L"the card did not take the tool change answer");
  OperationStatusText() = UiPick(L"Takım değişimi İPTAL: ", L"Tool change CANCELLED: ") + reason;
  AddEventLogLine(UiPick(L"İPTAL: ", L"CANCELLED: ") + reason, kEventError);
  if (RunControl().RunState != kRunIdle) StopMachine(StopCause::ToolChangeCancelled);
  RedrawPanel(PanelId::Main);
}

// The new active tool must survive a restart; a file that cannot be written
// is said so in the log rather than passed over.
void SaveActiveTool() {
  if (SaveToolChangeXml(OperatorControls().ActiveTool)) return;
  AddEventLogLine(ToolChangeWriteResultText(LastToolChangeWriteResult(), UiLanguage()), kEventError);
}

// A change that had begun playing its scenario and ends without success
// leaves a head nobody can vouch for.
void MarkToolUnknownIfBegun() {
  ToolChangeStateRecord& s = S();
  if (!s.StepsBegun) return;
  s.StepsBegun = false;
  ActiveToolKnown() = false;
  SaveActiveTool();
  AddEventLogLine(UiPick(L"Aşağıdaki takım bilinmiyor: kafayı kontrol edip takım tuşuyla onaylayın",
                         L"The tool down is not known: check the head and confirm it with a tool key"),
                  kEventError);
}

void CancelToolChange(const std::wstring& reason) {
  ToolChangeStateRecord& s = S();
  RunControl().ToolChangePhase = 0;
  MarkToolUnknownIfBegun();
  const bool for_the_program = !s.Manual;
  if (for_the_program) AnswerCard(2);
  s.Manual = false;
  // The program must not cut on with a tool the change did not bring: the
  // cancel answer only ends the card's request, the program is stopped here.
  if (for_the_program && RunControl().RunState == kRunRunning) StopMachine(StopCause::ToolChangeCancelled);
  OperationStatusText() = UiPick(L"Takım değişimi İPTAL: ", L"Tool change CANCELLED: ") + reason;
  RedrawPanel(PanelId::Main);
  AddEventLogLine(UiPick(L"İPTAL: ", L"CANCELLED: ") + reason, kEventError);
  RedrawPanel(PanelId::Settings);
}

void FinishToolChange(bool success, const std::wstring& reason) {
  ToolChangeStateRecord& s = S();
  RunControlRecord& rc = RunControl();
  if (success) {
    rc.ToolChangePhase = 0;
    OperatorControls().ActiveTool = s.Target;
    SaveActiveTool();
    const std::wstring tool = Tool(s.Target);
    if (s.Manual) {
      s.Manual = false;
      OperationStatusText() = UiPick(L"Takım değişti: ", L"Tool changed: ") + tool;
      AddEventLogLine(tool + UiPick(L" hazır", L" ready"), kEventSuccess);
    } else {
      AnswerCard(1);
      OperationStatusText() = UiPick(L"Takım değişti: ", L"Tool changed: ") + tool +
                              UiPick(L" – program devam ediyor", L" – program continues");
      AddEventLogLine(tool + UiPick(L" hazır – program devam ediyor", L" ready – program continues"),
                      kEventSuccess);
    }
    RedrawPanel(PanelId::Main);
    RedrawPanel(PanelId::Settings);
    return;
  }
  if (rc.ToolChangePhase != 1 || AllAxesIdle()) {
    rc.ToolChangePhase = 0;
    CancelToolChange(reason);
    return;
  }
  for (int axis = 0; axis < 3; ++axis)
    if (AxisBusy(axis) && Card().SOFT_STOP) Card().SOFT_STOP(static_cast<uint8_t>(axis));
  s.PendingCancelReason = reason;
  s.CancelTick = NowMs();
  rc.ToolChangePhase = 2;
  AddEventLogLine(UiPick(L"İptal: eksenler durduruluyor", L"Cancel: stopping axes"), kEventError);
}

// The tool's Z offset, mm (T1 is the reference); a longer tool has a lower one.
double ToolOffsetZ(int32_t tool) {
  return tool >= 2 && tool <= 5 ? CurrentRuntimeSettings().ToolOffsetMm[tool - 2][2] : 0.0;
}

// The M6 point from where the axes stand, and the Z to come back to: the
// new tool's tip must come no lower than the old one's was, so a longer new
// tool brings the head back higher by the difference.
void TakeM6Point() {
  ToolChangeStateRecord& s = S();
  for (int axis = 0; axis < 3; ++axis) s.M6Point[axis] = WorkPos(axis);
  s.ReturnZ = s.M6Point[2] + std::max(0.0, ToolOffsetZ(s.FromTool) - ToolOffsetZ(s.Target));
  s.AwaitingRest = false;
}

void BeginToolChange(int32_t tool) {
  ToolChangeStateRecord& s = S();
  OperationStatusTitle().clear();
  s.ZTargetMissed = false;
  s.Target = tool;
  RunControl().ToolChangePhase = 1;
  s.StepIndex = 0;
  s.SubState = 0;
  s.StepsBegun = false;
  s.Steps = *ScenarioFor(CurrentToolScenarios(), tool);
  s.BeganTick = NowMs();
  s.TimeLimitMs = kToolChangeTimeoutMs;
  for (const ToolChangeStep& step : s.Steps)
    if (step.kind == kStepDelay) s.TimeLimitMs += StepDelayMs(step);
  s.FromTool = OperatorControls().ActiveTool;
  // The card may still be running out its last block: the point to come
  // back to is where the axes stand, not where they pass.
  s.AwaitingRest = !AllAxesIdle();
  if (!s.AwaitingRest) TakeM6Point();
  s.StepTick = NowMs();
  OperationStatusText() = UiPick(L"TAKIM DEĞİŞİYOR: ", L"TOOL CHANGE: ") + ChangeText(tool);
  RedrawPanel(PanelId::Main);
  AddEventLogLine(ChangeText(tool) + UiPick(L" değişim başladı", L" change started"), kEventNote);
}

// Z arrival in the return: there, or stopped (idle past the grace time)
// off the target, which ZTargetMissed then tells.
bool ZMoveSettled(double target) {
  ToolChangeStateRecord& s = S();
  if (Near(WorkPos(kAxisZ), target, kToolMoveTolerance)) return true;
  if (Since(s.StepTick) <= kToolMoveIdleFailMs || AxisBusy(kAxisZ)) return false;
  s.ZTargetMissed = true;
  return true;
}

void AnnounceStep(const ToolChangeStep& step, size_t count) {
  const ToolChangeStateRecord& s = S();
  const std::wstring number = IntegerText(s.StepIndex + 1) + L"/" + IntegerText(static_cast<int64_t>(count));
  OperationStatusText() = UiPick(L"TAKIM DEĞİŞİYOR: ", L"TOOL CHANGE: ") + ChangeText(s.Target) +
                          UiPick(L"   (adım ", L"   (step ") + number + L": " + StepKindName(step.kind) + L")";
  RedrawPanel(PanelId::Main);
  AddEventLogLine(number + L"  " + FormatStepText(step), kEventStep);
}

// One tick of the current step; true when it is done. A failure ends the
// change and gives false.
bool RunStep(const ToolChangeStep& step, size_t count) {
  ToolChangeStateRecord& s = S();
  const bool first = s.SubState == 0;
  if (first) AnnounceStep(step, count);
  s.StepsBegun = true;
  switch (step.kind) {
    case kStepWaitInput: {
      if (first) {
        s.StepTick = NowMs();
        s.SubState = 1;
      }
      const int64_t input = StepParamInteger(step.p1);
      const int state = Card().INPUT_X ? Card().INPUT_X(0, static_cast<uint8_t>(input & 0xFF)) : 0;
      if ((state != 0) == (step.p2 != 0.0)) return true;
      if (Since(s.StepTick) > kWaitInputTimeoutMs) {
        FinishToolChange(false, UiPick(L"X", L"Input X") + IntegerText(input) +
                                    UiPick(L" girişi beklenen duruma gelmedi", L" did not reach the expected state"));
      }
      return false;
    }
    case kStepSetOutput: {
      const int64_t output = StepParamInteger(step.p1);
      if (output >= 0 && output <= 15 && Card().OUT_CHANGE)
        Card().OUT_CHANGE(static_cast<uint8_t>(output), step.p2 != 0.0 ? 1 : 0);
      return true;
    }
    case kStepDelay:
      if (first) {
        s.StepTick = NowMs();
        s.SubState = 1;
        return false;
      }
      return Since(s.StepTick) >= StepDelayMs(step);
    case kStepMoveX:
    case kStepMoveY:
    case kStepMoveZ: {
      const int axis = step.kind - kStepMoveX;
      const bool machine = step.p2 != 0.0;
      if (first) {
        s.StepMoveTarget = step.p1;
        if (!MoveAxis(axis, step.p1, machine)) {
          FinishToolChange(false, MoveRefusalText(LastMoveRefusal()));
          return false;
        }
        s.StepTick = NowMs();
        s.SubState = 1;
        return false;
      }
      const double pos = machine ? LivePositions().Machine[axis] : LivePositions().Work[axis];
      if (Near(pos, s.StepMoveTarget, kToolMoveTolerance)) return true;
      const uint32_t elapsed = Since(s.StepTick);
      if (elapsed > kToolMoveIdleFailMs && !AxisBusy(axis)) {
        FinishToolChange(false, std::wstring(1, kAxisLetters[axis]) +
                                    UiPick(L" hedefe ulaşmadı (hedef ", L" did not reach target (target ") +
                                    FixedText(s.StepMoveTarget, 3) + UiPick(L", konum ", L", pos ") +
                                    FixedText(pos, 3) + L")");
      } else if (elapsed > kToolMoveTimeoutMs) {
        FinishToolChange(false, UiPick(L"eksen hareketi zaman aşımı", L"axis move timeout"));
      }
      return false;
    }
    case kStepSpindleStop:
      OperatorControls().SpindleOn = false;
      if (Card().SPINDLE_RUN) Card().SPINDLE_RUN(0);
      RedrawPanel(PanelId::Spindle);
      return true;
    case kStepSpindleStart:
      // By hand the operator stands at the machine: the spindle stays off.
      if (s.Manual) {
        AddEventLogLine(UiPick(L"   Spindle aç atlandı (elle değişim)", L"   Spindle start skipped (manual change)"),
                        kEventNote);
        return true;
      }
      OperatorControls().SpindleOn = true;
      if (Card().OUT_CHANGE) Card().OUT_CHANGE(0, 1);
      if (Card().SPINDLE_RUN) Card().SPINDLE_RUN(1);
      RedrawPanel(PanelId::Spindle);
      return true;
    default:
      return true;
  }
}

void FailReturn(const wchar_t* turkish, const wchar_t* english) { FinishToolChange(false, UiPick(turkish, english)); }

// The return to the M6 point, stages 0..5 in SubState. X and Y travel at the
// higher of the current Z and the return Z (the M6 Z raised for a longer new
// tool), and Z comes down to the return Z only once X and Y are back.
// Stages that only decide run on in the same tick.
void RunReturn() {
  ToolChangeStateRecord& s = S();
  const double* m6 = s.M6Point;
  for (;;) {
    const int stage = s.SubState;
    if ((stage == 1 || stage == 3 || stage == 5) && Since(s.StepTick) > kToolMoveTimeoutMs) {
      FailReturn(L"başlangıç konumuna dönüş zaman aşımı", L"return to start position timeout");
      return;
    }
    switch (stage) {
      case 0: {
        const double z = WorkPos(kAxisZ);
        const bool xy_there = Near(WorkPos(0), m6[0], kM6PointTolerance) && Near(WorkPos(1), m6[1], kM6PointTolerance);
        s.ReturnNeedsXY = !xy_there;
        s.ReturnSafeZ = std::max(z, s.ReturnZ);
        if (!xy_there || !Near(z, s.ReturnZ, kM6PointTolerance)) {
          OperationStatusText() = UiPick(L"TAKIM DEĞİŞİYOR: başlangıç konumuna dönülüyor",
                                         L"TOOL CHANGE: returning to start position");
          RedrawPanel(PanelId::Main);
          AddEventLogLine(UiPick(L"M6 noktasına dönüş", L"Return to M6 point"), kEventStep);
        }
        if (s.ReturnNeedsXY && s.ReturnSafeZ > z + kM6PointTolerance) {
          if (!MoveAxis(kAxisZ, s.ReturnSafeZ, false)) return FinishToolChange(false, MoveRefusalText(LastMoveRefusal()));
          s.StepTick = NowMs();
          s.SubState = 1;
          return;
        }
        s.SubState = 2;
        break;
      }
      case 1:
        if (!ZMoveSettled(s.ReturnSafeZ)) return;
        if (s.ZTargetMissed) {
          s.ZTargetMissed = false;
          FailReturn(L"Z güvenli yüksekliğe çıkamadı", L"Z could not reach safe height");
          return;
        }
        s.SubState = 2;
        break;
      case 2:
        if (!s.ReturnNeedsXY) {
          s.SubState = 4;
          break;
        }
        if (!MoveAxis(0, m6[0], false) || !MoveAxis(1, m6[1], false))
          return FinishToolChange(false, MoveRefusalText(LastMoveRefusal()));
        s.StepTick = NowMs();
        s.SubState = 3;
        return;
      case 3:
        if (Near(WorkPos(0), m6[0], kToolMoveTolerance) && Near(WorkPos(1), m6[1], kToolMoveTolerance)) {
          s.SubState = 4;
          break;
        }
        if (Since(s.StepTick) > kToolMoveIdleFailMs && !AxisBusy(0) && !AxisBusy(1))
          FailReturn(L"X/Y M6 noktasına dönemedi", L"X/Y could not return to the M6 point");
        return;
      case 4:
        if (!Near(WorkPos(kAxisZ), s.ReturnZ, kM6PointTolerance)) {
          if (!MoveAxis(kAxisZ, s.ReturnZ, false)) return FinishToolChange(false, MoveRefusalText(LastMoveRefusal()));
          s.StepTick = NowMs();
          s.SubState = 5;
          return;
        }
        FinishToolChange(true, std::wstring());
        return;
      case 5:
        if (!ZMoveSettled(s.ReturnZ)) return;
        if (s.ZTargetMissed) {
          s.ZTargetMissed = false;
          FailReturn(L"Z M6 noktasına dönemedi", L"Z could not return to the M6 point");
          return;
        }
        FinishToolChange(true, std::wstring());
        return;
      default:
        s.SubState = 0;  // no such stage: decide afresh from where the axes stand
        break;
    }
  }
}

// Takes the card's request: a tool outside 1..5 or without a scenario ends
// at once with the cancel answer, the tool already down at once with done.
void TakeCardRequest(int32_t request) {
  ToolChangeStateRecord& s = S();
  OperationStatusTitle().clear();  // even a change that ends at once is no probe's
  s.RequestArmed = false;
  s.Manual = false;
  s.Target = request;
  RunControl().ToolChangePhase = 1;
  const std::vector<ToolChangeStep>* steps = ScenarioFor(CurrentToolScenarios(), request);
  if (!steps) {
    FinishToolChange(false, UiPick(L"geçersiz takım numarası", L"invalid tool number"));
  } else if (request == OperatorControls().ActiveTool) {
    FinishToolChange(true, std::wstring());
  } else if (steps->empty()) {
    FinishToolChange(false, UiPick(L"", L"no scenario defined for ") + Tool(request) +
                                UiPick(L" için senaryo tanımlı değil", L"") + ToolChangeFileNote());
  } else if (const std::wstring problem = ScenarioProblem(request, *steps); !problem.empty()) {
    FinishToolChange(false, problem);
  } else {
    BeginToolChange(request);
  }
}

bool ChangeAborted() {
  const RunControlRecord& rc = RunControl();
  if (rc.StopSequence != 0 || AlarmFlags().EStopActive != 0) return true;
  if (S().Manual) return rc.RunState != kRunIdle || !CardLinkState().Connected;
  return rc.RunState != kRunRunning;
}

}  // namespace

const ToolChangeStateRecord& ToolChangeState() { return S(); }
int32_t ToolChangeTarget() { return S().Target; }
int32_t ToolChangeStepIndex() { return S().StepIndex; }

void RunToolChangeStep() {
  ToolChangeStateRecord& s = S();
  RunControlRecord& rc = RunControl();
  rc.CardRequestedTool = Card().GET_TOOL_CHANGE_STATUS ? Card().GET_TOOL_CHANGE_STATUS() : 0;
  if (rc.CardRequestedTool == 0) s.RequestArmed = true;
  RetryAnswer();

  if (rc.ToolChangePhase == 2) {
    if (AllAxesIdle() || Since(s.CancelTick) > kCancelStopWaitMs) CancelToolChange(s.PendingCancelReason);
    return;
  }
  if (rc.ToolChangePhase == 0) {
    if (rc.CardRequestedTool != 0 && s.RequestArmed && rc.RunState == kRunRunning)
      TakeCardRequest(rc.CardRequestedTool);
    return;
  }
  if (ChangeAborted()) {
    FinishToolChange(false, UiPick(L"STOP / acil stop", L"STOP / emergency stop"));
    return;
  }
  if (static_cast<uint32_t>(NowMs() - s.BeganTick) > s.TimeLimitMs) {
    FinishToolChange(false, UiPick(L"takım değişimi zaman aşımı", L"tool change timeout"));
    return;
  }
  if (s.AwaitingRest) {
    if (AllAxesIdle()) {
      TakeM6Point();
      s.StepTick = NowMs();
    } else if (Since(s.StepTick) > kM6RestWaitMs) {
      FinishToolChange(false, UiPick(L"eksenler M6 noktasında durmadı", L"the axes did not come to rest at the M6"));
    }
    return;
  }
  const size_t count = s.Steps.size();
  if (s.StepIndex >= 0 && static_cast<size_t>(s.StepIndex) < count) {
    const ToolChangeStep step = s.Steps[static_cast<size_t>(s.StepIndex)];
    if (RunStep(step, count) && rc.ToolChangePhase == 1) {
      ++s.StepIndex;
      s.SubState = 0;
    }
    return;
  }
  if (s.Manual) {
    FinishToolChange(true, std::wstring());
    return;
  }
  RunReturn();
}

bool IsToolChangeActive() { return RunControl().ToolChangePhase != 0 || RunControl().CardRequestedTool > 0; }

bool CheckManualToolChange(int32_t tool, std::wstring& reason) {
  const RunControlRecord& rc = RunControl();
  const std::vector<ToolChangeStep>* steps = ScenarioFor(CurrentToolScenarios(), tool);
  const SafetyReason refused = ActionRefusal(MachineAction::ToolChange);
  if (!steps) {
    reason = UiPick(L"Geçersiz takım numarası.", L"Invalid tool number.");
  } else if (refused.Any() && rc.RunState != kRunIdle) {
    reason = UiPick(L"Program çalışırken takım elle değiştirilemez (programda M6 kullanılır).",
                    L"The tool cannot be changed by hand while the program is running (use M6 in the program).");
  } else if (refused.Any()) {
    reason = ReasonText(refused);
  } else if (!MachineStatus().Homed) {
    reason = UiPick(L"Önce makineyi home yapın.", L"Home the machine first.");
  } else if (!AllAxesIdle()) {
    reason = UiPick(L"Eksenler hareket ediyor; durmasını bekleyin.", L"Axes are moving; wait until they stop.");
  } else if (tool == OperatorControls().ActiveTool) {
    reason = Tool(tool) + UiPick(L" zaten aşağıda.", L" is already down.");
  } else if (steps->empty()) {
    reason = UiPick(L"", L"No scenario defined for ") + Tool(tool) +
             UiPick(L" için senaryo tanımlı değil (Ayarlar > TAKIM / M6).", L" (Settings > TOOLS / M6).") +
             ToolChangeFileNote();
  } else if (const std::wstring problem = ScenarioProblem(tool, *steps); !problem.empty()) {
    reason = problem + L".";
  } else {
    return true;
  }
  return false;
}

std::wstring FormatManualChangeConfirm() {
  const std::vector<ToolChangeStep>* steps = ScenarioFor(CurrentToolScenarios(), PendingManualTool());
  size_t count = 0;
  bool moves[3] = {};
  if (steps) {
    count = steps->size();
    for (const ToolChangeStep& step : *steps)
      if (step.kind >= kStepMoveX && step.kind <= kStepMoveZ) moves[step.kind - kStepMoveX] = true;
  }
  std::wstring axes;
  for (int axis = 0; axis < 3; ++axis) {
    if (!moves[axis]) continue;
    if (!axes.empty()) axes += L'/';
    axes += kAxisLetters[axis];
  }
  const std::wstring n = IntegerText(static_cast<int64_t>(count));
  if (axes.empty()) {
    return UiPick(L"Senaryo ", L"Scenario ") + n +
           UiPick(L" adım; eksen hareketi yok, spindle açılmaz.\nSTOP değişimi iptal eder.",
                  L" steps; no axis move, the spindle will not start.\nSTOP cancels the change.");
  }
  return UiPick(L"Senaryo ", L"Scenario ") + n + UiPick(L" adım; ", L" steps; the ") + axes +
         UiPick(L" ekseni hareket edecek, spindle açılmaz.\nÇevrenin boş olduğundan emin olun. STOP değişimi iptal eder.",
                L" axis will move, the spindle will not start.\nMake sure the area is clear. STOP cancels the change.");
}

void StartManualToolChange(int32_t tool) {
  std::wstring reason;
  if (!CheckManualToolChange(tool, reason)) {
    AnnounceOperation(reason, kEventError);
    return;
  }
  S().Manual = true;
  BeginToolChange(tool);
  AddEventLogLine(UiPick(L"   (elle değişim – WCS paneli)", L"   (manual change – WCS panel)"), kEventNote);
}

void AbortToolChange(const std::wstring& reason) {
  ToolChangeStateRecord& s = S();
  RunControlRecord& rc = RunControl();
  if (rc.ToolChangePhase == 0) return;
  rc.ToolChangePhase = 0;
  MarkToolUnknownIfBegun();
  if (!s.Manual) AnswerCard(2);
  s.Manual = false;
  s.PendingCancelReason.clear();
  OperationStatusText() = UiPick(L"Takım değişimi İPTAL: ", L"Tool change CANCELLED: ") + reason;
  AddEventLogLine(UiPick(L"İPTAL: ", L"CANCELLED: ") + reason, kEventError);
  RedrawPanel(PanelId::Main);
  RedrawPanel(PanelId::Settings);
}

bool ConfirmToolDown(int32_t tool) {
  if (tool < 1 || tool > kToolCount || IsToolChangeActive()) return false;
  // Saying which tool is down moves nothing, but its outputs switch at once:
  // with a card connected they go only through the gate. Without one the
  // settings push switches them when the card connects.
  const bool connected = CardLinkState().Connected;
  if (connected && !AllowOrRefuse(MachineAction::ToolOutputs)) return false;
  OperatorControls().ActiveTool = tool;
  ActiveToolKnown() = true;
  SaveActiveTool();
  if (connected) ApplyActiveToolOutputs(Card().OUT_CHANGE, CurrentToolScenarios(), tool);
  AddEventLogLine(Tool(tool) + UiPick(L" aşağıda olarak onaylandı", L" confirmed as the tool down"), kEventSuccess);
  OperationStatusText().clear();
  RedrawPanel(PanelId::Main);
  RedrawPanel(PanelId::Settings);
  return true;
}

void ResetToolChangeState() {
  ToolChangeStateRecord& s = S();
  RunControlRecord& rc = RunControl();
  OperationStatusText().clear();
  rc.ToolChangePhase = 0;
  rc.CardRequestedTool = 0;
  s.RequestArmed = true;
  s.StepIndex = 0;
  s.SubState = 0;
  s.ZTargetMissed = false;
  s.Manual = false;
  s.PendingAnswer = 0;
  rc.ConfirmKind = 0;
  ClearStartAcknowledgements();
}

void ResetToolChangeExecutorForTest() { S() = ToolChangeStateRecord(); }
