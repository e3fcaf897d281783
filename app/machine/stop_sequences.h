// The stop sequence (STOP key or the external stop input: stop the card,
// wait for it to halt, lift Z clear) and the home-all sequence (Z, then Y
// and X, then the reset of all run, job and alarm state). Their steps
// StopSequenceStep and HomeAllSequenceStep are declared in
// machine_operations.h; requesters only write 1 into StopSequence or
// HomeAllSequence. This header adds the two window-side effects of the
// home-all completion as hooks. GUI thread only, inside the supervisor tick.
#pragma once

#include <cstdint>

// Stop sequence steps.
enum : uint8_t {
  kStopIdle = 0,
  kStopRequested = 1,
  kStopWaitHalt = 2,
  kStopRetractZ = 3,
};

// Home-all steps (in their order 1, 5, 2, 3).
enum : uint8_t {
  kHomeAllIdle = 0,
  kHomeAllRequested = 1,
  kHomeAllHomingZ = 2,
  kHomeAllHomingXY = 3,
  kHomeAllSettling = 5,
};

// The axes home-all is homing right now (bit 0 X, 1 Y, 2 Z): their limit
// and home switches are the homing's; every other axis' switch stops the
// machine as ever. 0 while home-all is not homing.
uint8_t HomeAllHomingAxes();

// The longest a home cycle of axis may take before home-all gives up on it:
// twice its travel at its home speed and 10 s more, at least 30 s (120 s
// when the travel is not set), ms.
uint32_t HomeAxisTimeLimitMs(int axis);

// Home-all's own state, for tests.
struct HomeAllRecord {
  uint32_t AxisStartTick[3] = {};  // ms: HOME was sent for the axis
  bool SeenHoming[3] = {};         // the card reported the axis homing (moving or at its switch) since
};
const HomeAllRecord& HomeAllState();
void ResetHomeAllForTest();

// What the end of home-all asks of other owners; null (the start-up
// value) skips it.
// Hides the alarm overlay and the alarm-source popup.
void SetHomeAllHideAlarmWindowsHook(void (*hook)());
// Clears the keyboard jog's six held flags, without soft stops.
void SetHomeAllClearHeldJogKeysHook(void (*hook)());

// The Win32 side's hooks (stop_sequences_win.cpp): hides the alarm windows.
// Called once after the window tree exists.
void InstallStopSequenceWindowHooks();
