// The work zeros of G54, G55 and G56: storing one (from the machine
// position or a measured value) into WorkZeroTable and the settings, saving
// it at once, writing the selected system's zeros to the card with
// SET_POSITION, and the restore after every connection and homing with its
// verification 12 ticks later and its one report. WorkZeroRestoreStep and
// RequestWorkZeroRestore are declared in machine_operations.h. Owns the
// restore state and the preview refit request. GUI thread only.
#pragma once

#include <cstdint>
#include <string>

// Stores machineZero (machine mm) as the zero of axis (0 X, 1 Y, 2 Z) of
// system (0 G54, 1 G55, 2 G56): the settings window's field, WorkZeroTable,
// I(37 + 3 system + axis) in µm (halves away from zero), its valid flag
// B(20 + 3 system + axis), and ConfigQ7.xml with only that zero taken from
// memory. An index outside 0..2, or a value that is not a finite number of
// micrometres in 32 bits, changes nothing.
void SetWorkZeroAxis(int system, int axis, double machineZero);

// The live machine position of axis as the selected system's zero (an axis
// outside 0..2 does nothing). A save that fails is reported in the event log.
void StoreWorkZeroAxisChecked(int axis);

// X, Y and Z idle on the last two connected ticks and now: positions read
// while an axis moves are stale by the time they are stored, so a zero is
// taken only from axes that stood still (the zero keys' gate asks this).
bool AxesStoodStill();

// A work zero may be written to the card now: connected, AxesStoodStill, and
// no run or sequence under way (RunOrSequenceBusy).
bool WorkZeroWriteAllowed();

// Asks for the selected system's valid zeros on the card: written on the
// first tick on which WorkZeroWriteAllowed (the settings window's choice of
// another system, a homing edge).
void ApplyWorkZeroToCard();

// Writes the selected system's valid zeros to the card now, where the card's
// work position is 0.01 mm or more from (machine - zero), and arms the
// verification when any axis was written. For the probe, which writes its
// measured zero with its axes standing.
void WriteWorkZerosToCardNow();

// The main panel's request to rebuild its program preview (set by the
// restore and the settings window, taken by the main panel).
bool& PreviewRefitRequest();

// The settings window's field of one zero: control id 3037 + 3 system + axis
// and its "%.3f" text. The Win32 side installs it (work_offsets_win.cpp);
// null: no window, nothing shown.
using WorkZeroFieldHook = void (*)(int controlId, const std::wstring& text);
void SetWorkZeroFieldHook(WorkZeroFieldHook hook);
// Installs the settings window's field writer. Called once after the
// settings window exists.
void InstallWorkZeroFieldHook();

// The restore state, for tests and the status display.
struct WorkZeroRestoreRecord {
  bool Pending = false;           // ZeroRestorePending: a restore is due after a connection
  int32_t ConnectedTicks = 0;     // connected ticks counted while pending; the restore runs at the 4th
  bool HomedLatch = false;        // the homed flag at the previous tick
  bool Applied[3] = {};           // the axis was written by the last ApplyWorkZeroToCard
  double Expected[3] = {};        // the work position the card should report, mm
  int32_t VerifyCountdown = 0;    // ticks until the check, 12 after a write, 0 idle
  bool Reported = false;          // ZeroRestoreReported: the report was shown (once per connection)
};
const WorkZeroRestoreRecord& WorkZeroRestore();

// The ticks from a write to its check, and the restore's tick after a connection.
constexpr int32_t kWorkZeroVerifyTicks = 12;
constexpr int32_t kWorkZeroRestoreTick = 4;

// Back to the start-up state: restore state, refit request, field hook (tests).
void ResetWorkOffsetsForTest();
