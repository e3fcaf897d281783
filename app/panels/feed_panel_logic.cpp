// The feed override slider over OperatorControls and what the panel derives
// from the measured feed. GUI thread only.
#include "feed_panel_logic.h"

#include <algorithm>
#include <cstdlib>

#include "jog_panel_logic.h"
#include "machine_state.h"
#include "runtime_settings.h"

namespace {

FeedPanelStateRecord g_state;

// A negative measured feed (a misbehaving card) counts as standing.
uint32_t MeasuredFeed() { return static_cast<uint32_t>(std::max<int32_t>(0, MachineStatus().MeasuredFeed)); }

}  // namespace

FeedPanelLayout ComputeFeedPanelLayout(int width, int height, double uiScale) {
  FeedPanelLayout l;
  const double s = SmallPanelScale(uiScale);
  l.s = s;
  l.W = width;
  l.H = height;
  l.L = static_cast<int>(18 * s);
  l.R = width - static_cast<int>(20 * s);
  l.N = std::max(10, l.R - l.L);
  l.ty = static_cast<int>(72 * s);
  l.T = std::max(4, static_cast<int>(6 * s));
  const int knob = l.L + static_cast<int>(OperatorControls().FeedOverride / 200.0 * l.N);
  l.knobX = std::min(l.R, std::max(l.L, knob));
  l.handBand = static_cast<int>(20 * s);
  l.waveBaseline = height - static_cast<int>(22 * s);
  return l;
}

uint16_t FeedEffectiveMax() {
  const double v = OperatorControls().FeedOverride / 100.0 * MotionParams().G0Velocity;
  return static_cast<uint16_t>(std::min(65535.0, v));
}

int FeedOverrideAtX(const FeedPanelLayout& l, int x) {
  x = std::min(l.R, std::max(l.L, x));
  const double t = std::min(1.0, std::max(0.05, static_cast<double>(x - l.L) / l.N));
  return std::max(10, static_cast<int>(t * 200 / 5 + 0.5) * 5);
}

void FeedSliderSet(const FeedPanelLayout& l, int x) {
  OperatorControls().FeedOverride = static_cast<uint8_t>(FeedOverrideAtX(l, x));
}

int FeedMeasuredBarEnd(const FeedPanelLayout& l) {
  const uint32_t emax = FeedEffectiveMax();
  if (MachineStatus().ExecutedLineCount <= 0 || emax == 0) return l.L;
  const uint32_t n = static_cast<uint32_t>(l.N);
  const uint64_t share = static_cast<uint64_t>(n) * MeasuredFeed() / emax;
  const int m = l.L + static_cast<int>(std::min<uint64_t>(n, share));
  return std::min(m, l.knobX);
}

FeedWaveShape FeedWave(double s) {
  FeedWaveShape w;
  const uint32_t emax = FeedEffectiveMax();
  const uint32_t f = MeasuredFeed();
  const double share = emax == 0 ? 0.0 : std::min(1.0, static_cast<double>(f) / emax);
  w.amplitude = f > 0 ? 15 * s * (1 + 0.25 * share) : 0.0;
  w.k = 0.015 + 0.055 * share;
  return w;
}

FeedPanelStateRecord& FeedPanelState() { return g_state; }

bool FeedPanelPress(const FeedPanelLayout& l, int x, bool* capture) {
  *capture = false;
  if (x < l.L || x > l.R) return false;
  FeedSliderSet(l, x);
  g_state.SliderDragging = true;
  *capture = true;
  return true;
}

bool FeedPanelMouseMove(const FeedPanelLayout& l, int x, bool leftDown) {
  // Only a drag that began on the slider moves it: a press beside the track
  // (the button handling holds the capture from any press) and a drag onto
  // it must not change the machine's feed.
  if (!leftDown || !g_state.SliderDragging) return false;
  FeedSliderSet(l, x);
  return true;
}

bool FeedPanelButtonUp() {
  if (!g_state.SliderDragging) return false;
  g_state.SliderDragging = false;
  return true;
}

bool FeedPanelCaptureLost() { return FeedPanelButtonUp(); }

bool FeedPanelWantsHandCursor(const FeedPanelLayout& l, int x, int y) {
  return (x >= l.L && x <= l.R && std::abs(y - l.ty) < l.handBand) || g_state.SliderDragging;
}

void ResetFeedPanelForTest() { g_state = FeedPanelStateRecord(); }
