// The maintenance functions' view of the machine's busy state; see
// machine_busy.h. Reads the run control steps only. GUI thread.
#include "machine_busy.h"

#include "machine_state.h"
#include "work_offsets.h"

bool MaintenanceMachineBusy() {
  const RunControlRecord& r = RunControl();
  return r.RunState != kRunIdle || r.Paused || r.StopSequence != 0 || r.HomeAllSequence != 0 || r.G28ParkStep != 0 ||
         r.GoToOriginStep != 0 || r.MdiStep != 0 || r.ToolChangePhase != 0 || r.CardRequestedTool > 0 ||
         r.ProbeStep != 0 || WorkZeroRestore().Pending;
}
