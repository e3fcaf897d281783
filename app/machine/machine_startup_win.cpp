#include "machine_startup_win.h"

#include "keyboard_jog.h"
#include "machine_inputs.h"
#include "pendant.h"
#include "pendant_port_win.h"
#include "stop_sequences.h"
#include "supervisor_tick.h"
#include "work_offsets.h"

void InstallMachineOperations() {
  InstallStopSequenceWindowHooks();
  InstallWorkZeroFieldHook();
  SetHomeAllClearHeldJogKeysHook(ClearHeldJogKeys);
  InputHooks().ClearHeldJogKeys = ClearHeldJogKeys;
  InputHooks().ResetTickCounters = ResetSupervisorTickCounters;
  UsePendantPort(&SystemPendantPort());
}
