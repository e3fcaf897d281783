/*
 * Plays mouse input into the jog panel's logic and checks the panel state, the shared machine
 * records and the exact card calls that follow. The JogPanel fixture holds one layout and turns a
 * key number into a pixel, so a press takes the path of a real one: point, hit test,
 * JogPanelPress, and later a release, a leave or a lost capture. A test first arranges run state,
 * alarms or jog mode, then presses, then compares Calls(), the beep count and the records. Calls()
 * collects until it is cleared, which decides where a test with several cases has to clear it.
 */
#include "jog_panel_logic.h"

#include <gtest/gtest.h>

#include <cmath>

#include "small_panels_card.h"

namespace {

using namespace small_panels_card;

// Degrees to radians, for Polar.
constexpr double kDeg = 3.14159265358979323846 / 180.0;

class JogPanel : public SmallPanelsTest {
 protected:
  // googletest builds a new fixture object for each test, so a test starts with this layout
  // unchanged.
  JogPanelLayout layout_ = ComputeJogPanelLayout(610, 320, 1.0);

  // A point at radius r and angle a (clockwise degrees) around (cx, cy).
  static void Polar(double cx, double cy, double r, double a, int* x, int* y) {
    *x = static_cast<int>(std::lround(cx + r * std::cos(a * kDeg)));
    *y = static_cast<int>(std::lround(cy + r * std::sin(a * kDeg)));
  }
  static void Centre(const JogRectF& r, int* x, int* y) {
    *x = static_cast<int>(r.x + r.w / 2);
    *y = static_cast<int>(r.y + r.h / 2);
  }
  // Checks first that the pixel really belongs to the key, so a layout error shows up as a failed
  // hit and not as a puzzling reaction. It is an EXPECT because ASSERT macros work only in
  // functions that return void.
  JogPanelReaction PressKey(int key) {
    int x = 0, y = 0;
    KeyPoint(key, &x, &y);
    EXPECT_EQ(JogPanelHitTest(layout_, x, y), key);
    return JogPanelPress(layout_, x, y);
  }
  void KeyPoint(int key, int* x, int* y) const {
    const JogPanelLayout& l = layout_;
    // Radii halfway through the two rings, between Rc and Ro for the jog ring and between 0.32 Rs
    // and Rs for the selector, well away from their edges.
    const double ring = (l.Rc + l.Ro) / 2, sel = (0.32 * l.Rs + l.Rs) / 2;
    switch (key) {
      case kJogHome: Centre(l.home, x, y); return;
      case kJogZPlus: Centre(l.zPlus, x, y); return;
      case kJogZMinus: Centre(l.zMinus, x, y); return;
      case kJogYPlus: Polar(l.cx, l.cy, ring, 270, x, y); return;
      case kJogXPlus: Polar(l.cx, l.cy, ring, 0, x, y); return;
      case kJogYMinus: Polar(l.cx, l.cy, ring, 90, x, y); return;
      case kJogXMinus: Polar(l.cx, l.cy, ring, 180, x, y); return;
      // Radius 0 is the pad's centre, whatever the angle; the 0.1 mm key sits in the middle of the
      // selector in the same way.
      case kJogGoToOrigin: Polar(l.cx, l.cy, 0, 0, x, y); return;
      case kJogSpeedDial: Polar(l.cx, l.cy, l.R, 270, x, y); return;
      case kJogSelectMove: Polar(l.sx, l.sy, sel, 270, x, y); return;
      case kJogSelect1mm: Polar(l.sx, l.sy, sel, 0, x, y); return;
      case kJogSelectHandwheel: Polar(l.sx, l.sy, sel, 90, x, y); return;
      case kJogSelect001mm: Polar(l.sx, l.sy, sel, 180, x, y); return;
      case kJogSelect01mm: Polar(l.sx, l.sy, 0, 0, x, y); return;
      // The remaining keys must be diagonals, numbered on from kJogXPlusYPlus; another number
      // would index outside the array.
      default: Centre(l.diagonal[key - kJogXPlusYPlus], x, y); return;
    }
  }
  // Marks the machine homed and keeps work zero 100 mm from machine zero in X and Y: Homed(500,
  // 400) gives work position 400, 300. Z is -5 in both systems.
  void Homed(float machineX, float machineY) {
    MachineStatus().Homed = true;
    At(machineX - 100, machineY - 100, -5, machineX, machineY, -5);
  }
};

TEST_F(JogPanel, EveryKeyIsFoundAtItsPlace) {
  // The number 10 is not in the list. KeyPoint covers fourteen of these keys by name and the four
  // diagonals by index.
  for (int key : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19}) {
    int x = 0, y = 0;
    KeyPoint(key, &x, &y);
    EXPECT_EQ(JogPanelHitTest(layout_, x, y), key) << "key " << key << " at " << x << ", " << y;
  }
  EXPECT_EQ(JogPanelHitTest(layout_, 605, 315), kJogKeyNone);
}

TEST_F(JogPanel, DiagonalKeysTakeTheirLeftAndTopEdgesOnly) {
  const JogPanelLayout narrow = ComputeJogPanelLayout(400, 320, 1.0);  // key 19 pushed to x = 14..58
  const JogRectF& r = narrow.diagonal[kJogXMinusYPlus - kJogXPlusYPlus];
  // The pixel columns below are right only for a left edge of exactly 14, so the test ends here if
  // that changes.
  ASSERT_FLOAT_EQ(r.x, 14);
  const int y = static_cast<int>(r.y + r.h / 2);
  EXPECT_EQ(JogPanelHitTest(narrow, 14, y), 19);
  EXPECT_EQ(JogPanelHitTest(narrow, 57, y), 19);
  // Column 58 is the right edge, 14 + 44, and no longer belongs to the key. What else may lie
  // there is left open.
  EXPECT_NE(JogPanelHitTest(narrow, 58, y), 19);
}

TEST_F(JogPanel, DiagonalKeysStayInsideThePadArea) {
  for (const JogRectF& r : layout_.diagonal) {
    // The margins are exact in whole pixels, but the layout uses floats; the thousandth allows for
    // their rounding.
    EXPECT_GE(r.x, 14.0f - 1e-3f);
    EXPECT_LE(r.x + r.w, layout_.L - 4 + 1e-3f);
    EXPECT_GE(r.y, 4.0f - 1e-3f);
    EXPECT_LE(r.y + r.h, layout_.H - 4 + 1e-3f);
  }
}

// The expected values fit percent = arc / 2.4 with the fraction dropped: 230 / 2.4 = 95.8 gives
// 95. Results below 10 become 10, and values close to a mark such as 25 or 100 move onto it. The
// arc covers 240 degrees, and the gap of 120 is split at its middle, 300, between 100 and 10.
TEST_F(JogPanel, DialMapsAnglesToPercentWithSnapsAndTheGap) {
  struct Case {
    double arc;  // degrees past the arc's start (150)
    int percent;
  } cases[] = {
      {0.5, 10},    // the very start gives the minimum
      {68.4, 25},   // 28 snaps to 25
      {70.5, 29},   // 29 stays
      {121, 50},    // 50.4
      {180, 75},    // 75
      {230, 95},
      {239, 100},   // 99.6 snaps
      {250, 100},   // first half of the gap
      {295, 100},
      {305, 10},    // half of the gap next to the start
      {355, 10},
  };
  for (const Case& c : cases) {
    int x = 0, y = 0;
    // At radius 200, rounding to a pixel shifts the angle by about 0.2 degrees at most, too little
    // to change the expected percent. It also shows that the angle counts, not the distance.
    Polar(layout_.cx, layout_.cy, 200, 150 + c.arc, &x, &y);
    EXPECT_EQ(JogDialPercentAt(layout_, x, y), c.percent) << "arc " << c.arc;
  }
}

TEST_F(JogPanel, PressOnTheDialDragsAndSetsThePercent) {
  // The key's point is at 270 degrees, 120 past the arc's start, and 120 / 2.4 = 50.
  const JogPanelReaction r = PressKey(kJogSpeedDial);  // top of the arc: 50 %
  EXPECT_TRUE(r.capture);
  EXPECT_TRUE(JogPanelState().DialDragging);
  EXPECT_EQ(OperatorControls().JogPercent, 50);
  int x = 0, y = 0;
  Polar(layout_.cx, layout_.cy, 30, 150 + 239, &x, &y);  // dragging goes on off the arc
  bool over = false;
  EXPECT_TRUE(JogPanelMouseMove(layout_, x, y, &over));
  EXPECT_EQ(OperatorControls().JogPercent, 100);
  JogPanelButtonUp();
  EXPECT_FALSE(JogPanelState().DialDragging);
  // The dial only changes the stored percent; nothing goes to the card, neither while dragging nor
  // on release.
  EXPECT_TRUE(Calls().empty());
}

TEST_F(JogPanel, WheelStepsByFiveWithinTenToHundred) {
  OperatorControls().JogPercent = 100;
  // At the limit the wheel changes nothing and returns false. From 12, a step down would give 7
  // and is held at 10, which still counts as a change.
  EXPECT_FALSE(JogPanelWheel(120));
  EXPECT_EQ(OperatorControls().JogPercent, 100);
  OperatorControls().JogPercent = 12;
  EXPECT_TRUE(JogPanelWheel(-120));
  EXPECT_EQ(OperatorControls().JogPercent, 10);
  OperatorControls().JogPercent = 22;
  EXPECT_TRUE(JogPanelWheel(120));
  EXPECT_EQ(OperatorControls().JogPercent, 27);  // the wheel does not snap
}

TEST_F(JogPanel, KeysJogAtTheScaledSpeedsOfTheirMode) {
  // A step's target is an absolute work position, so the start has to be known: Y at 20 plus 1 mm
  // gives 21. The machine is not homed here, and the continuous jogs aim at plus or minus 100000.
  At(10, 20, -3, 10, 20, -3);
  struct Case {
    uint8_t mode;
    int key;
    Call expected;
  } cases[] = {
      {0, kJogXPlus, Move(0, 200, 4000, 150, 100000)},
      {0, kJogYMinus, Move(1, 200, 4000, 150, -100000)},
      {0, kJogZMinus, Move(2, 200, 2000, 150, -100000)},
      {1, kJogXPlus, Move(0, 200, 800, 150, static_cast<float>(10.0f + 0.01))},
      {2, kJogZMinus, Move(2, 200, 666, 150, static_cast<float>(-3.0f - 0.1))},
      {3, kJogYPlus, Move(1, 200, 2000, 150, 21)},
      {1, kJogZMinus, Move(2, 200, 500, 150, static_cast<float>(-3.0f - 0.01))},
      {3, kJogZMinus, Move(2, 200, 1000, 150, -4)},
  };
  // The third number of each expected move is the speed. X runs at 4000 continuously and at 800, a
  // fifth, in 0.01 mm steps. Z runs at 2000 and falls to 500, 666 and 1000 in modes 1, 2 and 3,
  // which is a quarter, a third with the fraction cut, and a half.
  for (const Case& c : cases) {
    Calls().clear();
    OperatorControls().JogStepMode = c.mode;
    PressKey(c.key);
    ASSERT_EQ(Calls().size(), 2u) << "key " << c.key << " mode " << int{c.mode};
    // A pause call with 0 goes out ahead of the move, and the order is checked as well as the
    // content.
    EXPECT_EQ(Calls()[0], Pause(0));
    EXPECT_EQ(Calls()[1], c.expected);
    // Ends this press so that the next case starts with no key held.
    JogPanelButtonUp();
  }
}

TEST_F(JogPanel, ContinuousJogArmsTheDeadmanAndStopsOnRelease) {
  PressKey(kJogZPlus);
  // The press enters the axis in the jog watch with a running deadman time. Index 2 is Z, the axis
  // that the release then stops.
  EXPECT_EQ(JogWatch(2).Kind, kJogScreenKey);
  EXPECT_GT(JogWatch(2).DeadmanMs, 0);
  EXPECT_EQ(JogPanelState().PressedKey, kJogZPlus);
  JogPanelButtonUp();
  EXPECT_EQ(Calls().back(), Stop(2));
  EXPECT_EQ(JogPanelState().PressedKey, kJogKeyNone);
}

// The release must go by what the press started, not by the mode now selected. If it looked at the
// current mode, choosing 0.01 mm while holding a key would leave the axis running with no stop.
TEST_F(JogPanel, ReleaseStopsWhatThePressSetMovingWhateverTheModeIsNow) {
  struct Case {
    const char* name;
    int key;
    uint8_t modeAtPress, modeAtRelease;
    std::vector<Call> stops;
  } cases[] = {
      {"continuous throughout", kJogYMinus, 0, 0, {Stop(1)}},
      {"continuous, then 0.01 mm chosen while held", kJogZMinus, 0, 1, {Stop(2)}},
      {"a diagonal, then 1 mm chosen while held", kJogXPlusYPlus, 0, 3, {Stop(0), Stop(1)}},
      {"a 0.1 mm step, then continuous chosen while held", kJogXPlus, 2, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OperatorControls().JogStepMode = c.modeAtPress;
    PressKey(c.key);
    OperatorControls().JogStepMode = c.modeAtRelease;
    // Drops the calls of the press, so that the comparison sees only what the release sends.
    Calls().clear();
    JogPanelButtonUp();
    EXPECT_EQ(Calls(), c.stops);
  }
}

TEST_F(JogPanel, StepsArmNoDeadmanAndRunToTheirEnd) {
  OperatorControls().JogStepMode = 2;
  PressKey(kJogXMinus);
  EXPECT_EQ(JogWatch(0).Kind, kJogNone);
  const size_t n = Calls().size();
  JogPanelButtonUp();
  // A stop on release would cut the 0.1 mm step short, so the number of calls must stay the same.
  EXPECT_EQ(Calls().size(), n);
}

TEST_F(JogPanel, ContinuousTargetIsClampedToTheTravel) {
  Homed(500, 400);  // work = machine - 100
  PressKey(kJogXPlus);
  // The travel ends at machine 1000, which is work 900 with the 100 mm offset, so 900 replaces the
  // far target of an unhomed jog.
  EXPECT_EQ(Calls().back(), Move(0, 200, 4000, 150, 900));
}

TEST_F(JogPanel, JogAtTheTravelEndBeepsButStaysPressedAndStops) {
  // Only 0.005 mm is left, which counts as being at the end: no move is sent, yet the press is
  // recorded and watched like a running jog.
  Homed(999.995f, 400);
  PressKey(kJogXPlus);
  EXPECT_EQ(Script().beeps, 1);
  for (const Call& c : Calls()) EXPECT_NE(c.entry, "MOVE_POS");
  EXPECT_EQ(JogPanelState().PressedKey, kJogXPlus);
  EXPECT_EQ(JogWatch(0).Kind, kJogScreenKey);
  JogPanelButtonUp();
  EXPECT_EQ(Calls().back(), Stop(0));
}

// A paused run is busy: jog and HOME leave the pause alone (resuming is
// START's job), are refused with the beep, and are not recorded as pressed,
// so their release sends no stop into the run.
TEST_F(JogPanel, JogAndHomeDuringAPausedRunLeaveThePauseAlone) {
  RunControl().RunState = kRunRunning;
  RunControl().Paused = true;
  for (int key : {kJogXPlus, kJogHome, kJogZMinus, kJogXPlusYPlus}) {
    const JogPanelReaction r = PressKey(key);
    EXPECT_FALSE(r.capture) << key;
    EXPECT_TRUE(RunControl().Paused) << key;
    EXPECT_EQ(JogPanelState().PressedKey, kJogKeyNone) << key;
    JogPanelButtonUp();
  }
  EXPECT_TRUE(Calls().empty());
  // One beep for each of the four refused presses; their releases add none.
  EXPECT_EQ(Script().beeps, 4);
  EXPECT_EQ(RunControl().HomeAllSequence, 0);
}

TEST_F(JogPanel, BusyMachineRefusesMotionKeysButNotTheSelector) {
  RunControl().ToolChangePhase = 1;
  // On an idle machine this answer would make the diagonal key raise the firmware warning, so the
  // missing warning below shows which test comes first.
  Script().versionResult = 0;
  for (int key : {kJogHome, kJogXPlus, kJogGoToOrigin, kJogXPlusYPlus}) {
    const JogPanelReaction r = PressKey(key);
    EXPECT_FALSE(r.warn);
    EXPECT_FALSE(r.capture);
    EXPECT_FALSE(r.invalidate);
  }
  EXPECT_EQ(Script().beeps, 4);
  EXPECT_EQ(RunControl().HomeAllSequence, 0);
  EXPECT_TRUE(Calls().empty());
  // busy is tested before the firmware gate: no warning above
  PressKey(kJogSelect1mm);
  EXPECT_EQ(OperatorControls().JogStepMode, 3);
}

TEST_F(JogPanel, HomeAndGoToOriginOnlyWhileIdle) {
  RunControl().RunState = kRunRunning;
  PressKey(kJogHome);
  EXPECT_EQ(RunControl().HomeAllSequence, 0);
  EXPECT_EQ(Script().beeps, 1);
  EXPECT_TRUE(Calls().empty()) << "the run's pause is left alone";
  PressKey(kJogGoToOrigin);
  EXPECT_EQ(RunControl().GoToOriginStep, 0);
  EXPECT_EQ(Script().beeps, 2);
  RunControl().RunState = kRunIdle;
  PressKey(kJogHome);
  EXPECT_EQ(RunControl().HomeAllSequence, 1);
  // HOME starts a sequence and is not a held key, so its release has nothing to stop.
  EXPECT_EQ(JogPanelState().PressedKey, kJogKeyNone);
}

// The machine's alarms: a limit sensor alone leaves HOME and a creeping jog;
// an emergency stop leaves nothing that moves.
TEST_F(JogPanel, UnderALimitSensorOnlyHomeAndACreepingJogUnderAnEStopNothing) {
  AlarmFlags().LimitAlarm = true;
  PressKey(kJogXPlus);
  ASSERT_FALSE(Calls().empty());
  const Call move = Calls().back();
  EXPECT_EQ(move.entry, "MOVE_POS");
  EXPECT_EQ(move.a2, 800) << "a creep of 10 % of the 8000 mm/min jog velocity, not the jog speed";
  JogPanelButtonUp();
  PressKey(kJogGoToOrigin);
  EXPECT_EQ(RunControl().GoToOriginStep, 0);
  PressKey(kJogHome);
  EXPECT_EQ(RunControl().HomeAllSequence, 1);

  // The limit part left this at 1; without the reset the check for 0 further down would fail.
  RunControl().HomeAllSequence = 0;
  // Replaces the whole record, so that the emergency stop is the one alarm set.
  AlarmFlags() = AlarmFlagsRecord{};
  AlarmFlags().EStopActive = 1;
  Calls().clear();
  Script().beeps = 0;
  // The handwheel selector is among the refused keys as well, since turning the wheel would also
  // move the machine.
  for (int key : {kJogXPlus, kJogHome, kJogZPlus, kJogSelectHandwheel}) PressKey(key);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(Script().beeps, 4);
  EXPECT_EQ(RunControl().HomeAllSequence, 0);
  EXPECT_FALSE(OperatorControls().HandwheelMode);
}

TEST_F(JogPanel, GoToOriginInHandwheelModeOnlyLeavesTheHandwheel) {
  PressKey(kJogSelect001mm);
  PressKey(kJogSelectHandwheel);
  EXPECT_TRUE(OperatorControls().HandwheelMode);
  Calls().clear();
  PressKey(kJogGoToOrigin);
  EXPECT_FALSE(OperatorControls().HandwheelMode);
  EXPECT_EQ(OperatorControls().JogStepMode, 1);  // the step mode from before shows again
  // Leaving the handwheel this way sends one call only; the selector keys send Absolute(0) after
  // it. The second press, with the handwheel off, is the one that starts the move to the origin.
  EXPECT_EQ(Calls(), std::vector<Call>{Wheel(0)});
  EXPECT_EQ(RunControl().GoToOriginStep, 0);
  PressKey(kJogGoToOrigin);
  EXPECT_EQ(RunControl().GoToOriginStep, 1);
}

TEST_F(JogPanel, SelectorSetsTheModeAndSendsTheHandwheelBit) {
  struct Case {
    int key;
    uint8_t mode;
    bool handwheel;
    std::vector<Call> calls;
  } cases[] = {
      {kJogSelectHandwheel, 0, true, {Wheel(1), Absolute(0)}},  // no pendant: the card's own wheel
      {kJogSelect01mm, 2, false, {Wheel(0), Absolute(0)}},
      {kJogSelect1mm, 3, false, {Wheel(0), Absolute(0)}},
      {kJogSelect001mm, 1, false, {Wheel(0), Absolute(0)}},
      {kJogSelectMove, 0, false, {Wheel(0), Absolute(0)}},
  };
  // The cases build on each other: the first turns the handwheel on and leaves the step mode at
  // its starting 0, and those after it each turn it off and set their own mode.
  for (const Case& c : cases) {
    Calls().clear();
    const JogPanelReaction r = PressKey(c.key);
    EXPECT_FALSE(r.capture);
    EXPECT_EQ(OperatorControls().JogStepMode, c.mode) << c.key;
    EXPECT_EQ(OperatorControls().HandwheelMode, c.handwheel) << c.key;
    EXPECT_EQ(Calls(), c.calls) << c.key;
  }
}

// The diagonal is allowed only if the version entry exists, it returns 1 and the numbers are at
// least 1.1.4. The rows with 1.2.0 would be new enough, but their version could not be read, so
// the warning calls it unknown.
TEST_F(JogPanel, DiagonalNeedsFirmware114) {
  struct Case {
    bool entry;
    int result;
    uint8_t fw[3];
    const wchar_t* named;
  } cases[] = {
      {true, 1, {1, 1, 3}, L"(card: 1.1.3)"},
      {true, 0, {1, 2, 0}, L"(card: old / unknown)"},
      {true, 2, {0, 0, 0}, L"(card: old / unknown)"},
      {false, 1, {1, 2, 0}, L"(card: old / unknown)"},
  };
  for (const Case& c : cases) {
    UseEntries(true, c.entry);
    Script().versionResult = c.result;
    for (int i = 0; i < 3; ++i) Script().firmware[i] = c.fw[i];
    const JogPanelReaction r = PressKey(kJogXPlusYPlus);
    EXPECT_FALSE(r.capture);
    EXPECT_FALSE(r.invalidate);
    ASSERT_TRUE(r.warn);
    EXPECT_NE(r.warningText.find(c.named), std::wstring::npos) << r.warningText;
    EXPECT_EQ(r.warningCaption, L"WARNING!");
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(JogPanelState().PressedKey, kJogKeyNone);
  }
  ApplyUiLanguage(0);
  // The version is still unreadable from the last case, so this checks the Turkish wording of the
  // same warning.
  const JogPanelReaction tr = PressKey(kJogXPlusYPlus);
  EXPECT_NE(tr.warningText.find(L"(kart: eski / okunamad\u0131)"), std::wstring::npos);
  EXPECT_EQ(tr.warningCaption, L"UYARI.!");
  UseEntries(true, true);
  Script().versionResult = 1;
  Script().firmware[0] = 1, Script().firmware[1] = 1, Script().firmware[2] = 4;
  // 1.1.4 itself is accepted, while 1.1.3 was refused above.
  EXPECT_FALSE(PressKey(kJogXPlusYPlus).warn);
}

TEST_F(JogPanel, DiagonalTravelsWhatBothAxesCanMake) {
  Homed(999.7f, 400);  // X 0.3 mm from its end, Y far
  PressKey(kJogXPlusYPlus);
  ASSERT_EQ(Calls().size(), 2u);
  const Call& m = Calls()[1];
  EXPECT_EQ(m.entry, "MOVE_POS_XY_INP");
  EXPECT_EQ(m.a1, 200);
  EXPECT_EQ(m.a2, 4000);
  EXPECT_EQ(m.a3, 150);
  // Both axes get the shorter of the two distances, here X's 0.3 mm, so the path keeps its 45
  // degrees and does not bend when one axis reaches its end.
  EXPECT_NEAR(m.x - LivePositions().Work[0], 0.3, 1e-3);
  EXPECT_NEAR(m.y - LivePositions().Work[1], 0.3, 1e-3);
  EXPECT_EQ(JogWatch(0).Kind, kJogScreenKey);
  EXPECT_EQ(JogWatch(1).Kind, kJogScreenKey);
  JogPanelButtonUp();
  // One XY move started the jog, but the release stops each axis with a call of its own.
  EXPECT_EQ(Calls()[2], Stop(0));
  EXPECT_EQ(Calls()[3], Stop(1));
}

TEST_F(JogPanel, DiagonalStepDirectionsAndRefusals) {
  At(10, 20, 0, 10, 20, 0);
  OperatorControls().JogStepMode = 3;
  struct Case {
    int key;
    float x, y;
  } cases[] = {{kJogXPlusYPlus, 11, 21}, {kJogXPlusYMinus, 11, 19}, {kJogXMinusYMinus, 9, 19}, {kJogXMinusYPlus, 9, 21}};
  for (const Case& c : cases) {
    Calls().clear();
    PressKey(c.key);
    EXPECT_EQ(Calls().back(), MoveXY(200, 2000, 150, c.x, c.y)) << c.key;
  }
  // Diagonal steps, like single ones, leave the jog watch empty and run to their end.
  EXPECT_EQ(JogWatch(0).Kind, kJogNone);

  Script().xyResult = 1;  // the card library refuses the move
  PressKey(kJogXPlusYPlus);
  EXPECT_EQ(Script().beeps, 1);

  // Homing the machine brings the travel limits in. X cannot go further, so the whole diagonal is
  // refused although Y still has room.
  Homed(1000, 400);  // X at its end: no common travel
  Script().xyResult = 0;
  OperatorControls().JogStepMode = 0;
  Calls().clear();
  PressKey(kJogXPlusYMinus);
  // The refusal by the card library above already gave one beep, so two or more means this press
  // added its own.
  EXPECT_GE(Script().beeps, 2);
  for (const Call& c : Calls()) EXPECT_NE(c.entry, "MOVE_POS_XY_INP");

  UseEntries(false, true);  // no two-axis move: silent
  const int beeps = Script().beeps;
  Calls().clear();
  PressKey(kJogXMinusYMinus);
  // The pause call has already gone out when the missing entry is noticed, so it is the one trace
  // this press leaves.
  EXPECT_EQ(Calls(), std::vector<Call>{Pause(0)});
  EXPECT_EQ(Script().beeps, beeps);
}

// Three ways to lose a held key without a button-up: moving onto another key, leaving the panel
// and losing the mouse capture. Each must send the stop for the axis that was moving, or it would
// run on.
TEST_F(JogPanel, SlidingOffLeavingOrLosingTheCaptureEndsAHeldJog) {
  int x = 0, y = 0;
  bool over = false;
  KeyPoint(kJogYPlus, &x, &y);
  JogPanelMouseMove(layout_, x, y, &over);
  PressKey(kJogYPlus);
  KeyPoint(kJogXPlus, &x, &y);
  EXPECT_TRUE(JogPanelMouseMove(layout_, x, y, &over));
  EXPECT_EQ(Calls().back(), Stop(1));
  EXPECT_EQ(JogPanelState().PressedKey, kJogKeyNone);

  PressKey(kJogXPlus);
  JogPanelMouseLeave();
  EXPECT_EQ(Calls().back(), Stop(0));
  EXPECT_EQ(JogPanelState().HoverKey, kJogKeyNone);

  PressKey(kJogZMinus);
  JogPanelCaptureLost();
  EXPECT_EQ(Calls().back(), Stop(2));
  EXPECT_EQ(JogPanelState().PressedKey, kJogKeyNone);
}

// A scale of 0.05 is replaced by 1 and not raised to 0.1, so the radius equals that of the
// fixture's layout.
TEST_F(JogPanel, ScaleBelowATenthCountsAsOne) {
  const JogPanelLayout a = ComputeJogPanelLayout(610, 320, 0.05);
  EXPECT_FLOAT_EQ(a.s, 1.0f);
  EXPECT_FLOAT_EQ(a.R, layout_.R);
}

}  // namespace
