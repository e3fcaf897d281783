// The main panel's presses and releases.
#include "main_panel_actions.h"

#include <string>

#include "card_calls.h"
#include "event_log.h"
#include "machine_operations.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "main_panel_layout.h"
#include "panel_services.h"
#include "program_listing.h"
#include "supervisor_tick.h"
#include "tool_change_file.h"

namespace {

uint32_t g_zero_set_tick[3] = {};  // G54, G55, G56

// The readout repaints once more after a zero press, turning the badge back.
constexpr uint32_t kReadoutDeadlineMs = 1550;

}  // namespace

void PressZeroButton(int axis) {
  if (axis < 0 || axis > 2) return;
  MainPanelButtonState().Pressed[kButtonZeroX + axis] = true;
  if (AllowOrRefuse(MachineAction::ZeroKey)) {
    if (Card().POS_CLEAR) Card().POS_CLEAR(static_cast<uint8_t>(axis));
    StoreWorkZeroAxisChecked(axis);
    const uint32_t now = NowMs();
    g_zero_set_tick[ShownWorkSystem(OperatorControls().WorkSystem) - 54] = now != 0 ? now : 1;
  }
  const uint32_t deadline = NowMs() + kReadoutDeadlineMs;
  MainPanelRepaintState().ReadoutDeadline = deadline != 0 ? deadline : 1;
}

uint32_t WorkZeroSetTick(int32_t system) {
  return system >= 54 && system <= 56 ? g_zero_set_tick[system - 54] : 0;
}

void PressToolButton(int32_t tool) {
  std::wstring reason;
  if (!ActiveToolKnown() && tool >= 1 && tool <= 5 && !IsToolChangeActive()) {
    // After a cancelled change the key says which tool is down, once confirmed.
    RunControl().ConfirmKind = kConfirmToolDown;
    PendingManualTool() = tool;
  } else if (CheckManualToolChange(tool, reason)) {
    RunControl().ConfirmKind = 3;
    PendingManualTool() = tool;
  } else {
    OperationStatusText() = reason;
    RedrawPanel(PanelId::Main);
    AddEventLogLine(reason, kEventError);
    BeepRefused();
  }
  MainPanelRepaintState().FullRepaintWanted = true;
}

void StopSimulationAndRewind() {
  SimulationState().Running = false;
  SimulationState().RecordIndex = 0;
  SetCurrentProgramLine(0);
}

void PressStop() {
  MainPanelButtonState().Pressed[kButtonStop] = true;
  if (RunControl().StopSequence == 0) RunControl().StopSequence = 1;
  StopSimulationAndRewind();
}

void ReleaseStart() {
  if (RunControl().RunState == kRunIdle) OnStartCommand();
  // A start just requested is not running yet, so this pauses only a run
  // that was already under way.
  if (RunControl().RunState == kRunRunning) {
    // Holding is always allowed; going on is motion and asks first.
    if (RunControl().Paused && !AllowOrRefuse(MachineAction::Unpause)) return;
    RunControl().Paused = !RunControl().Paused;
    if (Card().PAUSE_MAC) Card().PAUSE_MAC(RunControl().Paused ? 1 : 0);
  }
}

void PressSimulationButton() {
  MainPanelButtonState().Pressed[kButtonSim] = true;
  if (RunControl().RunState != kRunIdle) return;
  if (!SimulationState().Running)
    StartSimulation();
  else
    ToggleSimulationPause();
}

void PressSimulationSpeed(int index) {
  if (index < 0 || index > 4) return;
  SimulationState().SpeedIndex = index;
  RedrawPanel(PanelId::Main);
}

void ResetMainPanelActionsForTest() {
  for (uint32_t& t : g_zero_set_tick) t = 0;
}
