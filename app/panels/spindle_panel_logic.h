// The spindle panel's logic: its layout, the percent slider (0..100 % idle,
// 0..120 % while a program runs), the START/STOP switch and the wave phase.
// It writes the spindle set-points of OperatorControls; the supervisor
// tick sends the speed. Painting is the Win32 side's. GUI thread only.
#pragma once

#include <cstdint>

struct SpindlePanelLayout {
  double s = 1;                            // scale in use
  int W = 0, H = 0;                        // client size, px
  int bx = 0, by = 0, bw = 0, bh = 0;      // START/STOP button
  int L = 0, R = 0, N = 10;                // track ends and length, px
  int ty = 0, T = 3;                       // track top and thickness
  int Pmax = 100;                          // the percent at the track's right end
  int knobX = 0;                           // knob centre x of the current percent
  int handBand = 0;                        // |y - ty| below this shows the hand
  int waveBaseline = 0;
};

// 100 while RunState is idle, else 120.
int SpindlePercentMax();
SpindlePanelLayout ComputeSpindlePanelLayout(int width, int height, double uiScale);

// The speed the panel shows: the commanded speed while idle, else the program's.
uint32_t SpindleDisplayedSpeed();
// Spindle on and a displayed speed: the spindle turns.
bool SpindleTurning();

struct SpindlePanelStateRecord {
  bool SliderDragging = false;
  bool ButtonHover = false;
  double WavePhase = 0;         // rad, [0, 2 pi)
  uint16_t LastKnobX = 0;       // px, the knob x of the last slider change
};
SpindlePanelStateRecord& SpindlePanelState();

bool SpindleButtonHit(const SpindlePanelLayout& layout, int x, int y);
bool SpindleTrackColumn(const SpindlePanelLayout& layout, int x);  // x in [L, R]

// The percent (a multiple of 5) a pointer x sets.
int SpindlePercentAtX(const SpindlePanelLayout& layout, int x);
// Sets percent, override and commanded speed from x; true when the knob moved.
bool SpindleSliderSet(const SpindlePanelLayout& layout, int x);
// START/STOP: off always; on only when the machine's gate allows it (else
// the refusal and false, nothing done).
bool SpindleStartStop(const SpindlePanelLayout& layout);

// The wave and glow phase advanced by one paint at speed (rpm or mm/min).
double AdvanceWavePhase(double phase, double speed);

// The messages; each returns true when the panel repaints.
bool SpindlePanelPress(const SpindlePanelLayout& layout, int x, int y, bool* capture);
bool SpindlePanelMouseMove(const SpindlePanelLayout& layout, int x, int y, bool leftDown);
bool SpindlePanelButtonUp();  // true: the drag ended (release the capture)
bool SpindlePanelCaptureLost();
bool SpindlePanelMouseLeave();
bool SpindlePanelWantsHandCursor(const SpindlePanelLayout& layout, int x, int y);

void ResetSpindlePanelForTest();
