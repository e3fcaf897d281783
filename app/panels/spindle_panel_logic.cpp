// The spindle panel's slider and switch over OperatorControls; the spindle
// relay and run bit go straight to the card, the switching on through the
// machine's gate. GUI thread only.
#include "spindle_panel_logic.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "card_calls.h"
#include "jog_panel_logic.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "runtime_settings.h"

namespace {

constexpr double kTwoPi = 6.28318530717958647692;
constexpr uint16_t kSwitchOnPercent = 25;  // every switching on starts here

SpindlePanelStateRecord g_state;

// A negative maximum from a damaged setting counts as none.
double SpindleMaximum() { return std::max<int32_t>(0, MotionParams().SpindleMax); }

// SpindleMaximum returns a double, so the division keeps its fraction and only the final cast
// truncates. The right end of the track is the maximum itself: with a maximum of 24000 and pmax
// 120, 60 percent gives 12000 and 120 percent gives 24000.
uint32_t SpeedFor(int percent, int pmax) {
  return static_cast<uint32_t>(SpindleMaximum() / pmax * percent);
}

// Reads l.L, l.N and l.Pmax, so these must be filled in first. The result is not held to the
// track; a percent above Pmax lands right of R.
int KnobFor(const SpindlePanelLayout& l, int percent) {
  return l.L + static_cast<int>(static_cast<double>(percent) / l.Pmax * l.N);
}

}  // namespace

int SpindlePercentMax() { return RunControl().RunState == kRunIdle ? 100 : 120; }

SpindlePanelLayout ComputeSpindlePanelLayout(int width, int height, double uiScale) {
  SpindlePanelLayout l;
  const double s = SmallPanelScale(uiScale);
  l.s = s;
  l.W = width;
  l.H = height;
  l.bx = static_cast<int>(22 * s);
  l.bw = static_cast<int>(90 * s);
  // Leaves at least 8 px above and below the button in a low window.
  l.bh = std::min(static_cast<int>(62 * s), height - 16);
  l.by = (height - l.bh) / 2;
  l.L = static_cast<int>(90 * s) - static_cast<int>(-18 * s) + static_cast<int>(22 * s);
  l.R = width - static_cast<int>(15 * s);
  // The floor of 10 keeps the divisions by N valid when the window is too narrow for a track.
  l.N = std::max(10, l.R - l.L);
  l.ty = static_cast<int>(82 * s);
  l.T = std::max(3, static_cast<int>(5 * s));
  l.Pmax = SpindlePercentMax();
  // The stored percent can exceed Pmax once the run state returns to idle. With L 130 and N 300,
  // 120 percent of a 100 percent track would put the knob at 490; the clamp holds it at R, 430.
  l.knobX = std::min(l.R, std::max(l.L, KnobFor(l, OperatorControls().SpindlePercent)));
  l.handBand = static_cast<int>(20 * s);
  l.waveBaseline = height - static_cast<int>(22 * s);
  return l;
}

uint32_t SpindleDisplayedSpeed() {
  return RunControl().RunState == kRunIdle ? OperatorControls().SpindleSpeed : MachineStatus().GcodeSpindleSpeed;
}

bool SpindleTurning() { return OperatorControls().SpindleOn && SpindleDisplayedSpeed() != 0; }

SpindlePanelStateRecord& SpindlePanelState() { return g_state; }

bool SpindleButtonHit(const SpindlePanelLayout& l, int x, int y) {
  return x >= l.bx && x <= l.bx + l.bw && y >= l.by && y <= l.by + l.bh;
}

bool SpindleTrackColumn(const SpindlePanelLayout& l, int x) { return x >= l.L && x <= l.R; }

int SpindlePercentAtX(const SpindlePanelLayout& l, int x) {
  x = std::min(l.R, std::max(l.L, x));
  // When the window is so narrow that R lies left of L, the difference is negative and the clamp
  // yields 0.
  const double t = std::min(1.0, std::max(0.0, static_cast<double>(x - l.L) / l.N));
  // Rounds to the nearest step of 5: 110 px along a 300 px track with Pmax 120 is 44 percent, 8.8
  // steps, so 45.
  return static_cast<int>(t * l.Pmax / 5 + 0.5) * 5;
}

bool SpindleSliderSet(const SpindlePanelLayout& l, int x) {
  const int percent = SpindlePercentAtX(l, x);
  OperatorControlsRecord& oc = OperatorControls();
  oc.SpindlePercent = static_cast<uint16_t>(percent);
  oc.SpindleOverride = static_cast<uint16_t>(percent);
  oc.SpindleSpeed = SpeedFor(percent, l.Pmax);
  const uint16_t knob = static_cast<uint16_t>(KnobFor(l, percent));
  // The set-points above are written on every call; this only decides whether a repaint is
  // worthwhile.
  const bool moved = knob != g_state.LastKnobX;
  g_state.LastKnobX = knob;
  return moved;
}

bool SpindleStartStop(const SpindlePanelLayout& l) {
  OperatorControlsRecord& oc = OperatorControls();
  // Off always works, whatever the card reports; on asks the machine's gate.
  if (!oc.SpindleOn && !AllowOrRefuse(MachineAction::SpindleOn)) return false;
  // Ends a drag in progress, so that later mouse moves cannot overwrite the set-points written
  // below.
  g_state.SliderDragging = false;
  oc.SpindleOn = !oc.SpindleOn;
  if (oc.SpindleOn) {
    oc.SpindlePercent = kSwitchOnPercent;
    oc.SpindleOverride = kSwitchOnPercent;
    oc.SpindleSpeed = SpeedFor(kSwitchOnPercent, l.Pmax);
    g_state.LastKnobX = static_cast<uint16_t>(KnobFor(l, kSwitchOnPercent));
    // The relay goes on before the run bit below; each card call is skipped when its pointer is
    // null.
    if (Card().OUT_CHANGE) Card().OUT_CHANGE(0, 1);
  } else {
    // The relay stays on until the card reports the spindle stopped; the supervisor releases it.
    oc.SpindleSpeed = 0;
  }
  if (Card().SPINDLE_RUN) Card().SPINDLE_RUN(oc.SpindleOn ? 1 : 0);
  return true;
}

double AdvanceWavePhase(double phase, double speed) {
  // The step counts per paint, not per time: a speed of 10000 adds 1.5 rad. fmod keeps the sign of
  // its first operand, hence the correction for a negative result.
  double p = std::fmod(phase + speed / 1000.0 * 0.15, kTwoPi);
  if (p < 0) p += kTwoPi;
  return p;
}

bool SpindlePanelPress(const SpindlePanelLayout& l, int x, int y, bool* capture) {
  *capture = false;
  if (SpindleButtonHit(l, x, y)) return SpindleStartStop(l);
  if (SpindleTrackColumn(l, x)) {
    g_state.SliderDragging = true;
    *capture = true;
    // The result is ignored because starting a drag also enlarges the knob, which needs a repaint
    // even if the knob stays put.
    SpindleSliderSet(l, x);
    return true;
  }
  return false;
}

bool SpindlePanelMouseMove(const SpindlePanelLayout& l, int x, int y, bool leftDown) {
  bool repaint = false;
  if (leftDown && g_state.SliderDragging) repaint = SpindleSliderSet(l, x);
  // During a drag the pointer counts as held to the track, so dragging left across the button does
  // not light it up.
  const int hx = g_state.SliderDragging ? std::min(l.R, std::max(l.L, x)) : x;
  const bool hover = SpindleButtonHit(l, hx, y);
  if (hover != g_state.ButtonHover) {
    g_state.ButtonHover = hover;
    repaint = true;
  }
  return repaint;
}

// Clears the flag before returning, so whichever of button-up and capture loss comes second finds
// no drag and returns false.
bool SpindlePanelButtonUp() {
  if (!g_state.SliderDragging) return false;
  g_state.SliderDragging = false;
  return true;
}

bool SpindlePanelCaptureLost() { return SpindlePanelButtonUp(); }

bool SpindlePanelMouseLeave() {
  if (!g_state.ButtonHover) return false;
  g_state.ButtonHover = false;
  return true;
}

bool SpindlePanelWantsHandCursor(const SpindlePanelLayout& l, int x, int y) {
  return SpindleButtonHit(l, x, y) ||
         (SpindleTrackColumn(l, x) && std::abs(y - l.ty) < l.handBand) || g_state.SliderDragging;
}

void ResetSpindlePanelForTest() { g_state = SpindlePanelStateRecord(); }
