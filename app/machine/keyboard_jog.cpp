// Keyboard jog and the jog dead-man watchdog. A key-down starts a
// continuous jog (or one step in the step modes), its key-up or the 40 ms
// poll soft-stops it; the watchdog soft-stops an axis that still moves
// 400 ms after its release, again every 400 ms, and stops everything at the
// dead-man time. Card calls and state on the GUI thread only; the desktop
// facts come through JogDesktop.
#include "keyboard_jog.h"

#include <algorithm>
#include <cwctype>
#include <string>

#include "card_calls.h"
#include "machine_operations.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "runtime_settings.h"
#include "table_geometry.h"

namespace {

struct KeyboardJogState {
  std::array<JogKeyEntry, 6> keys = {{
      {0x27, false, false, 0, +1},  // Right: X+
      {0x25, false, false, 0, -1},  // Left: X-
      {0x26, false, false, 1, +1},  // Up: Y+
      {0x28, false, false, 1, -1},  // Down: Y-
      {0x21, false, false, 2, +1},  // Page Up: Z+
      {0x22, false, false, 2, -1},  // Page Down: Z-
  }};
  bool shift = false;
  bool ctrl = false;
  JogWatchRecord watch[3];
  JogDesktop desktop;
};

KeyboardJogState& State() {
  static KeyboardJogState state;
  return state;
}

// Far target of a continuous jog; ClampLive pulls it back to the soft limit, and the release
// normally ends the move earlier.
constexpr double kContinuousTargetMm = 100000.0;
constexpr uint16_t kCreepSpeed = 20;     // mm/min with Ctrl
constexpr uint16_t kCreepRamp = 10000;   // acceleration and deceleration with Ctrl
constexpr uint32_t kSoftStopEveryMs = 400;
constexpr int32_t kDeadmanBaseMs = 1000;
constexpr int32_t kDeadmanMaxMs = 2000;
constexpr double kRampDistanceCap = 65535.0;
constexpr uint8_t kAllAxes = 5;
constexpr int kClassNameChars = 64;

bool IsShiftKey(int vk) { return vk == 0x10 || vk == 0xA0 || vk == 0xA1; }
bool IsCtrlKey(int vk) { return vk == 0x11 || vk == 0xA2 || vk == 0xA3; }

// A desktop hook that is not set answers false, here and in the next three. Without
// ProgramInForeground no jog can therefore start from the keyboard.
bool KeyDown(int vk) {
  auto f = State().desktop.KeyDown;
  return f && f(vk);
}
bool ProgramInForeground() {
  auto f = State().desktop.ProgramInForeground;
  return f && f();
}
bool MessageBoxOpen() {
  auto f = State().desktop.OpenMessageBoxCount;
  return f && f() > 0;
}
bool FocusInTextEntry() {
  auto f = State().desktop.FocusClassName;
  wchar_t name[kClassNameChars] = {};
  return f && f(name, kClassNameChars) && IsTextEntryClass(name);
}

void SoftStop(int axis) {
  if (Card().SOFT_STOP) Card().SOFT_STOP(static_cast<uint8_t>(axis));
}

// Pulses per pitch as a fraction, e.g. 10000 pulses over a pitch of 10 give 1000. A pitch of 0 or
// less gives 0, which JogDeadmanTimeMs answers with its base time.
double StepsPerMm(int axis) {
  const CardMotionParams& p = MotionParams();
  const int32_t pulses[3] = {p.PulseX, p.PulseY, p.PulseZ};
  const int32_t pitch[3] = {p.PitchX, p.PitchY, p.PitchZ};
  return pitch[axis] > 0 ? static_cast<double>(pulses[axis]) / pitch[axis] : 0.0;
}

bool ClampLive(int axis, double* target) { return ClampToSoftLimitsNow(axis, target); }

void Move(int axis, uint16_t a, uint16_t speed, uint16_t d, double target) {
  if (Card().MOVE_POS) Card().MOVE_POS(static_cast<uint8_t>(axis), a, speed, d, static_cast<float>(target));
}

// Status 0 means standing. Without a status entry the axis counts as standing too, and the
// watchdog drops its watch.
bool AxisStands(int axis) { return !Card().GET_AXIS_STATUS || Card().GET_AXIS_STATUS(static_cast<uint8_t>(axis)) == 0; }

void ClearAllWatches() {
  for (JogWatchRecord& w : State().watch) w.Kind = kJogNone;
}

// A screen-key jog is held by the left mouse button. A keyboard jog is held by either key of its
// axis, but a message box or another program in front counts as a release even with the key down.
bool StillHeld(int axis) {
  const JogWatchRecord& w = State().watch[axis];
  if (w.Kind == kJogScreenKey) return KeyDown(kVkLeftButton);
  if (MessageBoxOpen() || !ProgramInForeground()) return false;
  for (const JogKeyEntry& k : State().keys) {
    if (k.Axis == axis && KeyDown(k.VirtualKey)) return true;
  }
  return false;
}

// The key's release: it is no longer held and what it set moving stops.
void ReleaseKey(JogKeyEntry& k) {
  k.Held = false;
  // Must come before the mask is cleared. The watch stays set, so the watchdog goes on checking
  // that the axis really stops.
  StopReleasedJog(k.ContinuousAxes);
  k.ContinuousAxes = 0;
}

}  // namespace

// Step modes give 0, so letting go of the key does not cut a step short.
uint8_t JogPressContinuousAxes(uint8_t stepMode, uint8_t axes) {
  const bool step = stepMode >= 1 && stepMode <= 3;  // 0.01, 0.1 and 1 mm
  return step ? 0 : axes;
}

void StopReleasedJog(uint8_t continuousAxes) {
  for (int axis = 0; axis < 3; ++axis) {
    if (continuousAxes & JogAxisBit(axis)) SoftStop(axis);
  }
}

const std::array<JogKeyEntry, 6>& JogKeyTable() { return State().keys; }

// Sends no stop and leaves Refused alone; it only forgets what was held.
void ClearHeldJogKeys() {
  for (JogKeyEntry& k : State().keys) {
    k.Held = false;
    k.ContinuousAxes = 0;
  }
}
bool JogShiftHeld() { return State().shift; }
bool JogCtrlHeld() { return State().ctrl; }
const JogWatchRecord& JogWatch(int axis) { return State().watch[std::clamp(axis, 0, 2)]; }
void SetJogDesktop(const JogDesktop& desktop) { State().desktop = desktop; }

// Case is ignored. "Edit" and "ComboBox" must match whole, while "RichEdit20W" matches by its
// prefix.
bool IsTextEntryClass(const wchar_t* name) {
  if (name == nullptr) return false;
  std::wstring lower;
  for (const wchar_t* p = name; *p; ++p) lower.push_back(static_cast<wchar_t>(std::towlower(*p)));
  return lower == L"edit" || lower == L"combobox" || lower.rfind(L"richedit", 0) == 0;
}

// Base time plus twice the estimated stopping time, kept within 1000 to 2000 ms. Speed 600,
// deceleration 1000 and 100 steps/mm: 600²/2000 = 180 steps, at 1000 steps/s doubled is 0.36 s, so
// 1000 + 720 = 1720 ms. An input of 0 or less leaves 1000 and avoids the division by zero.
int32_t JogDeadmanTimeMs(int speed, int deceleration, double s) {
  double t = 0;
  if (speed > 0 && deceleration > 0 && s > 0) {
    const double v = speed;
    t = 2.0 * std::min(v * v / (2.0 * deceleration), kRampDistanceCap) / (v * s / 60.0);
  }
  return static_cast<int32_t>(std::min<double>(kDeadmanMaxMs, kDeadmanBaseMs + 2.0 * t * 1000.0));
}

// Replaces any earlier watch of the axis and treats it as held again. An axis outside 0 to 2
// changes nothing and returns 0.
int32_t SetJogDeadmanTimeout(int axis, int jogKind, int speed, int deceleration) {
  if (axis < 0 || axis > 2) return 0;
  JogWatchRecord& w = State().watch[axis];
  w.Kind = static_cast<uint8_t>(jogKind);
  w.Released = false;
  w.ReleaseTick = 0;
  w.DeadmanMs = JogDeadmanTimeMs(speed, deceleration, StepsPerMm(axis));
  return w.DeadmanMs;
}

void HandleJogKeyDown(int vk) {
  KeyboardJogState& s = State();
  // Modifiers are noted before the focus checks, so they are tracked while the operator types as
  // well.
  if (IsShiftKey(vk)) {
    s.shift = true;
    return;
  }
  if (IsCtrlKey(vk)) {
    s.ctrl = true;
    return;
  }
  // Typing into a box, another program in front or a message box open: the key is not a jog.
  if (MessageBoxOpen() || !ProgramInForeground() || FocusInTextEntry()) return;

  const CardMotionParams& p = MotionParams();
  const uint32_t percent = OperatorControls().JogPercent;
  uint16_t v = static_cast<uint16_t>(p.JogVelocity * percent / 100);
  uint16_t a = static_cast<uint16_t>(p.JogAcceleration * percent / 100);
  uint16_t d = static_cast<uint16_t>(p.JogDeceleration * percent / 100);
  // Shift takes the full settings regardless of the percentage, and wins when Ctrl is down too.
  if (s.shift) {
    v = p.JogVelocity;
    a = p.JogAcceleration;
    d = p.JogDeceleration;
  } else if (s.ctrl) {
    v = kCreepSpeed;
    a = kCreepRamp;
    d = kCreepRamp;
  }
  JogKeyEntry* key = nullptr;
  for (JogKeyEntry& k : s.keys) {
    if (k.VirtualKey == vk) key = &k;
  }
  if (key == nullptr || key->Held || key->Refused) return;  // not a jog key, or its auto-repeat
  // Refused once per press: the beep and the reason, not one per auto-repeat.
  if (!AllowOrRefuse(MachineAction::Jog)) {
    key->Refused = true;
    return;
  }
  v = AllowedJogSpeed(v);
  // Set before any move is tried, so a press that ends in a beep does not beep again on
  // auto-repeat.
  key->Held = true;
  RunControl().Paused = false;
  if (Card().PAUSE_MAC) Card().PAUSE_MAC(0);

  const int axis = key->Axis;
  const bool z_down = axis == 2 && key->Direction < 0;
  const uint8_t mode = OperatorControls().JogStepMode;
  // Fixed at the press: changing the step mode while the key is down does not change what its
  // release stops.
  key->ContinuousAxes = JogPressContinuousAxes(mode, JogAxisBit(axis));
  if (mode == 0) {
    double target = key->Direction * kContinuousTargetMm;
    const uint16_t speed = z_down ? static_cast<uint16_t>(v / 2) : v;
    if (ClampLive(axis, &target)) {
      Move(axis, a, speed, d, target);
    } else {
      BeepRefused();
    }
    // Uses the speed actually sent, halved for Z down. It is set even when the clamp refused the
    // move; the watchdog drops it once the key is up and the axis stands.
    SetJogDeadmanTimeout(axis, kJogKeyboard, speed, d);
    return;
  }
  if (mode > 3) return;  // the held flag still blocks the auto-repeat until the key-up
  // One press is one step, however long the key is held.
  static constexpr float kStepMm[4] = {0, 0.01f, 0.1f, 1.0f};
  // Speed divisors by step mode; entry 0 is not reached. At v = 3000 a 0.01 mm step runs at 600,
  // or at 375 for Z down.
  static constexpr uint16_t kDivisor[4] = {1, 5, 4, 2};
  static constexpr uint16_t kDivisorZDown[4] = {1, 8, 6, 4};
  const float work = LivePositions().Work[axis];
  // Counted from the live work position: at 12.5 a minus press in mode 2 aims at 12.4. Steps set
  // no dead-man watch.
  double target = key->Direction > 0 ? work + kStepMm[mode] : work - kStepMm[mode];
  if (!ClampLive(axis, &target)) {
    BeepRefused();
    return;
  }
  Move(axis, a, static_cast<uint16_t>(v / (z_down ? kDivisorZDown[mode] : kDivisor[mode])), d, target);
}

// Has no focus or message box check, unlike the key-down, so a release stops its axis wherever the
// focus has gone.
void HandleJogKeyUp(int vk) {
  KeyboardJogState& s = State();
  if (IsShiftKey(vk)) s.shift = false;
  if (IsCtrlKey(vk)) s.ctrl = false;
  for (JogKeyEntry& k : s.keys) {
    if (k.VirtualKey != vk) continue;
    k.Refused = false;
    if (k.Held) ReleaseKey(k);
  }
}

// Makes up for key-ups that never arrived by asking the keyboard. Releases run before the link
// check, so their soft stops are still attempted when the card is gone.
void PollJogKeys() {
  KeyboardJogState& s = State();
  for (JogKeyEntry& k : s.keys) {
    if (k.Refused && !KeyDown(k.VirtualKey)) k.Refused = false;
    if (k.Held && !KeyDown(k.VirtualKey)) ReleaseKey(k);
  }
  s.shift = KeyDown(kVkShift);
  s.ctrl = KeyDown(kVkControl);
  if (!CardLinkState().Connected) ClearHeldJogKeys();
}

// The keys stay marked as held, so auto-repeat cannot restart the jog and the later key-up stops
// it once more.
void SoftStopHeldJogKeys() {
  for (const JogKeyEntry& k : State().keys) {
    if (k.Held) StopReleasedJog(k.ContinuousAxes);
  }
}

void JogKeyWatchdog() {
  // Outside idle the motion may belong to a program, which a leftover jog watch must not stop.
  if (!CardLinkState().Connected || RunControl().RunState != kRunIdle) {
    ClearAllWatches();
    return;
  }
  const uint32_t now = NowMs();
  for (int axis = 0; axis < 3; ++axis) {
    JogWatchRecord& w = State().watch[axis];
    if (w.Kind == kJogNone) continue;
    if (StillHeld(axis)) {
      w.Released = false;
      w.ReleaseTick = 0;
      continue;
    }
    if (AxisStands(axis)) {
      w.Kind = kJogNone;
      w.Released = false;
      w.ReleaseTick = 0;
      continue;
    }
    // Time runs from the first pass that sees the release, not from the key-up itself.
    if (!w.Released) {
      w.Released = true;
      w.ReleaseTick = now;
      w.LastSoftStopTick = now;
    }
    // Unsigned subtraction stays right when the tick counter wraps: released at 0xFFFFFF9C and now
    // 100 gives 200 ms.
    const uint32_t released_for = now - w.ReleaseTick;
    if (released_for >= static_cast<uint32_t>(std::max(0, w.DeadmanMs))) {
      if (Card().FINISH_STOP) Card().FINISH_STOP(kAllAxes);
      if (auto beep = State().desktop.StopBeep) beep();
      // The stop covered the other axes too, so their watches end with this one.
      ClearAllWatches();
      return;
    }
    // With a dead-man time of 1720 ms, soft stops repeat at about 400, 800, 1200 and 1600 ms
    // before the full stop.
    if (released_for >= kSoftStopEveryMs && now - w.LastSoftStopTick >= kSoftStopEveryMs) {
      SoftStop(axis);
      w.LastSoftStopTick = now;
    }
  }
}

void ClearJogWatches() { ClearAllWatches(); }

// Drops the desktop hooks as well, so a test must call SetJogDesktop again afterwards.
void ResetKeyboardJogForTest() { State() = KeyboardJogState(); }
