// Work zeros G54..G56: the store (table, settings, file), the write to the
// card, and the restore after a connection or a homing with its one-time
// verification report. The stored micrometres, not the float table, are
// what reaches the card. Owns the restore state and the preview refit
// request; the settings arrays are config_file's, the table
// runtime_settings'. GUI thread only.
#include "work_offsets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "card_calls.h"
#include "event_log.h"
#include "config_file.h"
#include "machine_operations.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "runtime_settings.h"
#include "sequence_support.h"
#include "ui_texts.h"

namespace {

struct WorkOffsetsState {
  WorkZeroRestoreRecord restore;
  bool preview_refit = false;          // PreviewRefitRequest
  WorkZeroFieldHook field_hook = nullptr;
  int32_t still_ticks = 0;             // connected ticks in a row with X, Y and Z idle
  bool apply_pending = false;          // the zeros are to go to the card once the machine is free
};

WorkOffsetsState& State() {
  static WorkOffsetsState state;
  return state;
}

constexpr int kFirstZeroValue = 37;  // I37..I45, µm
constexpr int kFirstZeroFlag = 20;   // B20..B28
constexpr int kFirstZeroField = 3037;

// A card work position this close to 0 on every axis means the card started
// afresh and holds no work zero, mm.
constexpr float kFreshCardTolerance = 0.0005f;
// The card's work position is rewritten when it is this far off, mm.
constexpr double kApplyTolerance = 0.01;
// The verification accepts this much, mm.
constexpr double kVerifyTolerance = 0.05;
// A zero is taken from positions the axes have held this many ticks.
constexpr int32_t kStillTicksForZero = 2;

int ZeroIndex(int system, int axis) { return 3 * system + axis; }

bool ValidIndices(int system, int axis) { return system >= 0 && system <= 2 && axis >= 0 && axis <= 2; }

// Micrometres rounded half away from zero; false when the value has none in
// 32 bits (a card reporting garbage must not store a wrapped zero).
bool ToMicrometres(double mm, int32_t* um) {
  const double scaled = mm * 1000.0;
  if (!std::isfinite(scaled)) return false;
  const double rounded = std::round(scaled);
  if (rounded < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
      rounded > static_cast<double>(std::numeric_limits<int32_t>::max()))
    return false;
  *um = static_cast<int32_t>(rounded);
  return true;
}

const wchar_t* AxisLetter(int axis) { return axis == 0 ? L"X" : axis == 1 ? L"Y" : L"Z"; }

// The report of the axes the card did not take; empty when all took.
std::wstring VerificationLines() {
  const WorkZeroRestoreRecord& r = State().restore;
  const AxisPositions& p = LivePositions();
  std::wstring lines;
  for (int axis = 0; axis < 3; ++axis) {
    if (!r.Applied[axis] || std::fabs(p.Work[axis] - r.Expected[axis]) <= kVerifyTolerance) continue;
    lines += L"  ";
    lines += AxisLetter(axis);
    lines += UiPick(L": beklenen ", L": expected ");
    lines += FormatMillimetres3(r.Expected[axis]);
    lines += UiPick(L"  /  kartta ", L"  /  on card ");
    lines += FormatMillimetres3(p.Work[axis]);
    lines += L"\n";
  }
  return lines;
}

void ReportFailedRestore(const std::wstring& lines) {
  const std::wstring system = std::to_wstring(54 + WorkSystemIndex());
  std::wstring text = L"G" + system +
                      UiPick(L" parça sıfırı karta geri yüklenemedi:\n\n", L" work zero could not be restored to the card:\n\n");
  text += lines;
  text += UiPick(L"\nLütfen parça sıfırını X=0 / Y=0 / Z=0 ile yeniden alın.",
                 L"\nPlease set the work zero again with X=0 / Y=0 / Z=0.");
  ShowBox(text, UiPick(L"Parça Sıfırı", L"Work Zero"), kBoxOk | kBoxIconWarning);
}

bool AnyAxisMoving() {
  for (uint8_t axis = 0; axis < 3; ++axis)
    if (CallCardEntry(Card().GET_AXIS_STATUS, 1, axis) != 0) return true;
  return false;
}

// The restore's 4th connected tick: a card that started afresh (work at 0
// everywhere) on a homed machine gives each G54 axis without a stored zero
// the machine position as its zero.
void AdoptFreshCardZeros() {
  const AxisPositions& p = LivePositions();
  for (int axis = 0; axis < 3; ++axis)
    if (std::fabs(p.Work[axis]) > kFreshCardTolerance) return;
  for (int axis = 0; axis < 3; ++axis)
    if (!SettingFlag(kFirstZeroFlag + ZeroIndex(0, axis))) SetWorkZeroAxis(0, axis, p.Machine[axis]);
  State().preview_refit = LoadedProgram().Loaded != 0;
}

}  // namespace

void SetWorkZeroFieldHook(WorkZeroFieldHook hook) { State().field_hook = hook; }

bool& PreviewRefitRequest() { return State().preview_refit; }

const WorkZeroRestoreRecord& WorkZeroRestore() { return State().restore; }

void SetWorkZeroAxis(int system, int axis, double machineZero) {
  if (!ValidIndices(system, axis)) return;
  int32_t um = 0;
  if (!ToMicrometres(machineZero, &um)) return;
  const int index = ZeroIndex(system, axis);
  if (WorkZeroFieldHook hook = State().field_hook) hook(kFirstZeroField + index, FormatMillimetres3(machineZero));
  SetRuntimeWorkZeroMm(system, axis, static_cast<float>(machineZero));
  SetSettingValue(kFirstZeroValue + index, um);
  SetSettingFlag(kFirstZeroFlag + index, true);
  // A new zero moves the program: the last travel verdict no longer holds,
  // the next start checks again.
  AlarmFlags().ProgramOutsideTravel = false;
  // Only this zero is taken from memory: theme, language, counters and the
  // other settings stay as the file holds them. A failed write keeps the
  // zero in memory for this run, and the operator is told it is not on file.
  const ConfigWriteResult saved = SaveWorkZeroToConfig(system, axis);
  if (saved == ConfigWriteResult::Ok) return;
  AddEventLogLine(L"G" + std::to_wstring(54 + system) + L" " + AxisLetter(axis) +
                      UiPick(L" sıfırı kaydedilemedi (program kapanınca kaybolur): ",
                             L" zero was not saved (it is lost when the program ends): ") +
                      ConfigWriteResultText(saved, UiLanguage()),
                  kEventError);
}

void StoreWorkZeroAxisChecked(int axis) {
  if (axis < 0 || axis > 2) return;
  SetWorkZeroAxis(WorkSystemIndex(), axis, LivePositions().Machine[axis]);
}

bool AxesStoodStill() { return State().still_ticks >= kStillTicksForZero && !AnyAxisMoving(); }

bool WorkZeroWriteAllowed() {
  return CardLinkState().Connected && AxesStoodStill() && !RunOrSequenceBusy();
}

namespace {

// ApplyWorkZeroToCard; true when an axis was written.
bool WriteWorkZerosToCard() {
  WorkZeroRestoreRecord& r = State().restore;
  const int system = WorkSystemIndex();
  const AxisPositions p = LivePositions();
  bool written = false;
  for (int axis = 0; axis < 3; ++axis) {
    r.Applied[axis] = false;
    const int index = ZeroIndex(system, axis);
    if (!SettingFlag(kFirstZeroFlag + index)) continue;
    const double target = p.Machine[axis] - SettingValue(kFirstZeroValue + index) / 1000.0;
    if (std::fabs(p.Work[axis] - target) < kApplyTolerance) continue;
    CallCardEntry(Card().SET_POSITION, 1, static_cast<uint8_t>(axis), static_cast<float>(target));
    r.Expected[axis] = target;
    r.Applied[axis] = true;
    written = true;
  }
  if (written) r.VerifyCountdown = kWorkZeroVerifyTicks;
  return written;
}

}  // namespace

void ApplyWorkZeroToCard() { State().apply_pending = true; }

void WriteWorkZerosToCardNow() { WriteWorkZerosToCard(); }

void RequestWorkZeroRestore() {
  WorkZeroRestoreRecord& r = State().restore;
  r.Pending = true;
  r.ConnectedTicks = 0;
  // Each connection may find its own trouble; the report is the operator's once per connection.
  r.Reported = false;
  State().still_ticks = 0;
  State().apply_pending = false;
}

void WorkZeroRestoreStep() {
  WorkOffsetsState& st = State();
  WorkZeroRestoreRecord& r = st.restore;
  const bool homed = MachineStatus().Homed;
  // Positions read while an axis moves are already stale: a zero is taken
  // only from axes that stood still on the last two ticks.
  st.still_ticks = !CardLinkState().Connected || AnyAxisMoving() ? 0 : std::min(st.still_ticks + 1, 1000);
  if (r.Pending) {
    if (!CardLinkState().Connected) {
      r.ConnectedTicks = 0;
      return;
    }
    if (++r.ConnectedTicks < kWorkZeroRestoreTick) return;
    r.ConnectedTicks = kWorkZeroRestoreTick;
    // Homed, the fresh-card zeros wait until the machine is free to take them.
    if (homed && !WorkZeroWriteAllowed()) return;
    r.Pending = false;
    r.ConnectedTicks = 0;
    if (homed) AdoptFreshCardZeros();
  }
  // A homing edge: the card's work positions are rewritten from the stored
  // zeros, once the homing and everything else has ended.
  if (homed && !r.HomedLatch) st.apply_pending = true;
  if (!homed) st.apply_pending = false;
  r.HomedLatch = homed;
  bool wroteNow = false;
  if (st.apply_pending && WorkZeroWriteAllowed()) {
    st.apply_pending = false;
    wroteNow = WriteWorkZerosToCard();
  }

  // The tick that wrote does not count: the check comes 12 ticks after the
  // write, as it does for a write from outside the tick.
  if (wroteNow || r.VerifyCountdown <= 0) return;
  if (--r.VerifyCountdown > 0 || r.Reported) return;
  const std::wstring lines = VerificationLines();
  if (lines.empty()) return;
  r.Reported = true;
  ReportFailedRestore(lines);
}

void ResetWorkOffsetsForTest() { State() = WorkOffsetsState(); }
