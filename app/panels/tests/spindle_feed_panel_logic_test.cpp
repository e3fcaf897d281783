/*
 * Checks the spindle and feed panels by feeding pointer positions into their press, move and
 * release functions and reading back the operator controls and the recorded card calls. A layout
 * is computed for a given panel size and maps x to a percentage; it also holds the knob position
 * of that moment, so it is computed again after the value has changed where the knob matters.
 * Drags keep their state between calls, and a move counts only after a press on the track. Spindle
 * starts pass a gate on the machine state, while stops do not.
 */
#include "feed_panel_logic.h"
#include "spindle_panel_logic.h"

#include <gtest/gtest.h>

#include <cmath>

#include "small_panels_card.h"

namespace {

using namespace small_panels_card;

class SpindlePanel : public SmallPanelsTest {
 protected:
  // Computes a new layout each time, so the knob and the scale's upper end reflect the current
  // controls.
  static SpindlePanelLayout Layout() { return ComputeSpindlePanelLayout(350, 157, 1.0); }
};

TEST_F(SpindlePanel, LayoutAtTheReferenceSize) {
  const SpindlePanelLayout l = Layout();
  EXPECT_EQ(l.L, 130);
  EXPECT_EQ(l.R, 335);
  // The track length is R - L = 335 - 130 = 205, which the pixel positions in the tests below
  // build on.
  EXPECT_EQ(l.N, 205);
  EXPECT_EQ(l.bh, 62);
  EXPECT_EQ(l.by, 47);
  EXPECT_EQ(l.Pmax, 100);
}

TEST_F(SpindlePanel, RightEndIsTheSpindleMaximumIdleAndRunning) {
  // x 400 lies beyond the right end at 335 and is limited to it.
  SpindleSliderSet(Layout(), 400);
  EXPECT_EQ(OperatorControls().SpindlePercent, 100);
  EXPECT_EQ(OperatorControls().SpindleOverride, 100);
  EXPECT_EQ(OperatorControls().SpindleSpeed, 18000u);
  RunControl().RunState = kRunRunning;
  SpindleSliderSet(Layout(), 400);
  // During a run the scale ends at 120 %. That would be 21600 of 18000, so the speed is held at
  // the maximum.
  EXPECT_EQ(OperatorControls().SpindlePercent, 120);
  EXPECT_EQ(OperatorControls().SpindleSpeed, 18000u);
}

TEST_F(SpindlePanel, PercentRoundsToTheNearestFive) {
  const SpindlePanelLayout l = Layout();
  // 5 / 205 is 2.4 %, which rounds down to 0, while 6 / 205 is 2.9 % and rounds up to 5.
  EXPECT_EQ(SpindlePercentAtX(l, l.L + 5), 0);   // t just below 0.025
  EXPECT_EQ(SpindlePercentAtX(l, l.L + 6), 5);   // just past it
  EXPECT_EQ(SpindlePercentAtX(l, l.L - 50), 0);  // limited to the track
  EXPECT_EQ(SpindlePercentAtX(l, l.L + 103), 50);
}

TEST_F(SpindlePanel, DragRepaintsOnlyWhenTheKnobMoves) {
  const SpindlePanelLayout l = Layout();
  bool capture = false;
  EXPECT_TRUE(SpindlePanelPress(l, l.L + 103, 0, &capture));  // any height on the track's column
  EXPECT_TRUE(capture);
  EXPECT_TRUE(SpindlePanelState().SliderDragging);
  // 104 / 205 is 50.7 %, which still rounds to 50, so no repaint is asked for. 150 / 205 is 73 %,
  // which becomes 75 and moves the knob.
  EXPECT_FALSE(SpindlePanelMouseMove(l, l.L + 104, 0, true));  // still 50 %
  EXPECT_TRUE(SpindlePanelMouseMove(l, l.L + 150, 0, true));
  EXPECT_TRUE(SpindlePanelButtonUp());
  EXPECT_FALSE(SpindlePanelState().SliderDragging);
  // Dragging with the spindle off changes the controls only; the card hears nothing.
  EXPECT_TRUE(Calls().empty());
}

TEST_F(SpindlePanel, StartSwitchesOnAtTwentyFivePercent) {
  const SpindlePanelLayout l = Layout();
  SpindleSliderSet(l, l.L + 164);  // 80 %
  ASSERT_TRUE(SpindleStartStop(l));
  EXPECT_TRUE(OperatorControls().SpindleOn);
  // The start overrides the slider's 80 %: a quarter of 18000 gives 4500.
  EXPECT_EQ(OperatorControls().SpindlePercent, 25);
  EXPECT_EQ(OperatorControls().SpindleOverride, 25);
  EXPECT_EQ(OperatorControls().SpindleSpeed, 4500u);
  // The order matters: output 0 is switched on before the spindle is told to run.
  EXPECT_EQ(Calls(), (std::vector<Call>{Out(0, 1), Spin(1)}));
  Calls().clear();
  ASSERT_TRUE(SpindleStartStop(l));
  EXPECT_FALSE(OperatorControls().SpindleOn);
  EXPECT_EQ(OperatorControls().SpindleSpeed, 0u);
  EXPECT_EQ(Calls(), std::vector<Call>{Spin(0)});  // the relay is released later by the supervisor
}

// Switching on asks the machine's gate; switching off always works, also
// while the card runs, has finished or has halted.
TEST_F(SpindlePanel, OnOnlyThroughTheGateOffAlways) {
  const SpindlePanelLayout l = Layout();
  struct Case {
    const char* name;
    void (*arrange)();
    bool on_allowed;
  };
  const Case cases[] = {
      {"idle", [] {}, true},
      {"card finished after a run", [] { CardRunState() = kCardFinished; }, true},
      {"card halted", [] { CardRunState() = kCardHalted; }, true},
      {"card executing", [] { CardRunState() = kCardExecuting; }, false},
      {"emergency stop", [] { AlarmFlags().EStopActive = 1; }, false},
      {"no link", [] { CardLinkState().Connected = false; }, false},
      {"homing", [] { RunControl().HomeAllSequence = 2; }, false},
  };
  for (const Case& c : cases) {
    // The state is put back before each arrange step, so a case is refused for its own reason and
    // not for one left by the case before.
    CardRunState() = kCardIdle;
    AlarmFlags() = AlarmFlagsRecord{};
    RunControl() = RunControlRecord{};
    CardLinkState().Connected = true;
    OperatorControls().SpindleOn = false;
    Calls().clear();
    Script().beeps = 0;
    c.arrange();
    bool capture = false;
    SpindlePanelPress(l, l.bx + 5, l.by + 5, &capture);
    EXPECT_EQ(OperatorControls().SpindleOn, c.on_allowed) << c.name;
    EXPECT_EQ(Script().beeps, c.on_allowed ? 0 : 1) << c.name;
    // Unlike the slider, the button does not ask for mouse capture.
    EXPECT_FALSE(capture) << c.name;
    if (!c.on_allowed) {
      EXPECT_TRUE(Calls().empty()) << c.name;
    }

    // Set directly, past the gate, so that the second press meets a running spindle in the same
    // machine state that may have refused the start.
    OperatorControls().SpindleOn = true;
    Calls().clear();
    SpindlePanelPress(l, l.bx + 5, l.by + 5, &capture);
    EXPECT_FALSE(OperatorControls().SpindleOn) << c.name << ": off always works";
    EXPECT_EQ(Calls().back().entry, "SPINDLE_RUN") << c.name;
    EXPECT_EQ(Calls().back().a0, 0) << c.name;
  }
}

TEST_F(SpindlePanel, ZeroMaximumGivesZeroSpeed) {
  // With a maximum of 0 every percentage gives speed 0, yet the start still sets the percentage to
  // 25.
  Setting(14, 0);
  const SpindlePanelLayout l = Layout();
  SpindleSliderSet(l, l.R);
  EXPECT_EQ(OperatorControls().SpindleSpeed, 0u);
  SpindleStartStop(l);
  EXPECT_EQ(OperatorControls().SpindleSpeed, 0u);
  EXPECT_EQ(OperatorControls().SpindlePercent, 25);
}

TEST_F(SpindlePanel, PercentLeftFromARunShowsAtTheRightEnd) {
  OperatorControls().SpindlePercent = 120;
  // 120 % is beyond the idle scale, which ends at 100, so the knob is held at the end of the
  // track.
  EXPECT_EQ(Layout().knobX, Layout().R);
}

TEST_F(SpindlePanel, DisplayedSpeedIsTheProgramsWhileRunning) {
  OperatorControls().SpindleSpeed = 6000;
  MachineStatus().GcodeSpindleSpeed = 9000;
  EXPECT_EQ(SpindleDisplayedSpeed(), 6000u);
  RunControl().RunState = kRunRunning;
  EXPECT_EQ(SpindleDisplayedSpeed(), 9000u);
}

TEST_F(SpindlePanel, WavePhaseAdvancesAndWraps) {
  EXPECT_NEAR(AdvanceWavePhase(0, 1000), 0.15, 1e-12);
  // 6.2 + 0.15 = 6.35 passes a full turn, so the phase continues at about 0.067.
  EXPECT_NEAR(AdvanceWavePhase(6.2, 1000), 6.35 - 2 * 3.14159265358979323846, 1e-9);
  // A clock that steps backwards must not give a negative phase.
  EXPECT_GE(AdvanceWavePhase(0, -1000), 0.0);
}

class FeedPanel : public SmallPanelsTest {};

TEST_F(FeedPanel, OverrideRunsFromTenToTwoHundred) {
  const FeedPanelLayout l = ComputeFeedPanelLayout(438, 157, 1.0);  // N = 400
  ASSERT_EQ(l.N, 400);
  EXPECT_EQ(FeedOverrideAtX(l, l.L), 10);
  EXPECT_EQ(FeedOverrideAtX(l, l.L - 30), 10);
  EXPECT_EQ(FeedOverrideAtX(l, l.R), 200);
  // The scale is 200 times t, rounded to steps of 5 and never below 10: 95 / 400 gives 47.5, which
  // becomes 50, and 94 / 400 gives 47, which becomes 45.
  EXPECT_EQ(FeedOverrideAtX(l, l.L + 95), 50);  // t = 0.2375
  EXPECT_EQ(FeedOverrideAtX(l, l.L + 94), 45);
}

TEST_F(FeedPanel, EffectiveMaximumFollowsTheOverride) {
  OperatorControls().FeedOverride = 100;
  EXPECT_EQ(FeedEffectiveMax(), 12000);
  Setting(7, 40000);
  OperatorControls().FeedOverride = 200;
  // 40000 at 200 % would be 80000; the result stops at 65535, the largest 16-bit value.
  EXPECT_EQ(FeedEffectiveMax(), 65535);
  Setting(7, 0);
  EXPECT_EQ(FeedEffectiveMax(), 0);
  // With an effective maximum of 0 there is no share to compute, and the wave keeps its base value
  // of k.
  EXPECT_DOUBLE_EQ(FeedWave(1.0).k, 0.015);
}

TEST_F(FeedPanel, MeasuredFeedBarNeverPassesTheKnob) {
  OperatorControls().FeedOverride = 100;
  // Computed after the override is set, because the knob position is part of the layout.
  const FeedPanelLayout l = ComputeFeedPanelLayout(350, 157, 1.0);
  MachineStatus().ExecutedLineCount = 1;
  MachineStatus().MeasuredFeed = 20000;
  EXPECT_EQ(FeedMeasuredBarEnd(l), l.knobX);
  MachineStatus().MeasuredFeed = 6000;
  // 6000 is half of 12000, and 100 % lies halfway on a scale to 200, so bar and knob nearly meet.
  // Rounding can put either one first, hence the smaller of the two.
  EXPECT_EQ(FeedMeasuredBarEnd(l), l.L + l.N / 2 < l.knobX ? l.L + l.N / 2 : l.knobX);
  MachineStatus().MeasuredFeed = 0;
  EXPECT_EQ(FeedMeasuredBarEnd(l), l.L);
  MachineStatus().MeasuredFeed = 6000;
  // Without an executed line the bar stays empty, even if a feed is reported.
  MachineStatus().ExecutedLineCount = 0;
  EXPECT_EQ(FeedMeasuredBarEnd(l), l.L);
  MachineStatus().ExecutedLineCount = 1;
  MachineStatus().MeasuredFeed = -500;  // a misbehaving card counts as standing
  EXPECT_EQ(FeedMeasuredBarEnd(l), l.L);
}

TEST_F(FeedPanel, OnlyADragThatBeganOnTheSliderMovesIt) {
  const FeedPanelLayout l = ComputeFeedPanelLayout(350, 157, 1.0);
  // Starts as true to show that a press beside the track clears it.
  bool capture = true;
  EXPECT_FALSE(FeedPanelPress(l, 5, &capture));  // beside the track
  EXPECT_FALSE(capture);
  EXPECT_FALSE(FeedPanelMouseMove(l, l.R, true));
  EXPECT_EQ(OperatorControls().FeedOverride, 100) << "a drag from the margin onto the track changes nothing";
  FeedPanelButtonUp();

  EXPECT_TRUE(FeedPanelPress(l, l.L + (l.R - l.L) / 2, &capture));  // on the track
  EXPECT_TRUE(capture);
  EXPECT_TRUE(FeedPanelMouseMove(l, l.R, true));
  EXPECT_EQ(OperatorControls().FeedOverride, 200);
  // Capture alone is not enough: the move must also report the button as held, and the drag must
  // not have ended.
  EXPECT_FALSE(FeedPanelMouseMove(l, l.L, false)) << "moving with the button up is no drag";
  EXPECT_EQ(OperatorControls().FeedOverride, 200);
  FeedPanelButtonUp();
  EXPECT_FALSE(FeedPanelMouseMove(l, l.L, true)) << "the drag ended with the release";
  EXPECT_EQ(OperatorControls().FeedOverride, 200);
}

TEST_F(FeedPanel, WaveGrowsWithTheShareOfTheMaximum) {
  OperatorControls().FeedOverride = 100;
  EXPECT_DOUBLE_EQ(FeedWave(1.0).amplitude, 0.0);
  MachineStatus().MeasuredFeed = 12000;
  const FeedWaveShape w = FeedWave(1.0);
  // At 12000 of 12000 the share is 1 and the amplitude is full, 18.75. With no feed it is 0.
  EXPECT_DOUBLE_EQ(w.amplitude, 15 * 1.25);
  EXPECT_DOUBLE_EQ(w.k, 0.07);
}

}  // namespace
