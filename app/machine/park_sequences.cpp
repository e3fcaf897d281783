// Ends of a run (FinishProgramStop, ResetProgramRunState), the
// go to the work origin and the G28 park, each step issuing its commands
// through Card () and returning; later ticks poll LivePositions and the
// axis status. The run control steps are RunControl ()'s; this file owns
// only the park's start tick. GUI thread only, inside the supervisor tick.
#include "park_sequences.h"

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
  uint32_t start_tick = 0;  // ParkStartTick: the X/Y command was taken, ms
};

ParkState& Park() {
  static ParkState state;
  return state;
}

// Arrival tolerances, mm.
constexpr double kOriginTolerance = 0.01;  // origin moves, and "Z already at machine zero"
constexpr double kParkTolerance = 0.05;    // the park's X/Y arrival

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

void ParkBox(const std::wstring& text) {
  ShowBox(text, UiPick(L"UYARI.!", L"WARNING!"), kBoxOk | kBoxIconWarning);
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
    // Yields: what it commanded stops first.
    if (run.GoToOriginStep != kOriginRequested) StopCommandedMotion();
    run.GoToOriginStep = kOriginIdle;
    return;
  }
  const CardMotionParams& m = MotionParams();
  const AxisPositions& p = LivePositions();
  switch (run.GoToOriginStep) {
    case kOriginRequested:
      PrepareForMove();
      run.GoToOriginStep = kOriginZUp;
      break;
    case kOriginZUp:
      if (MachineStatus().Homed) {
        if (std::fabs(p.Machine[2]) > kOriginTolerance)
          CommandAxisMove(2, MoveFrame::Machine, HalfOf(m.G0Acceleration), QuarterOf(m.JogVelocity),
                          HalfOf(m.G0Deceleration), 0.0);
      } else {
        CommandAxisMove(2, MoveFrame::Work, HalfOf(m.G0Acceleration), QuarterOf(m.JogVelocity),
                        HalfOf(m.G0Deceleration), p.Work[2] + 5.0);
      }
      SequenceStepTick() = NowMs();
      run.GoToOriginStep = kOriginWaitZ;
      break;
    case kOriginWaitZ:
      if (ElapsedSince(SequenceStepTick(), kSequenceStepSettleMs) && AxisIdle(2)) run.GoToOriginStep = kOriginXY;
      break;
    case kOriginXY:
      CommandXYMove(MoveFrame::Work, HalfOf(m.JogAcceleration), HalfOf(m.JogVelocity), HalfOf(m.JogDeceleration),
                    0.0, 0.0);
      SequenceStepTick() = NowMs();
      run.GoToOriginStep = kOriginWaitXY;
      break;
    case kOriginWaitXY:
      // No time limit: a refused move waits here until the operator stops it.
      if (ElapsedSince(SequenceStepTick(), kSequenceStepSettleMs) && WorkXYAtOrigin()) {
        CommandAxisMove(2, MoveFrame::Work, HalfOf(m.G0Acceleration), QuarterOf(m.JogVelocity),
                        HalfOf(m.G0Deceleration), 0.0);
        run.GoToOriginStep = kOriginZDown;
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
    // Yields: what it commanded stops first.
    if (run.G28ParkStep != kParkRequested) StopCommandedMotion();
    run.G28ParkStep = kParkIdle;
    return;
  }
  const CardMotionParams& m = MotionParams();
  const AxisPositions& p = LivePositions();
  switch (run.G28ParkStep) {
    case kParkRequested:
      PrepareForMove();
      SequenceStepTick() = NowMs();
      run.G28ParkStep = kParkZUp;
      break;
    case kParkZUp:
      if (!ElapsedSince(SequenceStepTick(), kSequenceStepSettleMs)) break;
      if (std::fabs(p.Machine[2]) > kOriginTolerance)
        CommandAxisMove(2, MoveFrame::Machine, m.G0Acceleration, m.G0Velocity, m.G0Deceleration, 0.0);
      SequenceStepTick() = NowMs();
      run.G28ParkStep = kParkXY;
      break;
    case kParkXY: {
      // Z is not tested for arrival: only for standing still.
      if (!ElapsedSince(SequenceStepTick(), kSequenceStepSettleMs) || !AxisIdle(2)) break;
      const bool needX = std::fabs(p.Machine[0]) > kOriginTolerance;
      const bool needY = std::fabs(p.Machine[1]) > kOriginTolerance;
      bool taken = true;
      if (needX && needY) {
        taken = MoveTaken(CommandXYMove(MoveFrame::Machine, m.G0Acceleration, m.G0Velocity, m.G0Deceleration, 0.0, 0.0));
      } else {
        if (needX)
          taken = MoveTaken(CommandAxisMove(0, MoveFrame::Machine, m.G0Acceleration, m.G0Velocity, m.G0Deceleration, 0.0));
        if (needY)
          taken = MoveTaken(CommandAxisMove(1, MoveFrame::Machine, m.G0Acceleration, m.G0Velocity, m.G0Deceleration, 0.0));
      }
      if (!taken) {
        // One axis may have taken its move: it stops with the park.
        StopCommandedMotion();
        run.G28ParkStep = kParkIdle;
        ParkBox(UiPick(L"G28 park iptal: X/Y komutu kabul edilmedi (eksen meşgul).",
                       L"G28 park cancelled: X/Y command was not accepted (axis busy)."));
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
      StopCommandedMotion();
      run.G28ParkStep = kParkIdle;
      const std::wstring where = FormatMillimetres3(p.Machine[0]) + L"  Y " + FormatMillimetres3(p.Machine[1]);
      ParkBox(UiPick(L"G28 park tamamlanamadı: X/Y makine sıfırına ulaşmadı.\nMakine X ",
                     L"G28 park not completed: X/Y did not reach machine zero.\nMachine X ") +
              where);
      break;
    }
    default:
      run.G28ParkStep = kParkIdle;
      break;
  }
}
