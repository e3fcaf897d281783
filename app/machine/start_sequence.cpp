// The start sequence and the single-axis positioning it shares with the
// resume. OnStartCommand records the request; StartSequenceStep, stepped by
// the supervisor tick in run states 10 to 17, checks, prepares, lifts Z,
// waits for it and starts the card. Owns the Z-limit values, the last
// work-zero drift and the spindle knob position; the shared records are
// machine_state.h's. GUI thread only.
#include "start_sequence.h"

#include "park_sequences.h"  // RestoreWholeProgramParse
#include "parse_error_text.h"
#include "program_loader.h"
#include "machine_inputs.h"

#include <cmath>
#include <cstdlib>

#include "axis_moves.h"
#include "card_calls.h"
#include "config_file.h"
#include "event_log.h"
#include "machine_operations.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "number_text.h"
#include "resume_sequence.h"
#include "run_watch.h"
#include "table_geometry.h"
#include "tool_setup.h"
#include "ui_texts.h"

namespace {

// The Z-limit pair is written only when ZLimitCheckFails finds a program too high, so after a
// passing check it still holds the values of the last failure.
struct StartSequenceState {
  double ZLimitProgramMaxZ = 0;  // work mm
  double ZLimitProgramTopZ = 0;  // machine mm
  WorkZeroDrift Drift;           // mm
  int32_t SpindleSliderPosition = 0;
};

StartSequenceState& State() {
  static StartSequenceState state;
  return state;
}

// Shared by MoveAxisTo and CheckAxesAtTarget, so a move skipped as already there also counts as
// arrived while the axis stays put. The comparison is strict: exactly 0.02 mm off is not arrived.
constexpr double kArrivalTolerance = 0.02;        // mm
constexpr uint32_t kMovingTimeoutMs = 120000;     // while a commanded axis still moves
constexpr uint32_t kStandingTimeoutMs = 300;      // when the commanded axes stand short
constexpr uint32_t kLiftSettleMs = 60;            // before the lift is looked at
constexpr double kLiftAboveWorkZero = 5.0;        // mm: Z below the work zero goes this high above it
constexpr double kLiftFromAbove = 1.0;            // mm: Z at or above the work zero rises this much
constexpr double kMachineTopClearance = 0.5;      // mm below machine Z 0
constexpr double kSmallestLift = 0.05;            // mm: a smaller lift moves nothing
constexpr uint16_t kLiftAcceleration = 250;
constexpr uint16_t kLiftVelocity = 500;           // mm/min
constexpr uint16_t kLiftDeceleration = 250;
constexpr int kParkAtEndFlag = 7;                 // B7: G28 park at program end
constexpr uint8_t kToolChangeKind = 6;

const wchar_t* StartCaption() { return UiPick(L"Başlatma", L"Start"); }

bool ProgramPathEmpty() { return LoadedProgram().ProgramPathAnsi[0] == '\0'; }

// An unbound parser answers 0, the same as a refused file, so the caller cancels the start instead
// of running an older parse.
int ParseWholeProgram() {
  if (!Card().GCODE_PARSER) return 0;
  return Card().GCODE_PARSER(LoadedProgram().ProgramPathAnsi, 0);
}

// The state is already idle when the box opens, so no start is in progress while the message is
// up.
void CancelStart(const wchar_t* turkish, const wchar_t* english, const std::wstring& detail, uint32_t icon) {
  RunControl().RunState = kRunIdle;
  ShowBox(std::wstring(UiPick(turkish, english)) + detail, StartCaption(), kBoxOk | icon);
}

// Ends the attempt instead of pausing it: the state returns to idle with the question stored in
// ConfirmKind. Going on takes a new start request, which passes the same check because its
// acknowledgement is then set.
void RaiseConfirmation(int32_t kind) {
  RunControl().ConfirmKind = kind;
  RunControl().RunState = kRunIdle;
  RedrawPanel(PanelId::Main);
}

// Fails only for a program without a tool-change block while the active tool is not 1. With tool 3
// active, one block of kind 6 among the records is enough to pass; without one the operator is
// asked.
bool StartToolCheckFails() {
  SetStartTool(0);
  const std::vector<BlockRecord>& blocks = ProgramBlocks();
  size_t count = LoadedProgram().LineCount;
  if (count > kProgramRecordMax) count = kProgramRecordMax;
  // LineCount may exceed both the record limit and the vector, so the smallest of the three bounds
  // the loop.
  if (count > blocks.size()) count = blocks.size();
  for (size_t i = 0; i < count; ++i)
    if (blocks[i].Kind == kToolChangeKind) return false;
  return OperatorControls().ActiveTool != 1;
}

}  // namespace

bool ZLimitCheckFails() {
  ComputeProgramExtents();
  const AxisPositions& p = LivePositions();
  const double maxZ = ProgramExtents().MaxZ;
  // Work minus machine position is the current zero offset, so this turns the program's highest
  // work Z into machine Z. With work Z 10 and machine Z -30 the offset is 40, and a program
  // maximum of 45 gives a top of 5.
  const double top = maxZ - p.Work[2] + p.Machine[2];
  if (top <= kMachineTopClearance) return false;
  State().ZLimitProgramMaxZ = maxZ;
  State().ZLimitProgramTopZ = top;
  return true;
}

// Compares the live work and machine positions with the stored zeros of the selected work system.
// The drift lands in State(), where LastWorkZeroDrift can read it afterwards.
bool WorkZeroCheckFails() {
  WorkZeroDriftInputs in;
  in.Connected = CardLinkState().Connected;
  in.SelectedSystem = WorkSystemIndex();
  for (int a = 0; a < 3; ++a) {
    in.Work[a] = LivePositions().Work[a];
    in.Machine[a] = LivePositions().Machine[a];
  }
  in.Zeros = CurrentStoredWorkZeros();
  return CheckWorkZeroDrift(in, &State().Drift);
}

// The parse depends on the tool setup last sent, so a hash that differs from the sent one makes
// the library's blocks stale. The setup goes out before the parse, and the blocks are read back
// only after a successful one. PrepareStart must tell NotNeeded from Parsed, because only Parsed
// means CardBlocks is fresh.
ReparseResult ReparseIfToolSetupChanged() {
  if (ProgramPathEmpty() || ToolStateHash(OperatorControls().ActiveTool) == SentToolStateHash())
    return ReparseResult::NotNeeded;
  SendToolSetupThroughCard();
  // The library reports a refused file with 0: no card block would run.
  if (ParseWholeProgram() <= 0) return ReparseResult::Refused;
  ReadParsedProgram();
  return ReparseResult::Parsed;
}

namespace {

const wchar_t* kTravelRefusedTr = L"Başlatma reddedildi: ";
const wchar_t* kTravelRefusedEn = L"Start refused: ";

// The program against the travel; false when it does not fit (the start
// is cancelled with the axis named).
bool ProgramFitsTravel() {
  std::wstring reason;
  if (CheckProgramTravel(&reason)) return true;
  CancelStart(kTravelRefusedTr, kTravelRefusedEn, reason, kBoxIconWarning);
  return false;
}

// The checks in their order; false when one raised its confirmation.
bool PreStartChecksPass() {
  if (!ProgramFitsTravel()) return false;
  StartAcknowledgementsRecord& acks = StartAcknowledgements();
  // A check whose acknowledgement is set is skipped, and the first failure ends the pass, so the
  // operator answers one question per attempt. The travel check above has no acknowledgement and
  // cannot be waved through.
  if (!acks.WorkZeroAck && WorkZeroCheckFails()) {
    RaiseConfirmation(2);
    return false;
  }
  if (!acks.StartToolAck && StartToolCheckFails()) {
    RaiseConfirmation(1);
    return false;
  }
  // Machine Z means something only after homing, so an unhomed machine skips this check.
  if (!acks.ZLimitAck && MachineStatus().Homed && ZLimitCheckFails()) {
    RaiseConfirmation(5);
    return false;
  }
  // The park at program end moves in machine coordinates, so it is questioned when the machine has
  // not been homed.
  if (!acks.ParkAck && SettingFlag(kParkAtEndFlag) && !MachineStatus().Homed) {
    RaiseConfirmation(6);
    return false;
  }
  return true;
}

const wchar_t* kReparseFailedTr = L"Başlatma iptal: program yeniden ayrıştırılamadı.\n";
const wchar_t* kReparseFailedEn = L"Start cancelled: the program could not be re-parsed.\n";

void PrepareStart() {
  // The acknowledgements are spent here, once all checks have passed: the next start asks its
  // questions again, even if this one is cancelled below.
  ClearStartAcknowledgements();
  // The card runs what the library parsed from the file; what the operator
  // sees is the file as it was loaded. A re-parse reads the file again, so
  // its content is compared too.
  const bool toolSetupChanged =
      !ProgramPathEmpty() && ToolStateHash(OperatorControls().ActiveTool) != SentToolStateHash();
  const bool reparse = LoadedProgram().PartialParse || toolSetupChanged;
  // Runs before either re-parse below, so a changed file is refused while the library's parse is
  // still untouched.
  if (LoadedFileChangedSinceLoad() || CheckLoadedFileUnchanged(reparse) != LoadedFileCheck::Same) {
    CancelStart(L"Başlatma iptal: ", L"Start cancelled: ", LoadedFileChangedText(), kBoxIconError);
    return;
  }
  // A parse from a resume line must not be what an ordinary start runs.
  const bool restored = LoadedProgram().PartialParse;
  // The flag was copied into restored before this call because the later steps still need to know
  // that a resume's parse was replaced, whatever the call does to PartialParse.
  if (restored && !RestoreWholeProgramParse()) {
    CancelStart(kReparseFailedTr, kReparseFailedEn, FormatGcodeParseError(nullptr), kBoxIconError);
    return;
  }
  ClearEventLogLines();
  const ReparseResult reparsed = ReparseIfToolSetupChanged();
  if (reparsed == ReparseResult::Refused) {
    CancelStart(kReparseFailedTr, kReparseFailedEn, FormatGcodeParseError(nullptr), kBoxIconError);
    return;
  }
  // The whole program parsed again in place of the resume's parse is read
  // back too: the blocks in memory are still the resume's.
  if (restored && reparsed != ReparseResult::Parsed) ReadParsedProgram();
  if (restored || reparsed == ReparseResult::Parsed) {
    // The blocks just read are the ones the card will run: their place on
    // the table is checked again (ReadParsedProgram computed their extents).
    if (!ProgramFitsTravel()) return;
  }
  // Set only after the last refusal, so a cancelled start leaves the overrides, handwheel and
  // outputs below as they were. The next supervisor tick finds this state and commands the lift.
  RunControl().RunState = kRunStartLift;
  RunControl().StopSequence = 0;
  AlarmFlags().SpindleFaultLatch = 0;
  OperatorControls().SpindleOverride = 100;
  OperatorControls().SpindlePercent = 100;
  State().SpindleSliderPosition = 250;
  RedrawPanel(PanelId::Spindle);
  OperatorControls().HandwheelMode = false;
  if (Card().HAND_WEEL) Card().HAND_WEEL(0);
  RunControl().Paused = false;
  if (Card().PAUSE_MAC) Card().PAUSE_MAC(0);
  // Only set-points that are on are sent; a key that is off causes no call here.
  if (OperatorControls().Water && Card().OUT_CHANGE) Card().OUT_CHANGE(1, 1);
  if (OperatorControls().Air && Card().OUT_CHANGE) Card().OUT_CHANGE(2, 1);
}

// Commands the Z lift and leaves the waiting to later ticks. The wait record is reset first, so
// that X or Y targets left by an earlier sequence are not waited for, and a refusal below
// overwrites the new run state with idle.
void CommandLift() {
  RunControl().RunState = kRunStartWaitLift;
  AxisWaitStateRecord& wait = AxisWaitState();
  for (bool& c : wait.Commanded) c = false;
  wait.MoveStartTick = NowMs();
  wait.FailedAxis = -1;
  // Clears a refusal left by an earlier start; otherwise the first busy answer of this one could
  // count as a timeout at once.
  BeginStartCommand();

  const double workZ = LivePositions().Work[2];
  // From work Z -12 the lift is 17 and ends at 5; from work Z 8 it is 1 and ends at 9.
  double lift = workZ < 0 ? kLiftAboveWorkZero - workZ : kLiftFromAbove;
  if (MachineStatus().Homed) {
    // Room left below the machine top: at machine Z -0.8 a lift of 1 shrinks to 0.3. At -0.2 the
    // room is -0.3, so the lift turns negative and the test below skips the move instead of
    // lowering Z.
    const double room = -static_cast<double>(LivePositions().Machine[2]) - kMachineTopClearance;
    if (lift > room) lift = room;
  }
  // When no lift is needed, MoveAxisTo is not called and no axis is marked commanded, so
  // CheckAxesAtTarget reports arrival at once and the start goes on.
  if (lift > kSmallestLift &&
      !MoveAxisTo(2, kLiftAcceleration, kLiftVelocity, kLiftDeceleration, workZ + lift)) {
    // A busy axis gets its own message with target and position; other refusals are explained by
    // the move's own refusal text.
    if (LastMoveRefusal().Result != MoveResult::Busy) {
      CancelStart(L"Başlatma iptal: ", L"Start cancelled: ", MoveRefusalText(LastMoveRefusal()), kBoxIconWarning);
      return;
    }
    CancelStart(L"Başlatma iptal: Z komutu kabul edilmedi (eksen meşgul).\n",
                L"Start cancelled: Z command was not accepted (axis busy).\n", FormatAxisNotReachedMessage(),
                kBoxIconWarning);
    return;
  }
  SequenceStepTick() = NowMs();
}

// Stepped once per tick until the lift is done. Each early return keeps the run state, so the next
// tick repeats the tests from the top. The settling time gives the card a chance to report the
// axis as moving before a standing axis is judged.
void WaitLiftAndStart() {
  if (NowMs() - SequenceStepTick() < kLiftSettleMs) return;
  if (CardRunState() == kCardExecuting) return;
  if (Card().GET_AXIS_STATUS && Card().GET_AXIS_STATUS(2) != 0) return;
  const int arrived = CheckAxesAtTarget();
  if (arrived == 0) return;
  if (arrived < 0) {
    CancelStart(L"Başlatma iptal: makine hareket ettirilmedi.\n", L"Start cancelled: machine was not moved.\n",
                FormatAxisNotReachedMessage(), kBoxIconWarning);
    return;
  }
  // The spindle is switched on only after Taken, so a start that is refused or given up leaves it
  // untouched. AskAgain repeats the command on the next tick, until 2000 ms after the first
  // refusal.
  switch (SendStartCommand()) {
    case StartCommandAnswer::Taken:
      break;
    case StartCommandAnswer::AskAgain:
      return;
    case StartCommandAnswer::GaveUp:
      CancelStart(L"Başlatma iptal: kart başlatma komutunu almadı (kart meşgul).",
                  L"Start cancelled: the card did not take the start command (card busy).", std::wstring(),
                  kBoxIconWarning);
      return;
  }
  OperatorControls().SpindleOn = true;
  if (Card().OUT_CHANGE) Card().OUT_CHANGE(0, 1);
  if (Card().SPINDLE_RUN) Card().SPINDLE_RUN(1);
  // Must follow the taken start within the same tick: WatchRunStart forgets the noted start
  // whenever it sees another run state.
  RunControl().RunState = kRunRunning;
}


}  // namespace

double ZLimitProgramMaxZ() { return State().ZLimitProgramMaxZ; }
double ZLimitProgramTopZ() { return State().ZLimitProgramTopZ; }
const WorkZeroDrift& LastWorkZeroDrift() { return State().Drift; }
int32_t& SpindleSliderPosition() { return State().SpindleSliderPosition; }
void ResetStartSequenceStateForTest() { State() = StartSequenceState(); }

// The entries are read from Card() on each call, so they match the library bound at that moment.
void SendToolSetupThroughCard() {
  ToolSetupEntries entries;
  entries.SetToolOffset = Card().SET_TOOL_OFFSET;
  entries.SetActiveTool = Card().SET_ACTIVE_TOOL;
  entries.SetStartTool = Card().SET_START_TOOL;
  SendToolSetupToCard(entries, OperatorControls().ActiveTool);
}

void EndPreviewSimulation() {
  SimulationState().Running = false;
  SimulationState().Paused = false;
  SimulationState().RecordIndex = 0;
}

// Acts only from idle, so a second press during a sequence or a run does nothing. An ordinary
// start is merely recorded here and its checks run on the next supervisor tick, while an armed
// line hands over to ResumeFromLine at once.
void OnStartCommand() {
  RunControlRecord& run = RunControl();
  if (run.RunState != kRunIdle) return;
  if (!AllowOrRefuse(MachineAction::Start)) return;
  EndPreviewSimulation();
  if (LineSelection().ResumeArmed && LineSelection().ResumeLine >= 1) {
    ResumeFromLine();
    return;
  }
  run.RunState = kRunStartRequested;
}

// The guards run before the state switch on every tick, so homing, a card already executing or an
// unloaded program ends the sequence at whichever step it has reached.
void StartSequenceStep() {
  RunControlRecord& run = RunControl();
  if (run.HomeAllSequence != 0 || run.GoToOriginStep != 0) {
    // Yields: the Z lift it commanded stops first.
    if (run.RunState == kRunStartWaitLift) StopCommandedMotion();
    run.RunState = kRunIdle;
    return;
  }
  if (CardRunState() == kCardExecuting) {
    run.RunState = kRunRunning;
    return;
  }
  if (LoadedProgram().Loaded != 1) {
    RaiseConfirmation(7);
    return;
  }
  switch (run.RunState) {
    case kRunStartRequested:
      // An empty program ends the request without a message.
      if (LoadedProgram().LineCount == 0 || ProgramPathEmpty()) {
        run.RunState = kRunIdle;
        return;
      }
      if (PreStartChecksPass()) PrepareStart();
      return;
    case kRunStartLift:
      CommandLift();
      return;
    case kRunStartWaitLift:
      WaitLiftAndStart();
      return;
    default:
      return;
  }
}

// Records the target and marks the axis before deciding whether to move, so CheckAxesAtTarget also
// verifies an axis that was already in place. The caller must first clear Commanded and set
// MoveStartTick. False means a bad axis index or a refused move; only the latter sets FailedAxis.
bool MoveAxisTo(int axis, uint16_t acceleration, uint16_t velocity, uint16_t deceleration, double target) {
  if (axis < 0 || axis > 2) return false;
  AxisWaitStateRecord& wait = AxisWaitState();
  wait.Target[axis] = target;
  wait.Commanded[axis] = true;
  if (std::fabs(LivePositions().Work[axis] - target) < kArrivalTolerance) return true;
  if (!MoveTaken(CommandAxisMove(axis, MoveFrame::Work, acceleration, velocity, deceleration, target))) {
    wait.FailedAxis = axis;
    return false;
  }
  return true;
}

// Returns 1 when every commanded axis is at its target, 0 to ask again and -1 on timeout. With no
// axis commanded it returns 1.
int CheckAxesAtTarget() {
  AxisWaitStateRecord& wait = AxisWaitState();
  bool allArrived = true;
  bool moving = false;
  for (int axis = 0; axis < 3; ++axis) {
    if (!wait.Commanded[axis]) continue;
    // Written as a negated comparison so that a NaN position counts as not arrived.
    if (!(std::fabs(LivePositions().Work[axis] - wait.Target[axis]) < kArrivalTolerance)) {
      allArrived = false;
      if (wait.FailedAxis < 0) wait.FailedAxis = axis;
    }
    if (Card().GET_AXIS_STATUS && Card().GET_AXIS_STATUS(static_cast<uint8_t>(axis)) != 0) moving = true;
  }
  if (allArrived) {
    wait.FailedAxis = -1;
    return 1;
  }
  const uint32_t elapsed = NowMs() - wait.MoveStartTick;
  // The limit depends on motion: an axis standing 0.05 mm short gives 0 at 300 ms and -1 at 301
  // ms, while one still moving has two minutes. On -1 FailedAxis keeps the first axis that fell
  // short, for the message.
  if (moving ? elapsed > kMovingTimeoutMs : elapsed > kStandingTimeoutMs) return -1;
  // Still waiting: the axis noted in this pass is dropped so that the next pass names its own.
  wait.FailedAxis = -1;
  return 0;
}

std::wstring FormatAxisNotReachedMessage() {
  // Anything other than 0 or 1, including the -1 of no failed axis, is reported as Z, which keeps
  // the array index in range.
  const int axis = AxisWaitState().FailedAxis == 0 || AxisWaitState().FailedAxis == 1 ? AxisWaitState().FailedAxis : 2;
  const wchar_t letter = static_cast<wchar_t>(L'X' + axis);
  const std::wstring target = FixedText(AxisWaitState().Target[axis], 3);
  const std::wstring position = FixedText(LivePositions().Work[axis], 3);
  if (UiEnglish())
    return std::wstring(1, letter) + L" axis did not reach its target (target " + target + L", position " +
           position + L").";
  return std::wstring(1, letter) + L" ekseni hedefe ulaşmadı (hedef " + target + L", konum " + position + L").";
}

// Copies the library's current parse into CardBlocks, so it must follow every parse whose blocks
// will be shown or checked. GCODE_READ serves only for its return value, the block count; a
// negative one becomes 0 and a large one is capped at kProgramRecordMax.
void ReadParsedProgram() {
  BlockRecord scratch{};
  int read = Card().GCODE_READ ? Card().GCODE_READ(0, &scratch) : 0;
  if (read < 0) read = 0;
  uint32_t count = static_cast<uint32_t>(read);
  if (count > kProgramRecordMax) count = kProgramRecordMax;
  std::vector<BlockRecord>& blocks = CardBlocks();
  blocks.assign(count, BlockRecord{});
  if (count > 0) {
    // One range call is preferred, with single reads as the fallback. If neither entry is bound,
    // the blocks stay zeroed from the assign above.
    if (Card().GCODE_CARD_READ_RANGE) {
      Card().GCODE_CARD_READ_RANGE(0, count, blocks.data());
    } else if (Card().GCODE_CARD_READ) {
      for (uint32_t i = 0; i < count; ++i) Card().GCODE_CARD_READ(static_cast<int>(i), &blocks[i]);
    }
  }
  // Raised even for an empty result, so that whoever compares revisions notices that the old
  // blocks are gone.
  ++CardBlocksRevision();
  LoadedProgram().CardBlockCount = count;
  ComputeProgramExtents();
}

std::wstring FormatGcodeParseError(int* line) {
  int errorLine = -1;
  int code = 0;
  double value = 0;
  if (Card().GCODE_PARSE_ERROR && Card().GCODE_PARSE_ERROR(&errorLine, &code, &value) != 0) {
    if (line) *line = errorLine;
    return std::wstring(UiPick(L"Satır ", L"Line ")) + IntegerText(static_cast<int64_t>(errorLine) + 1) + L": " +
           ParseErrorReason(code, value);
  }
  if (line) *line = -1;
  return UiPick(L"G-kod dosyası ayrıştırılamadı.", L"The G-code file could not be parsed.");
}

int ShowInvalidFileMessage() {
  return ShowBox(UiPick(L"HATALI İŞLEM\n\nTEKRAR DENEYİN.!", L"INVALID OPERATION\n\nPLEASE TRY AGAIN!"),
                 UiPick(L"UYARI..! HATALI DOSYA", L"WARNING..! INVALID FILE"),
                 kBoxOk | kBoxIconWarning | kBoxDefaultButton2);
}
