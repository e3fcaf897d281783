// The feed panel's logic: its layout, the override slider (10..200 % in
// steps of 5), the effective maximum feed, the measured-feed bar and the
// wave's shape. It writes only the feed override; the supervisor tick sends
// it. Painting is the Win32 side's. GUI thread only.
#pragma once

#include <cstdint>

struct FeedPanelLayout {
  double s = 1;
  int W = 0, H = 0;
  int L = 0, R = 0, N = 10;  // track ends and length, px
  int ty = 0, T = 4;         // track top and thickness
  int knobX = 0;             // knob centre x of the current override
  int handBand = 0;
  int waveBaseline = 0;
};
FeedPanelLayout ComputeFeedPanelLayout(int width, int height, double uiScale);

// min(65535, override / 100 x G0 velocity), mm/min.
uint16_t FeedEffectiveMax();

// The override a pointer x sets.
int FeedOverrideAtX(const FeedPanelLayout& layout, int x);
void FeedSliderSet(const FeedPanelLayout& layout, int x);

// The right end of the measured-feed bar, or layout.L when none is drawn.
int FeedMeasuredBarEnd(const FeedPanelLayout& layout);

// The wave: amplitude (px) and wave number (rad per px) for the measured feed.
struct FeedWaveShape {
  double amplitude = 0;
  double k = 0.015;
};
FeedWaveShape FeedWave(double s);

struct FeedPanelStateRecord {
  bool SliderDragging = false;
  double WavePhase = 0;  // rad, [0, 2 pi)
};
FeedPanelStateRecord& FeedPanelState();

// The messages; each returns true when the panel repaints.
bool FeedPanelPress(const FeedPanelLayout& layout, int x, bool* capture);
// A move with the left button down sets the override only during a drag
// that began with a press on the track.
bool FeedPanelMouseMove(const FeedPanelLayout& layout, int x, bool leftDown);
bool FeedPanelButtonUp();
bool FeedPanelCaptureLost();
bool FeedPanelWantsHandCursor(const FeedPanelLayout& layout, int x, int y);

void ResetFeedPanelForTest();
