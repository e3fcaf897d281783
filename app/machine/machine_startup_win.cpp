/*
 * Hands function pointers and one port reference to the modules that call back through them, so
 * those modules need not know the jog, tick or window code behind each hook.
 */
#include "machine_startup_win.h"

#include "firmware_update_win.h"
#include "keyboard_jog.h"
#include "machine_inputs.h"
#include "pendant.h"
#include "pendant_port_win.h"
#include "settings_window_win.h"
#include "stop_sequences.h"
#include "supervisor_tick.h"
#include "tool_probe.h"
#include "toolpath_geometry.h"
#include "window_tree_win.h"
#include "work_offsets.h"

void InstallMachineOperations() {
  InstallStopSequenceWindowHooks();
  InstallWorkZeroFieldHook();
  SetHomeAllClearHeldJogKeysHook(ClearHeldJogKeys);
  InputHooks().ClearHeldJogKeys = ClearHeldJogKeys;
  InputHooks().ResetTickCounters = ResetSupervisorTickCounters;
  UsePendantPort(&SystemPendantPort());
  Screen().ClearPathTrail = ClearPathTrail;
  SetShowToolSensorFieldsHook(ShowToolSensorFields);
  // The lambda looks the window up at each call; a null handle, a hidden window or another tab all
  // give false.
  InstallFirmwareControl(IsSettingsUnlocked, [] {
    HWND settings = AppWindows().SettingsWindow;
    return settings && IsWindowVisible(settings) && GetSettingsTab() == kSettingsPageFirmware;
  });
}
