/*
 * Drives the keyboard jog against a fake desktop and a recording card, and compares the exact card
 * calls it makes. Desk() holds the key, focus and message box state that the fake callbacks
 * report, while the handlers receive key messages directly or through the queue. Press and Release
 * change both together; the lost-message tests change just one of them, so that the poll, the
 * drain or the watchdog has to notice the difference. The watchdog tests move the fake card's
 * clock themselves, so their times are exact.
 */
#include "keyboard_jog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "jog_key_queue.h"
#include "machine_operations.h"
#include "motion_recording_card.h"

namespace {

// Windows virtual-key codes of the six jog keys.
constexpr int kRight = 0x27, kLeft = 0x25, kUp = 0x26, kDown = 0x28, kPageUp = 0x21, kPageDown = 0x22;

// What the fake desktop callbacks answer from. The defaults describe a desktop on which jog keys
// are accepted: program in front, no message box, focus outside a text field. The two beep
// counters stay apart because a watchdog stop and a refused key use different callbacks.
struct FakeDesktopState {
  bool down[256] = {};
  bool foreground = true;
  std::wstring focus_class = L"Talvex_ProgramPanel";
  int boxes = 0;
  int stop_beeps = 0;
  int refused_beeps = 0;
};
// One shared instance, since the callbacks capture nothing and have to reach the state through a
// function. ResetModule puts it back to its defaults.
FakeDesktopState& Desk() {
  static FakeDesktopState state;
  return state;
}

JogDesktop FakeDesktop() {
  JogDesktop d;
  // A code outside the array reads as not pressed instead of indexing past its end.
  d.KeyDown = [](int vk) { return vk >= 0 && vk < 256 && Desk().down[vk]; };
  d.ProgramInForeground = [] { return Desk().foreground; };
  d.FocusClassName = [](wchar_t* buffer, int size) {
    std::wcsncpy(buffer, Desk().focus_class.c_str(), static_cast<size_t>(size - 1));
    return true;
  };
  d.OpenMessageBoxCount = [] { return Desk().boxes; };
  d.StopBeep = [] { ++Desk().stop_beeps; };
  return d;
}

class KeyboardJog : public OnMotionCard {
 protected:
  void SetUp() override {
    OnMotionCard::SetUp();
    SetJogDesktop(FakeDesktop());
    Screen().Beep = [] { ++Desk().refused_beeps; };
  }
  // The jog's key table, its event queue and the fake desktop are cleared together, because a key
  // still held or an event still queued would add card calls to whatever runs next.
  void ResetModule() override {
    ResetKeyboardJogForTest();
    ResetJogKeyQueueForTest();
    Desk() = FakeDesktopState();
  }
  // The key state changes before the handler runs, so code that asks the desktop during the
  // handler already sees the key down. Release keeps the same order with the key up.
  static void Press(int vk) {
    Desk().down[vk] = true;
    HandleJogKeyDown(vk);
  }
  static void Release(int vk) {
    Desk().down[vk] = false;
    HandleJogKeyUp(vk);
  }
  // A key that is not in the jog table also gives false, so a false result alone does not prove
  // that the key was released.
  static bool Held(int vk) {
    for (const JogKeyEntry& k : JogKeyTable())
      if (k.VirtualKey == vk) return k.Held;
    return false;
  }
  // Moves the clock first and then runs one watchdog tick. Watchdog(1000) is therefore a single
  // tick that comes late, not twenty ticks of 50 ms.
  static void Watchdog(uint32_t ms = 50) {
    Advance(ms);
    JogKeyWatchdog();
  }
};

TEST_F(KeyboardJog, KeyTableOrder) {
  // Each row gives key, axis and direction. The rows are compared by index, so reordering the
  // table fails the test as well as changing an entry.
  const int keys[6][3] = {{kRight, 0, 1}, {kLeft, 0, -1}, {kUp, 1, 1}, {kDown, 1, -1}, {kPageUp, 2, 1}, {kPageDown, 2, -1}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(JogKeyTable()[i].VirtualKey, keys[i][0]);
    EXPECT_EQ(JogKeyTable()[i].Axis, keys[i][1]);
    EXPECT_EQ(JogKeyTable()[i].Direction, keys[i][2]);
  }
}

TEST_F(KeyboardJog, HeldRightArrowJogsOnceAndStopsOnRelease) {
  // Starting out paused makes the effect of the pause-off call visible in the run state too.
  RunControl().Paused = true;
  Press(kRight);
  // After the axis, 4000 is the speed, 150 the deceleration and 100000 the target. The machine is
  // not homed here, so the target is far away and the release is what ends the jog.
  EXPECT_EQ(Calls(), (std::vector<CardCall>{PauseOff(), Move(0, 200, 4000, 150, 100000)}));
  EXPECT_FALSE(RunControl().Paused);
  EXPECT_TRUE(Held(kRight));
  EXPECT_EQ(JogWatch(0).Kind, kJogKeyboard);
  HandleJogKeyDown(kRight);  // auto-repeat
  HandleJogKeyDown(kRight);
  EXPECT_EQ(Calls().size(), 2u);
  Release(kRight);
  EXPECT_EQ(Calls().back(), SoftStopCall(0));
  EXPECT_FALSE(Held(kRight));
  EXPECT_EQ(Calls().size(), 3u);
}

// The step mode at the press decides whether a release sends a soft stop. If the mode at the
// release decided, choosing 0.1 mm while a continuous jog is held would leave the axis running
// after the key goes up.
TEST_F(KeyboardJog, ReleaseStopsWhatThePressSetMovingWhateverTheModeIsNow) {
  struct Case {
    const char* name;
    uint8_t modeAtPress, modeAtRelease;
    bool stops;
  } cases[] = {
      {"continuous throughout", 0, 0, true},
      {"continuous, then 0.1 mm chosen while held", 0, 2, true},
      {"continuous, then 1 mm chosen while held", 0, 3, true},
      {"a 0.01 mm step, then continuous chosen while held", 1, 0, false},
      {"a step throughout", 2, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OperatorControls().JogStepMode = c.modeAtPress;
    Press(kPageUp);
    OperatorControls().JogStepMode = c.modeAtRelease;
    // Drops the calls of the press, so that the comparison covers the release alone.
    Calls().clear();
    Release(kPageUp);
    const std::vector<CardCall> once{SoftStopCall(2)};
    EXPECT_EQ(Calls(), c.stops ? once : std::vector<CardCall>{});
    EXPECT_FALSE(Held(kPageUp));
    // The poll and the shutdown follow the same rule.
    OperatorControls().JogStepMode = c.modeAtPress;
    Press(kLeft);
    OperatorControls().JogStepMode = c.modeAtRelease;
    Calls().clear();
    // This sends a stop but leaves the key marked as held. The poll that follows finds the key up
    // and sends its own stop, which is why a continuous jog expects two calls here and a step
    // none.
    SoftStopHeldJogKeys();
    Desk().down[kLeft] = false;
    PollJogKeys();
    const std::vector<CardCall> twice{SoftStopCall(0), SoftStopCall(0)};
    EXPECT_EQ(Calls(), c.stops ? twice : std::vector<CardCall>{});
  }
}

TEST_F(KeyboardJog, ContinuousTargetIsLimitedWhenHomed) {
  // Home on the left, X MAX 1000: machine X 990 at work X 490, so the limit is work X 500.
  MachineStatus().Homed = true;
  At(490, 0, 0, 990, 0, 0);
  Press(kRight);
  EXPECT_EQ(Calls().back(), Move(0, 200, 4000, 150, 500));
}

TEST_F(KeyboardJog, StandingAtTheLimitBeepsAndDoesNotMove) {
  MachineStatus().Homed = true;
  At(500, 0, 0, 1000, 0, 0);
  Press(kRight);
  // The pause-off is sent before the limit is looked at, so it is expected even though no move
  // follows.
  EXPECT_EQ(Calls(), std::vector<CardCall>{PauseOff()});
  EXPECT_EQ(Desk().refused_beeps, 1);
  HandleJogKeyDown(kRight);
  EXPECT_EQ(Desk().refused_beeps, 1);  // the auto-repeat is still blocked
}

TEST_F(KeyboardJog, SpeedsByPercentShiftAndCtrl) {
  OperatorControls().JogPercent = 100;
  Press(kPageDown);
  // X and Y run at 8000 at 100 percent; Z downwards gets half of that, 4000, while the values 400
  // and 300 are not halved.
  EXPECT_EQ(Calls().back(), Move(2, 400, 4000, 300, -100000));  // Z- at half speed
  Release(kPageDown);

  OperatorControls().JogPercent = 50;
  Press(0xA2);  // left Ctrl
  Press(kUp);
  // With Ctrl the speed is 20, far below the 4000 that 50 percent gives without a modifier.
  EXPECT_EQ(Calls().back(), Move(1, 10000, 20, 10000, 100000));
  Release(kUp);
  Press(0xA0);  // left Shift: Shift wins over Ctrl
  Press(kUp);
  // Shift gives the full 8000, with 400 and 300, although the percentage is still 50.
  EXPECT_EQ(Calls().back(), Move(1, 400, 8000, 300, 100000));
  Release(kUp);
  Release(0xA0);
  Release(0xA2);
  Press(kUp);
  // With both modifiers released the 50 percent values return: half of 400, 8000 and 300.
  EXPECT_EQ(Calls().back(), Move(1, 200, 4000, 150, 100000));
}

// Modes 1, 2 and 3 are steps of 0.01, 0.1 and 1 mm. Z downwards is slower than the other
// directions in each mode, for example 1000 against 1600 in mode 1.
TEST_F(KeyboardJog, StepModesMoveOneStepPerPress) {
  struct { uint8_t mode; int key; float target; int speed; } cases[] = {
      {1, kRight, 10.01f, 1600}, {1, kPageDown, 4.99f, 1000}, {1, kPageUp, 5.01f, 1600},
      {2, kLeft, 9.9f, 2000},    {2, kPageDown, 4.9f, 1333},  {3, kDown, -1.0f, 4000},
      {3, kPageDown, 4.0f, 2000},
  };
  OperatorControls().JogPercent = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " key " << c.key);
    OperatorControls().JogStepMode = c.mode;
    At(10, 0, 5, 10, 0, 5);
    Calls().clear();
    Press(c.key);
    const int axis = c.key == kRight || c.key == kLeft ? 0 : c.key == kUp || c.key == kDown ? 1 : 2;
    const float work = LivePositions().Work[axis];
    const float step = c.mode == 1 ? 0.01f : c.mode == 2 ? 0.1f : 1.0f;
    // The target in the table only tells the direction. The expected value is computed again in
    // float from the live position, so that rounding matches: 4.99 is below 5, which gives 5 -
    // 0.01f.
    const float expected = c.target > work ? work + step : work - step;
    // One pause-off and one move; the move is the second call.
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[1], Move(axis, 400, c.speed, 300, expected));
    EXPECT_EQ(JogWatch(axis).Kind, kJogNone);  // steps are not watched
    Release(c.key);
    EXPECT_EQ(Calls().size(), 2u);  // no soft stop for a step
  }
}

TEST_F(KeyboardJog, FivePressesInTenthModeGiveFiveSteps) {
  OperatorControls().JogStepMode = 2;
  At(0, 0, 0, 0, 0, 0);
  for (int i = 0; i < 5; ++i) {
    Press(kLeft);
    HandleJogKeyDown(kLeft);  // held: its auto-repeat adds nothing
    Release(kLeft);
    // The fake card does not move the axis, so the test shifts the work position by one step
    // itself before the next press.
    LivePositions().Work[0] -= 0.1f;
  }
  int moves = 0;
  for (const CardCall& c : Calls()) {
    if (c.entry == "MOVE_POS") {
      ++moves;
      // Half of the 2000 that a 0.1 mm step uses at 100 percent.
      EXPECT_EQ(c.speed, 1000);
    }
    EXPECT_NE(c.entry, "SOFT_STOP");
  }
  EXPECT_EQ(moves, 5);
}

// Keys not meant for the machine are ignored; keys the machine refuses
// beep once per press (the auto-repeat stays quiet) and move nothing.
TEST_F(KeyboardJog, KeysAreIgnoredWhenNotForTheMachineAndRefusedWhileItIsBusy) {
  struct { const char* name; void (*prepare)(); bool refused; } cases[] = {
      {"message box open", [] { Desk().boxes = 1; }, false},
      {"another program in front", [] { Desk().foreground = false; }, false},
      {"typing in an edit box", [] { Desk().focus_class = L"Edit"; }, false},
      {"typing in a combo box", [] { Desk().focus_class = L"combobox"; }, false},
      {"typing in a rich edit", [] { Desk().focus_class = L"RICHEDIT50W"; }, false},
      {"not connected", [] { CardLinkState().Connected = false; }, true},
      {"program running", [] { RunControl().RunState = kRunRunning; }, true},
      {"program paused", [] { RunControl().RunState = kRunRunning; RunControl().Paused = true; }, true},
      {"MDI motion", [] { RunControl().MdiStep = 2; }, true},
      {"tool change", [] { RunControl().ToolChangePhase = 1; }, true},
      {"card asks for a tool", [] { RunControl().CardRequestedTool = 1; }, true},
      {"probe", [] { RunControl().ProbeStep = 1; }, true},
      {"home-all", [] { RunControl().HomeAllSequence = 1; }, true},
      {"G28 park", [] { RunControl().G28ParkStep = 2; }, true},
      {"go-to-origin", [] { RunControl().GoToOriginStep = 1; }, true},
      {"emergency stop", [] { AlarmFlags().EStopActive = 1; }, true},
      {"servo fault", [] { AlarmFlags().ServoFault = true; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from fresh state with its callbacks installed again. An emergency stop or
    // an open message box left by the case before would block the key for the wrong reason.
    ResetKeyboardJogForTest();
    SetJogDesktop(FakeDesktop());
    Desk() = FakeDesktopState();
    ResetMachineStateForTest();
    MakeMachineReadyForTest();
    Screen().Beep = [] { ++Desk().refused_beeps; };
    CardLinkState().Connected = true;
    c.prepare();
    Calls().clear();
    Press(kRight);
    Press(kRight);  // the auto-repeat
    EXPECT_TRUE(Calls().empty());
    EXPECT_FALSE(Held(kRight));
    // An ignored key is silent. A refused key beeps at the first press, and the repeat adds no
    // second beep.
    EXPECT_EQ(Desk().refused_beeps, c.refused ? 1 : 0);
    // A refused key must not leave an idle machine paused. The paused program passes because its
    // run state is not idle.
    EXPECT_FALSE(RunControl().Paused && c.refused && RunControl().RunState == kRunIdle);
  }
  EXPECT_FALSE(IsTextEntryClass(L"Talvex_ProgramPanel"));
  // Edit has to match as a whole name, while rich edit classes match with different version
  // endings and in either letter case.
  EXPECT_FALSE(IsTextEntryClass(L"EditX"));
  EXPECT_TRUE(IsTextEntryClass(L"RichEdit20W"));
}

TEST_F(KeyboardJog, ModifierFlagsFollowTheirKeys) {
  // The general Shift code and the codes of the left and right key each set and clear the same
  // flag. The loop below does this for Ctrl.
  for (int vk : {0x10, 0xA0, 0xA1}) {
    HandleJogKeyDown(vk);
    EXPECT_TRUE(JogShiftHeld());
    HandleJogKeyUp(vk);
    EXPECT_FALSE(JogShiftHeld());
  }
  for (int vk : {0x11, 0xA2, 0xA3}) {
    HandleJogKeyDown(vk);
    EXPECT_TRUE(JogCtrlHeld());
    HandleJogKeyUp(vk);
    EXPECT_FALSE(JogCtrlHeld());
  }
  // The poll takes them from the keyboard as it is now.
  Desk().down[kVkShift] = true;
  PollJogKeys();
  EXPECT_TRUE(JogShiftHeld());
  EXPECT_FALSE(JogCtrlHeld());
}

TEST_F(KeyboardJog, PollEndsAJogWhoseKeyUpNeverArrived) {
  Press(kRight);
  Press(kUp);
  Desk().down[kRight] = false;  // the key-up message was lost
  PollJogKeys();
  EXPECT_EQ(Calls().back(), SoftStopCall(0));
  EXPECT_FALSE(Held(kRight));
  EXPECT_TRUE(Held(kUp));
  // With the link gone the poll lets go of the key without sending a stop, so the number of calls
  // must stay the same.
  const size_t calls = Calls().size();
  CardLinkState().Connected = false;
  PollJogKeys();
  EXPECT_FALSE(Held(kUp));
  EXPECT_EQ(Calls().size(), calls);
}

TEST_F(KeyboardJog, ShutdownSoftStopsHeldAxes) {
  Press(kRight);
  Press(kPageUp);
  Calls().clear();
  SoftStopHeldJogKeys();
  // Only the two held axes are stopped; axis 1 gets no call.
  EXPECT_EQ(Calls(), (std::vector<CardCall>{SoftStopCall(0), SoftStopCall(2)}));
}

// The rows fit a ramp of speed * 60 / (deceleration * steps per mm) seconds. For 6000, 4800 and
// 300 that is 360000 / 1440000 = 0.25 s, so the time is 1000 + 2 * 250 = 1500 ms. A zero or
// negative value gives the plain 1000 ms.
TEST_F(KeyboardJog, DeadmanTimeIsOneSecondPlusTwiceTheRampCappedAtTwo) {
  struct { int speed, decel; double steps; int32_t ms; } cases[] = {
      {20, 10000, 320, 1000},  // ramp of well under a millisecond
      {4000, 50, 320, 2000},   // capped
      {6000, 4800, 300, 1500}, // a 0.25 s ramp
      {0, 300, 320, 1000},     {300, 0, 320, 1000}, {300, 300, 0, 1000}, {-5, 300, 320, 1000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JogDeadmanTimeMs(c.speed, c.decel, c.steps), c.ms) << c.speed << " " << c.decel << " " << c.steps;
  }
  // Z: 1600 pulses per 5 mm, 320 steps per mm; a 0.25 s ramp.
  EXPECT_EQ(SetJogDeadmanTimeout(2, kJogScreenKey, 6000, 4500), 1500);
  EXPECT_EQ(JogWatch(2).Kind, kJogScreenKey);
  EXPECT_EQ(JogWatch(2).DeadmanMs, 1500);
  // Axis 3 has no jog watch, so nothing is armed and the result is 0.
  EXPECT_EQ(SetJogDeadmanTimeout(3, kJogScreenKey, 6000, 4500), 0);
}

TEST_F(KeyboardJog, WatchdogSoftStopsEvery400MsThenStopsEverything) {
  Press(kRight);  // 4000 mm/min, deceleration 150: dead-man time 2000 ms
  Press(kPageUp);
  ASSERT_EQ(JogWatch(0).DeadmanMs, 2000);
  // A status of 1 stands for an axis still moving. With 0 the watch would end instead of repeating
  // the stop.
  FakeCard().axis_status[0] = 1;
  FakeCard().axis_status[2] = 1;
  Watchdog();
  Watchdog(1000);  // holding longer than the dead-man time is fine
  // A pause-off and a move for each of the two presses, and nothing from the watchdog.
  EXPECT_EQ(Calls().size(), 4u);
  Desk().foreground = false;  // another program in front: counts as released
  Calls().clear();
  std::vector<uint32_t> soft_stops;
  // The watchdog first sees the release on the next 50 ms tick, so the times below count from that
  // tick.
  const uint32_t released = FakeCard().now + 50;
  // The limit of 100 ticks ends a failing run; the expected stop comes after 2000 ms, well inside
  // it.
  for (int i = 0; i < 100 && Desk().stop_beeps == 0; ++i) {
    Watchdog();
    for (const CardCall& c : Calls())
      if (c.entry == "SOFT_STOP" && c.axis == 0) soft_stops.push_back(FakeCard().now - released);
    // Soft stops of both axes are removed once their times are noted, so what is left at the end
    // must be the final stop alone.
    Calls().erase(std::remove_if(Calls().begin(), Calls().end(),
                                 [](const CardCall& c) { return c.entry == "SOFT_STOP"; }),
                  Calls().end());
  }
  // At 2000 ms the dead-man time runs out, and the stop of everything takes the place of a fifth
  // soft stop.
  EXPECT_EQ(soft_stops, (std::vector<uint32_t>{400, 800, 1200, 1600}));
  EXPECT_EQ(FakeCard().now - released, 2000u);
  EXPECT_EQ(Calls(), std::vector<CardCall>{FinishStopCall()});
  EXPECT_EQ(Desk().stop_beeps, 1);
  for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(JogWatch(axis).Kind, kJogNone);
}

TEST_F(KeyboardJog, WatchEndsWhenTheReleasedAxisStands) {
  Press(kRight);
  Release(kRight);
  Calls().clear();
  FakeCard().axis_status[0] = 1;
  Watchdog();
  // The 400 ms run from the first tick after the release. This tick comes 350 ms later, so no soft
  // stop is repeated yet.
  Watchdog(350);
  FakeCard().axis_status[0] = 0;
  Watchdog();
  EXPECT_EQ(JogWatch(0).Kind, kJogNone);
  Watchdog(5000);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(KeyboardJog, MessageBoxDuringAKeyboardJogCountsAsRelease) {
  Press(kUp);
  FakeCard().axis_status[1] = 1;
  // The key stays down in the fake desktop; the message box alone makes the watchdog treat it as
  // released.
  Desk().boxes = 1;
  Watchdog();
  Watchdog(400);
  EXPECT_EQ(Calls().back(), SoftStopCall(1));
}

TEST_F(KeyboardJog, ScreenKeyJogIsHeldByTheLeftMouseButton) {
  // Arms the watch without a move, so any card call seen later comes from the watchdog.
  SetJogDeadmanTimeout(0, kJogScreenKey, 4000, 150);
  FakeCard().axis_status[0] = 1;
  Desk().down[kVkLeftButton] = true;
  Desk().foreground = false;  // the button counts, not the foreground
  Watchdog(3000);
  Watchdog(3000);
  EXPECT_TRUE(Calls().empty());
  Desk().down[kVkLeftButton] = false;
  Watchdog();
  Watchdog(400);
  EXPECT_EQ(Calls(), std::vector<CardCall>{SoftStopCall(0)});
}

TEST_F(KeyboardJog, WatchesAreDroppedWhileDisconnectedOrRunning) {
  // The plus signs turn both lambdas into plain function pointers; without them their types differ
  // and the list does not compile.
  for (auto cause : {+[] { CardLinkState().Connected = false; }, +[] { RunControl().RunState = kRunRunning; }}) {
    CardLinkState().Connected = true;
    RunControl().RunState = kRunIdle;
    SetJogDeadmanTimeout(1, kJogScreenKey, 4000, 150);
    cause();
    Watchdog();
    EXPECT_EQ(JogWatch(1).Kind, kJogNone);
  }
  EXPECT_TRUE(Calls().empty());
}

}  // namespace

namespace {

TEST_F(KeyboardJog, HookThreadKeysReachTheJogInTheirOrder) {
  constexpr int kRounds = 300;
  std::thread hook([] {
    for (int i = 0; i < kRounds; ++i) {
      const int vk = i % 2 ? kUp : kRight;
      while (!PushJogKeyEvent({vk, true})) std::this_thread::yield();
      while (!PushJogKeyEvent({vk, false})) std::this_thread::yield();
    }
  });
  // The queue is drained while the other thread still pushes. Joining first could hang, because
  // that thread waits for room once the queue is full.
  int handled = 0;
  while (handled < 2 * kRounds) handled += DrainJogKeyEvents();
  hook.join();
  // Every press moved its axis and every release stopped it, in turn.
  std::vector<CardCall> moves;
  for (const CardCall& c : Calls()) {
    if (c != PauseOff()) moves.push_back(c);
  }
  // Each round leaves a move and a soft stop once the pause-off calls are filtered out, so the
  // stop of round i stands at index 2 * i + 1.
  ASSERT_EQ(moves.size(), 2u * kRounds);
  for (int i = 0; i < kRounds; ++i) {
    const int axis = i % 2 ? 1 : 0;
    EXPECT_EQ(moves[2 * i + 1], SoftStopCall(axis)) << "round " << i;
  }
  EXPECT_FALSE(Held(kRight));
  EXPECT_FALSE(Held(kUp));
}

TEST_F(KeyboardJog, KeyUpLostToAFullQueueStillStopsTheJog) {
  Desk().down[kRight] = true;
  ASSERT_TRUE(PushJogKeyEvent({kRight, true}));
  // The right arrow and capacity - 1 Shift events fill the queue exactly, so the next push has to
  // fail.
  for (uint32_t i = 1; i < kJogKeyQueueCapacity; ++i) ASSERT_TRUE(PushJogKeyEvent({kVkShift, true}));
  Desk().down[kRight] = false;
  EXPECT_FALSE(PushJogKeyEvent({kRight, false})) << "no room: the key-up is lost";
  DrainJogKeyEvents();
  EXPECT_FALSE(Held(kRight));
  EXPECT_EQ(Calls().back(), SoftStopCall(0)) << "the keyboard was asked and the jog stopped";
}

}  // namespace
