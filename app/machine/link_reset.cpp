// The reset after a connection, grouped by the owner of each piece of state.
// The sequencers end first, so their cancellation reaches the card's request
// image before the tool-change state is cleared.
// The card's outputs go off through Card(); the alarm windows, the held jog
// keys, the supervisor's counters and the preview's fitted flag through
// InputHooks(). GUI thread only.
#include "link_reset.h"

#include <cstdint>

#include "card_calls.h"
#include "machine_inputs.h"
#include "machine_operations.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "park_sequences.h"  // ResetSimulationAndLineSelection
#include "ui_texts.h"

namespace {

template <typename F>
void Call(F* f) {
  if (f) f();
}

// Nothing of the lost connection resumes: every sequencer ends, each with
// its "cancelled: link lost", and only the operator starts anything again.
void ResetRunControl() {
  AbortSequencers(StopCause::LinkLost);
  RunControl().Paused = false;
}

void ResetMachineStatus() {
  CardRunState() = kCardIdle;
  MachineStatusRecord& status = MachineStatus();
  status.ExecutedLineCount = 0;
  status.CurrentCardLine = 0;
  status.Homed = false;
  status.SpindleStatus = 0;
}

void SwitchOutputsOff() {
  OperatorControlsRecord& controls = OperatorControls();
  controls.SpindleOn = false;
  controls.Water = false;
  controls.Air = false;
  controls.Light = false;
  controls.HandwheelMode = false;
  const CardLibraryEntries& card = Card();
  if (card.SPINDLE_RUN) card.SPINDLE_RUN(0);
  if (card.PAUSE_MAC) card.PAUSE_MAC(0);
  if (card.HAND_WEEL) card.HAND_WEEL(0);
  if (card.OUT_CHANGE) {
    for (uint8_t output = 0; output < 8; ++output) card.OUT_CHANGE(output, 0);
  }
}

void ClearAlarms() {
  AlarmFlagsRecord& alarms = AlarmFlags();
  alarms.SpindleFault = false;
  alarms.ServoFault = false;
  alarms.LimitAlarm = false;
  alarms.EStopActive = 0;
  // The latches stay: an input still active is not reported a second time.
}

void ResetProgramView() {
  ResetSimulationAndLineSelection();
  AlarmFlags().ProgramOutsideTravel = false;
  CachedWorkOrigin() = CachedWorkOriginRecord{};
  Call(InputHooks().ResetTickCounters);
  Call(InputHooks().ClearPreviewFitted);
}

void DiscardLoadedProgram() {
  LoadedProgramRecord& program = LoadedProgram();
  program.Loaded = 0;
  program.LineCount = 0;
  program.CardBlockCount = 0;
  program.PartialParse = false;
  program.ProgramPathAnsi[0] = '\0';
  ProgramBlocks().clear();
  CardBlocks().clear();
  ++CardBlocksRevision();
  ProgramLines().clear();
  CurrentProgramFile().clear();
  ResetJobName();
  ProgramExtents() = ProgramExtentsRecord{};
  ResumeFirstBlock() = 0;
}

}  // namespace

void ResetRunStateOnConnect() {
  NoteSettingsPushed(false);
  NoteLinkLost(false);
  ResetRunControl();
  ResetToolChangeState();
  ResetMachineStatus();
  SwitchOutputsOff();
  ClearAlarms();
  Call(InputHooks().ClearHeldJogKeys);
  ResetProgramView();
  DiscardLoadedProgram();
  Call(InputHooks().HideAlarmWindows);
  ResetCardSendCache();
  RequestWorkZeroRestore();
  OperatorControls().WorkSystem = 54;
}
