// The jog panel's keys: layout, hit test, the speed dial and the card
// commands of every press and release. Every motion key asks the machine's
// gate first (machine_safety.h); the card is reached only through Card();
// targets go through the soft limits first. GUI thread only.
#include "jog_panel_logic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>

#include "card_calls.h"
#include "keyboard_jog.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "pendant.h"
#include "runtime_settings.h"
#include "table_geometry.h"
#include "ui_texts.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Sent only after the soft limits have cut it down, so a held key that is never released still
// ends at the limit.
constexpr float kContinuousTarget = 100000.0f;  // mm: "until released"

// Indexed by the step mode. Entry 0 belongs to the continuous mode and is never used as a
// distance.
constexpr double kStepMm[4] = {0, 0.01, 0.1, 1.0};

// Holds the hovered key, the held key with the axes its press set moving, and the dial drag. The
// held key and its axes belong together: a release stops only what the record names.
JogPanelStateRecord g_state;

bool InRectInclusive(const JogRectF& r, double x, double y) {
  return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h;
}
bool InRectHalfOpen(const JogRectF& r, double x, double y) {
  return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// 1 upper, 2 right, 3 lower, 4 left quarter of an angle.
int QuarterOf(double a) {
  // Screen y points down, so angles grow clockwise from the right and 270 is straight up. Each
  // quarter includes its lower bound: 225 is upper, 315 is already right. The right quarter runs
  // through 0 and therefore needs the "or".
  if (a >= 225 && a < 315) return 1;
  if (a >= 315 || a < 45) return 2;
  if (a >= 45 && a < 135) return 3;
  return 4;
}

double Wrap360(double a) {
  // fmod keeps the sign of its argument, so -120 stays -120 and needs the added turn to become
  // 240.
  a = std::fmod(a, 360.0);
  return a < 0 ? a + 360.0 : a;
}

// Any other value counts as continuous. The check also guards the table lookups with mode and mode
// - 1.
bool StepMode(uint8_t mode) { return mode >= 1 && mode <= 3; }

// False means there is no permitted target; the callers then beep and send no move.
bool ClampLive(int axis, double* target) { return ClampToSoftLimitsNow(axis, target); }

void HandWheel(bool on) {
  // A card function that is not loaded is skipped silently, here and in the other calls, while the
  // panel's own mode still changes.
  if (Card().HAND_WEEL) Card().HAND_WEEL(on ? 1 : 0);
}
void AbsoluteMode() {
  if (Card().ABSOLITE_REALTIVE_MODE) Card().ABSOLITE_REALTIVE_MODE(0);
}

// Single-axis keys: axis, direction, and the speed divisors of continuous
// and step modes. Z- runs slower so the tool approaches the work gently.
struct AxisKey {
  int axis;
  int direction;
  int continuousDivisor;
  int stepDivisors[3];  // modes 1, 2, 3
};
// On false *out is left untouched. With V = 1000, Z- runs at 500 continuously and at 125 in mode
// 1, where Z+ runs at 1000 and 200.
bool AxisKeyOf(int key, AxisKey* out) {
  switch (key) {
    case kJogXPlus: *out = {0, +1, 1, {5, 4, 2}}; return true;
    case kJogXMinus: *out = {0, -1, 1, {5, 4, 2}}; return true;
    case kJogYPlus: *out = {1, +1, 1, {5, 4, 2}}; return true;
    case kJogYMinus: *out = {1, -1, 1, {5, 4, 2}}; return true;
    case kJogZPlus: *out = {2, +1, 1, {5, 4, 2}}; return true;
    case kJogZMinus: *out = {2, -1, 2, {8, 6, 4}}; return true;
    default: return false;
  }
}

// Continuous mode sends one far target and relies on the release or the watchdog to stop it; a
// step mode sends a target that ends by itself.
void AxisJog(int key, const JogDynamics& dyn) {
  AxisKey k;
  if (!AxisKeyOf(key, &k) || RunControl().RunState != kRunIdle) return;
  const uint8_t mode = OperatorControls().JogStepMode;
  if (!StepMode(mode)) {
    const uint16_t speed = AllowedJogSpeed(static_cast<uint16_t>(dyn.V / k.continuousDivisor));
    double target = k.direction * static_cast<double>(kContinuousTarget);
    if (!ClampLive(k.axis, &target)) {
      BeepRefused();
    } else if (Card().MOVE_POS) {
      Card().MOVE_POS(static_cast<uint8_t>(k.axis), dyn.A, speed, dyn.D, static_cast<float>(target));
    }
    // Armed also on a refusal: the watchdog then only finds the axis standing.
    SetJogDeadmanTimeout(k.axis, kJogScreenKey, speed, dyn.D);
    return;
  }
  const uint16_t speed = AllowedJogSpeed(static_cast<uint16_t>(dyn.V / k.stepDivisors[mode - 1]));
  // The step counts from the live position at the press, not from the previous step's target. In
  // mode 2, Z+ at 5.0 asks for 5.1.
  double target = LivePositions().Work[k.axis] + k.direction * kStepMm[mode];
  if (!ClampLive(k.axis, &target)) {
    BeepRefused();
    return;
  }
  // No watchdog is armed here, because a step has a fixed end and runs on after the key is
  // released.
  if (Card().MOVE_POS) Card().MOVE_POS(static_cast<uint8_t>(k.axis), dyn.A, speed, dyn.D, static_cast<float>(target));
}

// The X and Y signs of a diagonal key (machine axes).
void DiagonalSigns(int key, int* dx, int* dy) {
  switch (key) {
    case kJogXPlusYPlus: *dx = +1; *dy = +1; break;
    case kJogXPlusYMinus: *dx = +1; *dy = -1; break;
    case kJogXMinusYMinus: *dx = -1; *dy = -1; break;
    default: *dx = -1; *dy = +1; break;
  }
}

// Diagonal moves need the card's two-axis interpolated move of 1.1.4.
bool DiagonalFirmwareGate(JogPanelReaction* out) {
  uint8_t firmware[3] = {};
  uint8_t boot[3] = {};
  // Stays -1 when the card offers no version call; that counts as unreadable and refuses the
  // diagonal.
  int state = -1;
  if (Card().GET_CARD_VERSION) {
    state = Card().GET_CARD_VERSION(firmware, boot);
    // One byte per part makes versions comparable as numbers: 1.1.4 becomes 0x010104, and 1.2.0
    // with 0x010200 ranks above it.
    const uint32_t v = firmware[0] * 65536u + firmware[1] * 256u + firmware[2];
    if (state == 1 && v >= 0x010104u) return true;
  }
  wchar_t version[32];
  if (state == 1) {
    std::swprintf(version, 32, L"%u.%u.%u", unsigned{firmware[0]}, unsigned{firmware[1]}, unsigned{firmware[2]});
  } else {
    std::swprintf(version, 32, L"%ls", UiPick(L"eski / okunamad\u0131", L"old / unknown"));
  }
  out->warn = true;
  JogDiagonalFirmwareWarning(version, &out->warningCaption, &out->warningText);
  return false;
}

// The gate for motion keys has been asked by JogPanelPress before this runs; only the handwheel
// key asks its own here.
void KeyAction(int key, const JogDynamics& dyn) {
  OperatorControlsRecord& oc = OperatorControls();
  RunControlRecord& rc = RunControl();
  switch (key) {
    case kJogHome:
      // Only requests the sequence; no card command is sent from here.
      rc.HomeAllSequence = 1;
      return;
    case kJogGoToOrigin:
      // In handwheel mode the first press only leaves that mode; it takes a second one to travel
      // to the origin.
      if (oc.HandwheelMode) {
        oc.HandwheelMode = false;
        HandWheel(false);
      } else {
        rc.GoToOriginStep = 1;
      }
      return;
    case kJogSelectMove:
    case kJogSelect1mm:
    case kJogSelect001mm:
    case kJogSelect01mm:
      // The mode numbers must match the rows of kStepMm: 1 is 0.01 mm, 2 is 0.1 mm, 3 is 1 mm.
      oc.JogStepMode = key == kJogSelectMove ? 0 : key == kJogSelect1mm ? 3 : key == kJogSelect001mm ? 1 : 2;
      oc.HandwheelMode = false;
      HandWheel(false);
      AbsoluteMode();
      return;
    case kJogSelectHandwheel:
      // Asked before anything changes, so a refusal leaves the selected mode as it was.
      if (!AllowOrRefuse(MachineAction::Handwheel)) return;
      oc.HandwheelMode = true;
      // A connected pendant drives the axes itself; the card's own wheel input stays off.
      HandWheel(!PendantConnected());
      AbsoluteMode();
      return;
    case kJogXPlusYPlus:
    case kJogXPlusYMinus:
    case kJogXMinusYMinus:
    case kJogXMinusYPlus: {
      int dx = 0, dy = 0;
      DiagonalSigns(key, &dx, &dy);
      JogDiagonalMove(dx, dy, dyn);
      return;
    }
    default:
      AxisJog(key, dyn);
      return;
  }
}

}  // namespace

bool IsJogKey(int key) { return (key >= 1 && key <= 4) || key == 7 || key == 8 || (key >= 16 && key <= 19); }
// Keys 5 and 9 come on top of the jog keys: they pass the gate as motion, but are not recorded as
// held, so letting go of them stops nothing.
bool IsMotionKey(int key) { return (key >= 1 && key <= 5) || key == 7 || key == 8 || key == 9 || (key >= 16 && key <= 19); }

// A scale of 0.1 or less, such as one not yet set, counts as 1 so the panel does not shrink to
// nothing.
double SmallPanelScale(double uiScale) { return uiScale > 0.1 ? uiScale : 1.0; }

// The jog disc takes 58 % and the step selector 42 % of what a 55 px strip for the Z keys leaves.
// At 455 x 300 and scale 1: L = 232, Rw = 168, R = 104, Ro = 82, Rs = 74, and the home key spans y
// 200 to 240.
JogPanelLayout ComputeJogPanelLayout(int width, int height, double uiScale) {
  JogPanelLayout l;
  const float s = static_cast<float>(SmallPanelScale(uiScale));
  l.s = s;
  l.W = static_cast<float>(width);
  l.H = static_cast<float>(height);
  l.L = (l.W - 55 * s) * 0.58f;
  l.Rw = (l.W - 55 * s) * 0.42f;
  l.cx = l.L / 2;
  l.cy = l.H / 2 + 8 * s;
  l.R = std::min(l.L, l.H - 35 * s) / 2 - 12 * s;
  l.Ro = l.R - 22 * s;
  l.Rc = 0.38f * l.Ro;
  l.zx = l.L + 27.5f * s;
  l.zPlus = {l.zx - 25 * s, l.cy - 0.48f * l.R - 25 * s, 50 * s, 50 * s};
  l.zMinus = {l.zx - 25 * s, l.cy + 0.48f * l.R - 25 * s, 50 * s, 50 * s};
  l.Rs = std::min(l.Rw / 2 - 10 * s, (l.H - 100 * s) / 2);
  l.sx = l.L + 55 * s + l.Rw / 2;
  l.sy = l.Rs + 36 * s;
  l.home = {l.sx - 100 * s, l.sy + l.Rs + 16 * s, 200 * s, 40 * s};
  for (int key = kJogXPlusYPlus; key <= kJogXMinusYPlus; ++key) {
    int dx = 0, dy = 0;
    JogDiagonalScreenDirection(key, &dx, &dy);
    float x = l.cx + 0.95f * l.R * dx;
    float y = l.cy + 0.95f * l.R * dy;
    // The clamp keeps the 44 px keys inside the disc's column. In the 455 x 300 example the
    // right-hand centre moves from 214.8 to 206 and the left-hand one from 17.2 to 36.
    x = std::min(std::max(x, 36 * s), l.L - 26 * s);
    y = std::min(std::max(y, 26 * s), l.H - 26 * s);
    l.diagonal[key - kJogXPlusYPlus] = {x - 22 * s, y - 22 * s, 44 * s, 44 * s};
  }
  return l;
}

// The y sign is the reverse of DiagonalSigns: machine Y+ is drawn upwards, where screen y falls.
void JogDiagonalScreenDirection(int key, int* dx, int* dy) {
  switch (key) {
    case kJogXPlusYPlus: *dx = +1; *dy = -1; break;
    case kJogXPlusYMinus: *dx = +1; *dy = +1; break;
    case kJogXMinusYMinus: *dx = -1; *dy = +1; break;
    default: *dx = -1; *dy = -1; break;
  }
}

double JogPointAngle(double x, double y, double cx, double cy) {
  double a = std::atan2(y - cy, x - cx) * 180.0 / kPi;
  if (a < 0) a += 360.0;
  // A tiny negative angle plus 360 can round to exactly 360; it becomes 0 so the result stays
  // below 360.
  return a >= 360.0 ? 0.0 : a;
}

// The order decides overlaps: the corners of the diagonal keys reach into the dial's ring and win
// because they are tested first.
int JogPanelHitTest(const JogPanelLayout& l, int xi, int yi) {
  const double x = xi, y = yi;
  if (InRectInclusive(l.home, x, y)) return kJogHome;
  if (InRectInclusive(l.zPlus, x, y)) return kJogZPlus;
  if (InRectInclusive(l.zMinus, x, y)) return kJogZMinus;
  for (int key : {kJogXMinusYPlus, kJogXPlusYPlus, kJogXPlusYMinus, kJogXMinusYMinus})
    if (InRectHalfOpen(l.diagonal[key - kJogXPlusYPlus], x, y)) return key;
  const double d = std::hypot(x - l.cx, y - l.cy);
  const double a = JogPointAngle(x, y, l.cx, l.cy);
  // The arc starts at 150 degrees, lower left, and runs 240 degrees clockwise over the top to 30
  // degrees, lower right. The gap at the bottom does not count as the dial.
  if (d >= l.R - 17 * l.s && d <= l.R + 23 * l.s && Wrap360(a - 150) <= 240) return kJogSpeedDial;
  if (d <= l.Rc) return kJogGoToOrigin;
  if (d <= l.Ro) return QuarterOf(a);  // 1..4 are the quarters in the same order
  const double d2 = std::hypot(x - l.sx, y - l.sy);
  if (d2 <= 0.32 * l.Rs) return kJogSelect01mm;
  // The upper quarter gives kJogSelectMove itself and the others the next three ids clockwise, so
  // these four ids must stay consecutive and in that order.
  if (d2 <= l.Rs) return kJogSelectMove - 1 + QuarterOf(JogPointAngle(x, y, l.sx, l.sy));
  return kJogKeyNone;
}

int JogDialPercentAt(const JogPanelLayout& l, int x, int y) {
  // Measured from the start of the arc: straight up is 270 - 150 = 120, half of 240, which gives
  // 50 %.
  const double a = Wrap360(JogPointAngle(x, y, l.cx, l.cy) - 150);
  int p;
  if (a <= 240) {
    p = std::min(100, std::max(10, static_cast<int>(a / 240 * 100)));
  } else {
    p = a > 300 ? 10 : 100;  // the half of the gap next to the arc's start gives the minimum
  }
  // Values within 3 of a mark snap to it: 47 to 53 give 50, and 97 already gives 100.
  for (int snap : {25, 50, 75, 100}) {
    if (p >= snap - 3 && p <= snap + 3) {
      p = snap;
      break;
    }
  }
  return p;
}

bool JogSpeedDialDrag(const JogPanelLayout& l, int x, int y) {
  // Nothing is sent to the card: the percentage takes effect at the next press, which reads the
  // dynamics anew.
  OperatorControls().JogPercent = static_cast<uint8_t>(JogDialPercentAt(l, x, y));
  return true;
}

JogPanelStateRecord& JogPanelState() { return g_state; }

JogDynamics CurrentJogDynamics() {
  const CardMotionParams& m = MotionParams();
  // Velocity and both ramps scale by the same percentage and lose their fraction: 2001 at 25 %
  // gives 500.
  const uint32_t p = OperatorControls().JogPercent;
  JogDynamics d;
  d.V = static_cast<uint16_t>(m.JogVelocity * p / 100u);
  d.A = static_cast<uint16_t>(m.JogAcceleration * p / 100u);
  d.D = static_cast<uint16_t>(m.JogDeceleration * p / 100u);
  return d;
}

// What the machine's gate calls a motion key's action. GOTO ORIGIN in
// handwheel mode only switches the handwheel off: nothing moves.
static MachineAction MotionKeyAction(int key) {
  if (key == kJogHome) return MachineAction::HomeAll;
  if (key == kJogGoToOrigin) return MachineAction::GoToOrigin;
  return MachineAction::Jog;
}

JogPanelReaction JogPanelPress(const JogPanelLayout& l, int x, int y) {
  JogPanelReaction out;
  const int key = JogPanelHitTest(l, x, y);
  // The dial comes before the gate, so the jog speed can be set even while motion is refused.
  if (key == kJogSpeedDial) {
    g_state.DialDragging = true;
    out.capture = true;
    out.invalidate = JogSpeedDialDrag(l, x, y);
    return out;
  }
  const JogDynamics dyn = CurrentJogDynamics();
  const bool handwheel_off_only = key == kJogGoToOrigin && OperatorControls().HandwheelMode;
  // A refused key is not recorded as pressed: its release must send no stop
  // into a run it was refused for.
  if (IsMotionKey(key) && !handwheel_off_only && !AllowOrRefuse(MotionKeyAction(key))) return out;
  // Tested before the pause is cleared, so a diagonal the firmware cannot do changes nothing and
  // only returns the warning.
  if (key >= kJogXPlusYPlus && key <= kJogXMinusYPlus && !DiagonalFirmwareGate(&out)) return out;
  if (IsJogKey(key) || key == kJogHome) {
    // Only an idle machine gets here (a paused run is busy): this clears a
    // pause the stop path left, which would hold the move.
    RunControl().Paused = false;
    if (Card().PAUSE_MAC) Card().PAUSE_MAC(0);
  }
  // A press on no key ends up in AxisJog, which finds no axis for it and returns.
  KeyAction(key, dyn);
  if (IsJogKey(key)) {
    g_state.PressedKey = key;
    // The axes are fixed at the press, because the step mode may change before the release.
    g_state.PressedContinuousAxes = JogPressContinuousAxes(OperatorControls().JogStepMode, JogKeyAxes(key));
    out.capture = true;
  }
  out.invalidate = true;
  return out;
}

uint8_t JogKeyAxes(int key) {
  switch (key) {
    case kJogYPlus:
    case kJogYMinus: return JogAxisBit(1);
    case kJogXPlus:
    case kJogXMinus: return JogAxisBit(0);
    case kJogZPlus:
    case kJogZMinus: return JogAxisBit(2);
    case kJogXPlusYPlus:
    case kJogXPlusYMinus:
    case kJogXMinusYMinus:
    case kJogXMinusYPlus: return static_cast<uint8_t>(JogAxisBit(0) | JogAxisBit(1));
    // Keys without an axis give an empty mask, so releasing them stops nothing.
    default: return 0;
  }
}

void JogKeyRelease(int key) {
  // What the press set moving, not what the step mode says now: a step runs to its end.
  const uint8_t axes = key == g_state.PressedKey ? g_state.PressedContinuousAxes : 0;
  StopReleasedJog(static_cast<uint8_t>(axes & JogKeyAxes(key)));
  // Cleared so that a second release of the same key stops nothing more.
  if (key == g_state.PressedKey) g_state.PressedContinuousAxes = 0;
}

void JogDiagonalMove(int dx, int dy, const JogDynamics& dyn) {
  if (RunControl().RunState != kRunIdle || !Card().MOVE_POS_XY_INP) return;
  const uint8_t mode = OperatorControls().JogStepMode;
  double d = kContinuousTarget;
  uint16_t speed = AllowedJogSpeed(dyn.V);
  if (StepMode(mode)) {
    static const int divisors[3] = {5, 4, 2};
    d = kStepMm[mode];
    speed = AllowedJogSpeed(static_cast<uint16_t>(dyn.V / divisors[mode - 1]));
  }
  const double x = LivePositions().Work[0];
  const double y = LivePositions().Work[1];
  double tx = x + dx * d;
  double ty = y + dy * d;
  // One refused axis refuses the whole move; it does not turn into a straight one.
  if (!ClampLive(0, &tx) || !ClampLive(1, &ty)) {
    BeepRefused();
    return;
  }
  // Both axes travel what the nearer limit leaves, so the move stays at 45 degrees.
  const double e = std::min(std::fabs(tx - x), std::fabs(ty - y));
  // With one axis already at its limit nothing is left to travel, so the key is refused instead of
  // sliding along the other axis.
  if (e < 0.001) {
    BeepRefused();
    return;
  }
  const int result = Card().MOVE_POS_XY_INP(dyn.A, speed, dyn.D, static_cast<float>(x + dx * e),
                                            static_cast<float>(y + dy * e));
  if (result != 0) {
    BeepRefused();
    return;
  }
  // Reached only after the card has accepted the move. Each axis has a watchdog of its own, so
  // both are armed.
  if (!StepMode(mode)) {
    SetJogDeadmanTimeout(0, kJogScreenKey, speed, dyn.D);
    SetJogDeadmanTimeout(1, kJogScreenKey, speed, dyn.D);
  }
}

bool JogPanelMouseMove(const JogPanelLayout& l, int x, int y, bool* overKey) {
  // During a dial drag the hover is left alone, so crossing a key neither highlights nor releases
  // it.
  if (g_state.DialDragging) {
    if (overKey) *overKey = true;
    return JogSpeedDialDrag(l, x, y);
  }
  const int old = g_state.HoverKey;
  const int hover = JogPanelHitTest(l, x, y);
  // Sliding off a held key ends its jog.
  if (old > 0 && old != hover && old == g_state.PressedKey) {
    JogKeyRelease(old);
    // Forgetting the key means that sliding back onto it does not restart the jog; that takes a
    // new press.
    g_state.PressedKey = kJogKeyNone;
  }
  g_state.HoverKey = hover;
  if (overKey) *overKey = hover > 0;
  return hover != old;
}

bool JogPanelButtonUp() {
  if (g_state.PressedKey > 0) JogKeyRelease(g_state.PressedKey);
  g_state.PressedKey = kJogKeyNone;
  g_state.DialDragging = false;
  return true;
}

// Without the capture the button-up may never arrive, so its loss counts as letting go; otherwise
// a continuous jog would run on. After a normal release the key is already cleared and nothing is
// stopped twice.
bool JogPanelCaptureLost() { return JogPanelButtonUp(); }

bool JogPanelMouseLeave() {
  if (g_state.HoverKey > 0) {
    // Only a key that is both hovered and held is released here.
    if (g_state.HoverKey == g_state.PressedKey) {
      JogKeyRelease(g_state.PressedKey);
      g_state.PressedKey = kJogKeyNone;
    }
    g_state.HoverKey = kJogKeyNone;
  }
  return true;
}

bool JogPanelWheel(int delta) {
  uint8_t& p = OperatorControls().JogPercent;
  // Only the sign of the wheel counts, not its size. From 12 a step down stops at 10, and at
  // either end the function reports no repaint.
  const int next = std::min(100, std::max(10, p + (delta > 0 ? 5 : -5)));
  if (next == p) return false;
  p = static_cast<uint8_t>(next);
  return true;
}

bool JogPanelWantsHandCursor() { return g_state.HoverKey > 0 || g_state.DialDragging; }

void JogDiagonalFirmwareWarning(const wchar_t* versionText, std::wstring* caption, std::wstring* text) {
  *caption = UiPick(L"UYARI.!", L"WARNING!");
  // Both language versions need exactly one %ls, because the version text is the only argument
  // passed to the format.
  const wchar_t* format =
      UiPick(L"\u00c7apraz jog i\u00e7in kart firmware 1.1.4 veya \u00fcst\u00fc gerekir (kart: %ls).\n"
             L"Ayarlar > Firmware sekmesinden kart\u0131 g\u00fcncelleyin.",
             L"Diagonal jog needs card firmware 1.1.4 or newer (card: %ls).\n"
             L"Update the card from Settings > Firmware.");
  wchar_t buffer[512];
  std::swprintf(buffer, 512, format, versionText);
  *text = buffer;
}

void ResetJogPanelForTest() { g_state = JogPanelStateRecord(); }
