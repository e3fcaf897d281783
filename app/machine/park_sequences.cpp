// Ends of a run (FinishProgramStop, ResetProgramRunState), the
// go to the work origin and the G28 park, each step issuing its commands
// through Card () and returning; later ticks poll LivePositions and the
// axis status. The run control steps are RunControl ()'s; this file owns
// only the park's start tick. GUI thread only, inside the supervisor tick.
#include "park_sequences.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "axis_moves.h"
#include "card_calls.h"
#include "machine_operations.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "program_loader.h"
#include "runtime_settings.h"
#include "sequence_support.h"
#include "start_sequence.h"  // SendToolSetupThroughCard
#include "tool_setup.h"
#include "ui_texts.h"

namespace {

struct ParkState {
  uint32_t start_tick = 0;        // ParkStartTick: the X/Y command was taken, ms
  uint32_t origin_began = 0;      // ms: the go to origin was taken up
  uint32_t park_began = 0;        // ms: the park was taken up
  double origin_lift = 0;         // the origin's Z lift target, mm
  MoveFrame origin_lift_frame = MoveFrame::Work;
};

ParkState& Park() {
  static ParkState state;
  return state;
}

// Arrival tolerances, mm.
constexpr double kOriginTolerance = 0.01;  // origin moves, and "Z already at machine zero"
constexpr double kParkTolerance = 0.05;    // the park's X/Y arrival
constexpr double kLiftTolerance = 0.05;    // Z at its lift target: X and Y may move
constexpr double kUnhomedLiftMm = 5.0;     // not homed, Z rises at least this far, to work Z 5 at least
constexpr uint32_t kXYIdleFailMs = 300;    // X and Y standing off the origin this long after their command
constexpr uint32_t kOriginTimeoutMs = 180000;  // the whole go to origin
constexpr uint32_t kParkTimeoutMs = 180000;    // the whole park

void HandwheelOff() {
  OperatorControls().HandwheelMode = false;
  CallCardEntry(Card().HAND_WEEL, 1, char{0});
}

void SpindleOff() {
  OperatorControls().SpindleOn = false;
  CallCardEntry(Card().SPINDLE_RUN, 1, char{0});
}

void CoolantAndAirOutputsOff() {
  CallCardEntry(Card().OUT_CHANGE, 1, uint8_t{1}, char{0});
  CallCardEntry(Card().OUT_CHANGE, 1, uint8_t{2}, char{0});
}

void SetPause(bool on) {
  RunControl().Paused = on;
  CallCardEntry(Card().PAUSE_MAC, 1, static_cast<char>(on ? 1 : 0));
}

void FinishStopAllAxes() { CallCardEntry(Card().FINISH_STOP, 1, uint8_t{5}); }

// Jog continuous, handwheel off, spindle off: what the origin and the park
// do before they move.
void PrepareForMove() {
  OperatorControls().JogStepMode = 0;
  HandwheelOff();
  SpindleOff();
  RedrawPanel(PanelId::Spindle);
}

bool AxisIdle(uint8_t axis) { return CallCardEntry(Card().GET_AXIS_STATUS, 2, axis) == 0; }

bool WorkXYAtOrigin() {
  const AxisPositions& p = LivePositions();
  return std::fabs(p.Work[0]) < kOriginTolerance && std::fabs(p.Work[1]) < kOriginTolerance;
}

void ParkBox(const std::wstring& text) { SequenceMessage(text, UiPick(L"UYARI.!", L"WARNING!")); }

// Ends the go to origin: what it set moving is stopped, and the operator is told why.
void EndOrigin(const std::wstring& reason) {
  StopCommandedMotion();
  RunControl().GoToOriginStep = kOriginIdle;
  ParkBox(UiPick(L"Orijine gitme iptal: ", L"Go to origin cancelled: ") + reason);
}

void EndPark(const std::wstring& text) {
  StopCommandedMotion();
  RunControl().G28ParkStep = kParkIdle;
  ParkBox(text);
}

std::wstring Mm3(double v) { return FormatMillimetres3(v); }

std::wstring TimedOutText(uint32_t ms) {
  return UiPick(L"işlem ", L"the sequence did not finish within ") + std::to_wstring(ms / 1000) +
         UiPick(L" sn içinde bitmedi.", L" s.");
}

// The origin's Z lift: homed, to machine Z 0; not homed, the machine
// position is not known, so Z rises at least 5 mm and at least to 5 mm above
// the work zero, never down.
void CommandOriginLift() {
  const CardMotionParams& m = MotionParams();
  const AxisPositions& p = LivePositions();
  ParkState& park = Park();
  if (MachineStatus().Homed) {
    park.origin_lift = 0.0;
    park.origin_lift_frame = MoveFrame::Machine;
    if (std::fabs(p.Machine[2]) <= kOriginTolerance) return;
  } else {
    park.origin_lift = std::max(static_cast<double>(p.Work[2]) + kUnhomedLiftMm, kUnhomedLiftMm);
    park.origin_lift_frame = MoveFrame::Work;
  }
  if (!MoveTaken(CommandAxisMove(2, park.origin_lift_frame, HalfOf(m.G0Acceleration), QuarterOf(m.JogVelocity),
                                 HalfOf(m.G0Deceleration), park.origin_lift)))
    EndOrigin(MoveRefusalText(LastMoveRefusal()));
}

double OriginLiftPosition() {
  const AxisPositions& p = LivePositions();
  return Park().origin_lift_frame == MoveFrame::Machine ? p.Machine[2] : p.Work[2];
}

}  // namespace

uint32_t ParkStartTick() { return Park().start_tick; }

bool RestoreWholeProgramParse() {
  LoadedProgramRecord& program = LoadedProgram();
  if (!program.PartialParse) return true;
  // A file changed since its load is not parsed again: the library keeps its
  // partial parse, and nothing starts until the file is loaded again.
  if (program.ProgramPathAnsi[0] != '\0' && CheckLoadedFileUnchanged(true) != LoadedFileCheck::Same) return false;
  bool parsed = true;
  if (program.ProgramPathAnsi[0] != '\0') {
    SendToolSetupThroughCard();
    const CardLibraryEntries& card = Card();
    parsed = CallCardEntry(card.GCODE_PARSER, 0, static_cast<const char*>(program.ProgramPathAnsi), uint32_t{0}) > 0;
  }
  program.PartialParse = false;
  ResumeFirstBlock() = 0;
  return parsed;
}

void ResetSimulationAndLines() {
  SimulationStateRecord& simulation = SimulationState();
  simulation.Running = false;
  simulation.RecordIndex = 0;
  LineSelectionRecord& lines = LineSelection();
  lines.Marker = false;
  lines.SelectedLine = -1;
  lines.ResumeArmed = false;
  lines.ResumeLine = -1;
  lines.CurrentLine = 0;
  lines.FirstVisibleRow = 0;
  lines.VisibleRows = 0;
  lines.ReanchorCounter = 0;
  MachineStatus().ProgramFinished = false;
}

void ResetSimulationAndLineSelection() {
  ResetSimulationAndLines();
  if (auto clear = Screen().ClearPathTrail) clear();
}

void FinishProgramStop() {
  RunControlRecord& run = RunControl();
  run.RunState = kRunIdle;
  run.StopSequence = 0;
  run.HomeAllSequence = 0;
  FinishStopAllAxes();
  CoolantAndAirOutputsOff();
  HandwheelOff();
  SetPause(false);
  SpindleOff();
}

void ResetProgramRunState() {
  RestoreWholeProgramParse();
  ResetSimulationAndLineSelection();
  RedrawPanel(PanelId::Program);
  RedrawPanel(PanelId::Main);
}

void GoToOriginStep() {
  RunControlRecord& run = RunControl();
  if (run.GoToOriginStep == kOriginIdle) return;
  if (run.HomeAllSequence != 0 || run.RunState == kRunRunning) {
    // Another owner takes the axes: what the origin set moving stops first.
    if (run.GoToOriginStep != kOriginRequested) StopCommandedMotion();
    run.GoToOriginStep = kOriginIdle;
    return;
  }
  const CardMotionParams& m = MotionParams();
  const AxisPositions& p = LivePositions();
  if (run.GoToOriginStep != kOriginRequested && ElapsedSince(Park().origin_began, kOriginTimeoutMs + 1)) {
    EndOrigin(TimedOutText(kOriginTimeoutMs));
    return;
  }
  switch (run.GoToOriginStep) {
    case kOriginRequested:
      Park().origin_began = NowMs();
      PrepareForMove();
      run.GoToOriginStep = kOriginZUp;
      break;
    case kOriginZUp:
      SequenceStepTick() = NowMs();
      run.GoToOriginStep = kOriginWaitZ;
      CommandOriginLift();
      break;
    case kOriginWaitZ:
      if (!ElapsedSince(SequenceStepTick(), kSequenceStepSettleMs) || !AxisIdle(2)) break;
      // X and Y travel only with Z up: a lift that fell short ends the sequence here.
      if (std::fabs(OriginLiftPosition() - Park().origin_lift) > kLiftTolerance) {
        EndOrigin(UiPick(L"Z kaldırma yüksekliğine ulaşmadı (hedef ", L"Z did not reach its lift height (target ") +
                  Mm3(Park().origin_lift) + UiPick(L", konum ", L", position ") + Mm3(OriginLiftPosition()) + L").");
        break;
      }
      run.GoToOriginStep = kOriginXY;
      break;
    case kOriginXY:
      SequenceStepTick() = NowMs();
      run.GoToOriginStep = kOriginWaitXY;
      if (!MoveTaken(CommandXYMove(MoveFrame::Work, HalfOf(m.JogAcceleration), HalfOf(m.JogVelocity),
                                   HalfOf(m.JogDeceleration), 0.0, 0.0)))
        EndOrigin(MoveRefusalText(LastMoveRefusal()));
      break;
    case kOriginWaitXY:
      if (!ElapsedSince(SequenceStepTick(), kSequenceStepSettleMs)) break;
      if (WorkXYAtOrigin()) {
        run.GoToOriginStep = kOriginZDown;
        if (!MoveTaken(CommandAxisMove(2, MoveFrame::Work, HalfOf(m.G0Acceleration), QuarterOf(m.JogVelocity),
                                       HalfOf(m.G0Deceleration), 0.0)))
          EndOrigin(MoveRefusalText(LastMoveRefusal()));
      } else if (ElapsedSince(SequenceStepTick(), kXYIdleFailMs + 1) && AxisIdle(0) && AxisIdle(1)) {
        EndOrigin(UiPick(L"X/Y iş orijinine ulaşmadı (X ", L"X/Y did not reach the work origin (X ") + Mm3(p.Work[0]) +
                  L"  Y " + Mm3(p.Work[1]) + L").");
      }
      break;
    case kOriginZDown:
      // Z finishes its move on the card; the sequence only sees X and Y stay.
      if (WorkXYAtOrigin()) run.GoToOriginStep = kOriginIdle;
      break;
    default:
      run.GoToOriginStep = kOriginIdle;
      break;
  }
}

void ParkG28Step() {
  RunControlRecord& run = RunControl();
  if (run.G28ParkStep == kParkIdle) return;
  if (run.RunState == kRunRunning || run.HomeAllSequence != 0 || run.StopSequence != 0 || !MachineStatus().Homed) {
    if (run.G28ParkStep != kParkRequested) StopCommandedMotion();
    run.G28ParkStep = kParkIdle;
    return;
  }
  const CardMotionParams& m = MotionParams();
  const AxisPositions& p = LivePositions();
  if (run.G28ParkStep != kParkRequested && ElapsedSince(Park().park_began, kParkTimeoutMs + 1)) {
    EndPark(UiPick(L"G28 park iptal: ", L"G28 park cancelled: ") + TimedOutText(kParkTimeoutMs));
    return;
  }
  switch (run.G28ParkStep) {
    case kParkRequested:
      Park().park_began = NowMs();
      PrepareForMove();
      SequenceStepTick() = NowMs();
      run.G28ParkStep = kParkZUp;
      break;
    case kParkZUp:
      if (!ElapsedSince(SequenceStepTick(), kSequenceStepSettleMs)) break;
      SequenceStepTick() = NowMs();
      run.G28ParkStep = kParkXY;
      if (std::fabs(p.Machine[2]) > kOriginTolerance &&
          !MoveTaken(CommandAxisMove(2, MoveFrame::Machine, m.G0Acceleration, m.G0Velocity, m.G0Deceleration, 0.0)))
        EndPark(UiPick(L"G28 park iptal: ", L"G28 park cancelled: ") + MoveRefusalText(LastMoveRefusal()));
      break;
    case kParkXY: {
      if (!ElapsedSince(SequenceStepTick(), kSequenceStepSettleMs) || !AxisIdle(2)) break;
      // X and Y travel only with Z at machine zero.
      if (std::fabs(p.Machine[2]) > kLiftTolerance) {
        EndPark(UiPick(L"G28 park iptal: Z makine sıfırına ulaşmadı (makine Z ",
                       L"G28 park cancelled: Z did not reach machine zero (machine Z ") +
                Mm3(p.Machine[2]) + L").");
        break;
      }
      const bool needX = std::fabs(p.Machine[0]) > kOriginTolerance;
      const bool needY = std::fabs(p.Machine[1]) > kOriginTolerance;
      MoveResult r = MoveResult::Taken;
      if (needX && needY) {
        r = CommandXYMove(MoveFrame::Machine, m.G0Acceleration, m.G0Velocity, m.G0Deceleration, 0.0, 0.0);
      } else if (needX || needY) {
        r = CommandAxisMove(needX ? 0 : 1, MoveFrame::Machine, m.G0Acceleration, m.G0Velocity, m.G0Deceleration, 0.0);
      }
      if (r == MoveResult::Busy) {
        EndPark(UiPick(L"G28 park iptal: X/Y komutu kabul edilmedi (eksen meşgul).",
                       L"G28 park cancelled: X/Y command was not accepted (axis busy)."));
        break;
      }
      if (!MoveTaken(r)) {
        EndPark(UiPick(L"G28 park iptal: ", L"G28 park cancelled: ") + MoveRefusalText(LastMoveRefusal()));
        break;
      }
      Park().start_tick = NowMs();
      SequenceStepTick() = Park().start_tick;
      run.G28ParkStep = kParkWaitXY;
      break;
    }
    case kParkWaitXY: {
      if (!ElapsedSince(SequenceStepTick(), kSequenceStepSettleMs) || !AxisIdle(0) || !AxisIdle(1)) break;
      if (std::fabs(p.Machine[0]) < kParkTolerance && std::fabs(p.Machine[1]) < kParkTolerance) {
        run.G28ParkStep = kParkIdle;
        break;
      }
      if (!ElapsedSince(Park().start_tick, kParkArrivalLimitMs + 1)) break;
      const std::wstring where = FormatMillimetres3(p.Machine[0]) + L"  Y " + FormatMillimetres3(p.Machine[1]);
      EndPark(UiPick(L"G28 park tamamlanamadı: X/Y makine sıfırına ulaşmadı.\nMakine X ",
                     L"G28 park not completed: X/Y did not reach machine zero.\nMachine X ") +
              where);
      break;
    }
    default:
      run.G28ParkStep = kParkIdle;
      break;
  }
}
