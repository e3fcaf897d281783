// OnConfirmResult: one table of answers by confirmation kind and button
// (0, 1, 2 from left to right). A kind that is not known is answered as the
// start-tool confirmation. GUI thread only.
#include "confirm_answers.h"

#include "config_file.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "start_sequence.h"
#include "tool_change_file.h"
#include "tool_change.h"
#include "tool_setup.h"

namespace {

// Both ask the machine's gate: an alarm may have come while the
// confirmation was shown. The simulation may have been started meanwhile
// too (its key stays live under the card): a start ends it.
void StartAgain() {
  if (!AllowOrRefuse(MachineAction::Start)) return;
  EndPreviewSimulation();
  RunControl().RunState = kRunStartRequested;
}

void RequestHomeAll() {
  if (RunControl().HomeAllSequence == 0 && AllowOrRefuse(MachineAction::HomeAll)) RunControl().HomeAllSequence = 1;
}

// The selected work system's Z zero is stored (B22, B25, B28); a selection
// outside G54..G56 has none.
bool SelectedZZeroValid() {
  const int32_t system = OperatorControls().WorkSystem;
  if (system < 54 || system > 56) return false;
  return SettingFlag(22 + 3 * (system - 54));
}

}  // namespace

void OnConfirmResult(int32_t button) {
  const int32_t kind = RunControl().ConfirmKind;
  RunControl().ConfirmKind = 0;
  StartAcknowledgementsRecord& acks = StartAcknowledgements();
  switch (kind) {
    case 7:
      return;
    case 3: {
      const int32_t tool = PendingManualTool();
      PendingManualTool() = 0;
      if (button == 0) StartManualToolChange(tool);
      return;
    }
    case kConfirmToolDown: {
      const int32_t tool = PendingManualTool();
      PendingManualTool() = 0;
      if (button == 0) ConfirmToolDown(tool);
      return;
    }
    case 4:
      if (button == 0 && CurrentProbeSettings().DValid) StartProbe(false);
      else if (button == 1 && SelectedZZeroValid()) StartProbe(true);
      return;
    case 5:
      if (button == 0) {
        acks.ZLimitAck = true;
        StartAgain();
      } else {
        ClearStartAcknowledgements();
      }
      return;
    case 2:
    case 6:
      if (button == 1) {
        (kind == 2 ? acks.WorkZeroAck : acks.ParkAck) = true;
        StartAgain();
      } else {
        ClearStartAcknowledgements();
        if (button == 0) RequestHomeAll();
      }
      return;
    default:  // 1, the start tool, and any kind not known
      if (button == 0 || button == 1) {
        acks.StartToolAck = true;
        SetStartTool(button == 0 ? 1 : OperatorControls().ActiveTool);
        StartAgain();
      } else {
        ClearStartAcknowledgements();
      }
      return;
  }
}
