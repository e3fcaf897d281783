// The stop and home-all sequences: one step per supervisor tick while their
// state is not 0, at least 60 ms between the steps that wait. The stop waits
// up to 3 s for a card that still executes, then hands over to the stop
// path; home-all waits for the card's homing status. Owns only the
// completion hooks; the states are RunControl ()'s. GUI thread only.
#include "stop_sequences.h"

#include "axis_moves.h"
#include "card_calls.h"
#include "machine_operations.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "park_sequences.h"
#include "runtime_settings.h"
#include "sequence_support.h"
#include "settings_push.h"
#include "table_geometry.h"
#include "tool_change_scenario.h"
#include "tool_setup.h"
#include "ui_texts.h"
#include "config_file.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// What the end of home-all asks of other owners; each may be null.
struct HomeAllCompletionHooks {
  void (*HideAlarmWindows)() = nullptr;
  void (*ClearHeldJogKeys)() = nullptr;
};

HomeAllCompletionHooks& Hooks() {
  static HomeAllCompletionHooks hooks;
  return hooks;
}

HomeAllRecord& Homing() {
  static HomeAllRecord record;
  return record;
}

// An axis stands at its home once homed within this much of machine 0, mm.
constexpr double kAtHomeMm = 0.05;
constexpr uint32_t kUnsetTravelHomeLimitMs = 120000;
constexpr uint32_t kShortestHomeLimitMs = 30000;

// Machine Z below this is lifted to machine zero by the stop, mm.
constexpr float kStopRetractBelowZ = -0.01f;
// The stop's lift above the work Z where the card halted, when not homed, mm.
constexpr float kStopLiftMm = 5.0f;
// How long the stop waits for a card that still executes after STOP_MAC
// before the stop path takes over, ms.
constexpr uint32_t kStopHaltTimeoutMs = 3000;

void SpindleOff() {
  OperatorControls().SpindleOn = false;
  CallCardEntry(Card().SPINDLE_RUN, 1, char{0});
}

void SetPause(bool on) {
  RunControl().Paused = on;
  CallCardEntry(Card().PAUSE_MAC, 1, static_cast<char>(on ? 1 : 0));
}

void HandwheelOff() {
  OperatorControls().HandwheelMode = false;
  CallCardEntry(Card().HAND_WEEL, 1, char{0});
}

void CoolantAndAirOutputsOff() {
  CallCardEntry(Card().OUT_CHANGE, 1, uint8_t{1}, char{0});
  CallCardEntry(Card().OUT_CHANGE, 1, uint8_t{2}, char{0});
}

bool HomingReported(uint8_t axis) {
  return CallCardEntry(Card().GET_HOME_STATUS, 2, axis) != 0 || CallCardEntry(Card().GET_AXIS_STATUS, 2, axis) != 0;
}

void SendHome(uint8_t axis, bool positive) {
  CallCardEntry(Card().HOME, 1, axis, static_cast<char>(positive ? 1 : 0), char{1});
  Homing().AxisStartTick[axis] = NowMs();
  Homing().SeenHoming[axis] = false;
}

// An axis has homed when the card was seen homing it since HOME and it now
// stands, its home status clear, at machine 0: a card that never started
// the cycle (or an axis that stopped on the way) is not taken as homed.
bool AxisHomed(uint8_t axis) {
  HomeAllRecord& h = Homing();
  if (HomingReported(axis)) {
    h.SeenHoming[axis] = true;
    return false;
  }
  return h.SeenHoming[axis] && std::fabs(LivePositions().Machine[axis]) <= kAtHomeMm;
}

bool AxisOverTime(uint8_t axis) {
  return ElapsedSince(Homing().AxisStartTick[axis], HomeAxisTimeLimitMs(axis) + 1);
}

// An axis did not home in time: everything stops and the homing alarm
// stands until the next home-all.
void GiveUpHoming(const std::wstring& axes) {
  CallCardEntry(Card().FINISH_STOP, 1, uint8_t{5});
  RunControl().HomeAllSequence = kHomeAllIdle;
  AlarmFlags().HomingFailed = true;
  SequenceMessage(UiPick(L"Home iptal edildi: ", L"Home-all stopped: ") + axes +
                      UiPick(L" zamanında home konumuna ulaşmadı.", L" did not reach home in time."),
                  UiPick(L"UYARI.!", L"WARNING!"));
}

// Everything a home-all leaves behind: no run, no job, no alarm, and every
// set-point sent again on the next tick.
void CompleteHomeAll() {
  ResetToolChangeState();
  RestoreWholeProgramParse();

  RunControlRecord& run = RunControl();
  OperatorControlsRecord& controls = OperatorControls();
  run.RunState = kRunIdle;
  run.StopSequence = kStopIdle;
  SetPause(false);
  run.GoToOriginStep = kOriginIdle;
  run.G28ParkStep = kParkIdle;
  controls.SpindleOn = false;
  MachineStatus().SpindleStatus = 0;
  CallCardEntry(Card().SPINDLE_RUN, 1, char{0});
  controls.Water = false;
  controls.Air = false;
  HandwheelOff();
  CoolantAndAirOutputsOff();

  // The latches stay: they clear on their own inputs.
  AlarmFlagsRecord& alarms = AlarmFlags();
  alarms.SpindleFault = false;
  alarms.ServoFault = false;
  alarms.LimitAlarm = false;
  alarms.HomingFailed = false;
  if (auto clear = Hooks().ClearHeldJogKeys) clear();

  ResetSimulationAndLineSelection();
  alarms.ProgramOutsideTravel = false;
  if (auto hide = Hooks().HideAlarmWindows) hide();

  ResetCardSendCache();
  // Home-all switched output 4 off at its start; the tool down keeps its outputs.
  ApplyActiveToolOutputs(Card().OUT_CHANGE, CurrentToolScenarios(), OperatorControls().ActiveTool);

  RedrawPanel(PanelId::Spindle);
  RedrawPanel(PanelId::Program);
  RedrawPanel(PanelId::Main);
}

}  // namespace

const HomeAllRecord& HomeAllState() { return Homing(); }
void ResetHomeAllForTest() { Homing() = HomeAllRecord(); }

uint8_t HomeAllHomingAxes() {
  switch (RunControl().HomeAllSequence) {
    case kHomeAllHomingZ: return 0x04;
    case kHomeAllHomingXY: return 0x03;
    default: return 0;
  }
}

uint32_t HomeAxisTimeLimitMs(int axis) {
  const CardMotionParams& m = MotionParams();
  const int32_t travel = axis == 0 ? m.TravelX : axis == 1 ? m.TravelY : m.TravelZ;
  if (axis < 0 || axis > 2 || travel <= 0) return kUnsetTravelHomeLimitMs;
  const double speed = HomeSpeedFor(SettingValue(48 + axis), m.G0Velocity);  // mm/min
  const double ms = 2.0 * travel / speed * 60000.0 + 10000.0;
  return ms > 3.6e6 ? 3600000u : std::max(kShortestHomeLimitMs, static_cast<uint32_t>(ms));
}

void SetHomeAllHideAlarmWindowsHook(void (*hook)()) { Hooks().HideAlarmWindows = hook; }
void SetHomeAllClearHeldJogKeysHook(void (*hook)()) { Hooks().ClearHeldJogKeys = hook; }

void StopSequenceStep() {
  RunControlRecord& run = RunControl();
  const CardLibraryEntries& card = Card();
  switch (run.StopSequence) {
    case kStopIdle:
      return;
    case kStopRequested:
      if (run.RunState == kRunRunning) {
        // Coolant and air outputs off; their set-points stay for the next start.
        CoolantAndAirOutputsOff();
        run.RunState = kRunIdle;
        SetPause(true);
        CallCardEntry(card.STOP_MAC, 1);
        SequenceStepTick() = NowMs();
        run.StopSequence = kStopWaitHalt;
      } else {
        run.RunState = kRunIdle;
        run.HomeAllSequence = kHomeAllIdle;
        run.GoToOriginStep = kOriginIdle;
        run.G28ParkStep = kParkIdle;
        CallCardEntry(card.FINISH_STOP, 1, uint8_t{5});
        SpindleOff();
        ResetProgramRunState();
        run.StopSequence = kStopIdle;
      }
      break;
    case kStopWaitHalt: {
      // Any state but executing is a card at rest (halted, finished, idle).
      if (CardRunState() == kCardExecuting) {
        if (!ElapsedSince(SequenceStepTick(), kStopHaltTimeoutMs)) break;
        StopMachine(StopCause::CardDidNotHalt);
        ResetProgramRunState();
        ShowBox(UiPick(L"STOP: kart durmadı. Bütün eksenler durduruldu, spindle kapatıldı.",
                       L"STOP: the card did not halt. Every axis was stopped and the spindle switched off."),
                UiPick(L"UYARI.!", L"WARNING!"), kBoxOk | kBoxIconWarning);
        break;
      }
      SetPause(false);
      const CardMotionParams& m = MotionParams();
      const AxisPositions& p = LivePositions();
      if (MachineStatus().Homed) {
        if (p.Machine[2] < kStopRetractBelowZ)
          CommandAxisMove(2, MoveFrame::Machine, m.G0Acceleration, m.JogVelocity, m.G0Deceleration, 0.0);
      } else {
        CommandAxisMove(2, MoveFrame::Work, m.G0Acceleration, m.JogVelocity, m.G0Deceleration,
                        p.Work[2] + kStopLiftMm);
      }
      SequenceStepTick() = NowMs();
      run.StopSequence = kStopRetractZ;
      break;
    }
    case kStopRetractZ:
      if (!ElapsedSince(SequenceStepTick(), kSequenceStepSettleMs) ||
          CallCardEntry(card.GET_AXIS_STATUS, 2, uint8_t{2}) != 0)
        break;
      run.RunState = kRunIdle;
      SpindleOff();
      RedrawPanel(PanelId::Spindle);
      ResetProgramRunState();
      run.StopSequence = kStopIdle;
      break;
    default:
      run.StopSequence = kStopIdle;
      break;
  }
}

void HomeAllSequenceStep() {
  RunControlRecord& run = RunControl();
  if (run.HomeAllSequence == kHomeAllIdle) return;
  const bool wasHomingXY = run.HomeAllSequence == kHomeAllHomingXY;
  const CardLibraryEntries& card = Card();
  if (run.RunState == kRunRunning) {
    // Yields to the run: its own homing moves stop first.
    if (run.HomeAllSequence != kHomeAllRequested) StopCommandedMotion();
    run.HomeAllSequence = kHomeAllIdle;
  } else {
    switch (run.HomeAllSequence) {
      case kHomeAllRequested:
        AlarmFlags().HomingFailed = false;
        OperatorControls().JogStepMode = 0;
        SetPause(false);
        HandwheelOff();
        CallCardEntry(card.OUT_CHANGE, 1, uint8_t{4}, char{0});
        SpindleOff();
        RedrawPanel(PanelId::Spindle);
        CallCardEntry(card.FINISH_STOP, 1, uint8_t{5});
        SequenceStepTick() = NowMs();
        run.HomeAllSequence = kHomeAllSettling;
        break;
      case kHomeAllSettling:
        if (!ElapsedSince(SequenceStepTick(), kSequenceStepSettleMs)) break;
        SendHome(2, true);
        SequenceStepTick() = NowMs();
        run.HomeAllSequence = kHomeAllHomingZ;
        break;
      case kHomeAllHomingZ: {
        // Y and X wait for Z at its home, whatever the time.
        const bool zHomed = AxisHomed(2);
        if (!zHomed && AxisOverTime(2)) {
          GiveUpHoming(L"Z");
          break;
        }
        if (!ElapsedSince(SequenceStepTick(), kSequenceStepSettleMs) || !zHomed) break;
        const HomeCorner corner = HomeCornerOf(CurrentRuntimeSettings().HomeCorner);
        SendHome(1, HomeAtTop(corner));
        SendHome(0, HomeOnRight(corner));
        SequenceStepTick() = NowMs();
        run.HomeAllSequence = kHomeAllHomingXY;
        break;
      }
      case kHomeAllHomingXY: {
        const bool yHomed = AxisHomed(1);
        const bool xHomed = AxisHomed(0);
        const bool xLate = !xHomed && AxisOverTime(0), yLate = !yHomed && AxisOverTime(1);
        if (xLate || yLate) {
          GiveUpHoming(xLate && yLate ? L"X/Y" : xLate ? L"X" : L"Y");
          break;
        }
        if (ElapsedSince(SequenceStepTick(), kSequenceStepSettleMs) && yHomed && xHomed)
          run.HomeAllSequence = kHomeAllIdle;
        break;
      }
      default:
        run.HomeAllSequence = kHomeAllIdle;
        break;
    }
  }
  if (wasHomingXY && run.HomeAllSequence == kHomeAllIdle) CompleteHomeAll();
}
