/*
 * Drives CommandAxisMove and CommandXYMove over a recording card and compares the result, the
 * logged card calls and the refusal text. The fixture starts homed with a shifted work zero, so
 * the limits expected for work targets differ from the machine ones. A refused move is read back
 * through LastMoveRefusal, which MoveRefusalText turns into the operator's sentence.
 */
#include "axis_moves.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "motion_recording_card.h"

namespace {

class AxisMoves : public OnMotionCard {
 protected:
  void SetUp() override {
    OnMotionCard::SetUp();
    MachineStatus().Homed = true;
    // Work zero at machine (500, 100, -10).
    At(0, 0, 0, 500, 100, -10);
  }
};

TEST_F(AxisMoves, RefusedTargetsNeverReachTheCard) {
  struct Case {
    const char* what;
    int axis;
    MoveFrame frame;
    double target;
    MoveResult result;
    std::wstring text;
  };
  // Work limits are the machine limits minus the work zero: X 0 to 1000 less 500 gives -500 to
  // 500, and Z -100 to 0 plus 10 gives -90 to 10. The machine-frame Y case keeps its unshifted 0
  // to 800.
  const Case cases[] = {
      {"X beyond the table", 0, MoveFrame::Work, 500.5, MoveResult::OutsideTravel,
       L"X target 500.500 lies outside the travel (allowed -500.000 ~ 500.000)."},
      {"Z above machine 0", 2, MoveFrame::Work, 10.5, MoveResult::OutsideTravel,
       L"Z target 10.500 lies outside the travel (allowed -90.000 ~ 10.000)."},
      {"machine Y beyond Y MAX", 1, MoveFrame::Machine, 801, MoveResult::OutsideTravel,
       L"Y target 801.000 lies outside the travel (allowed 0.000 ~ 800.000)."},
      {"NaN", 0, MoveFrame::Work, std::nan(""), MoveResult::NotFinite, L"X target is not a valid number."},
      {"axis A", 3, MoveFrame::Work, 1, MoveResult::UnknownAxis, L"Unknown axis."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The log outlives a case, so it is emptied to tie the check below to this target alone.
    Calls().clear();
    EXPECT_EQ(CommandAxisMove(c.axis, c.frame, 100, 1000, 100, c.target), c.result);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(LastMoveRefusal().Result, c.result);
    EXPECT_EQ(MoveRefusalText(LastMoveRefusal()), c.text);
  }
}

TEST_F(AxisMoves, TakenAndBusyFollowTheCard) {
  // Z 10 is exactly the upper work limit, which still counts as inside.
  EXPECT_EQ(CommandAxisMove(2, MoveFrame::Work, 100, 1000, 200, 10), MoveResult::Taken);
  EXPECT_EQ(Calls(), std::vector<CardCall>{Move(2, 100, 1000, 200, 10)});
  FakeCard().xy_result = 1;
  EXPECT_EQ(CommandXYMove(MoveFrame::Work, 100, 1000, 200, 1, 2), MoveResult::Busy);
  EXPECT_EQ(MoveRefusalText(LastMoveRefusal()), L"X/Y command was not accepted (axis busy).");
  // No machine-coordinate entry is bound on this card: refused, not skipped silently.
  EXPECT_EQ(CommandAxisMove(0, MoveFrame::Machine, 100, 1000, 200, 10), MoveResult::Busy);
}

TEST_F(AxisMoves, BothTargetsOfATwoAxisMoveAreCheckedBeforeEitherIsSent) {
  WithoutTwoAxisMove();
  // Y reaches from -100 to 700 in work coordinates, so 900 is refused. X 10 is valid by itself,
  // and the empty log proves it was not sent ahead of the Y check.
  EXPECT_EQ(CommandXYMove(MoveFrame::Work, 100, 1000, 200, 10, 900), MoveResult::OutsideTravel);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(LastMoveRefusal().Axis, 1);
  EXPECT_EQ(CommandXYMove(MoveFrame::Work, 100, 1000, 200, 10, 20), MoveResult::Taken);
  EXPECT_EQ(Calls(), (std::vector<CardCall>{Move(0, 100, 1000, 200, 10), Move(1, 100, 1000, 200, 20)}));
}

TEST_F(AxisMoves, UnhomedMoveMayNotBeLongerThanTheTravel) {
  MachineStatus().Homed = false;
  // Without homing the window is the travel length either way, so 1000 passes here although a
  // homed X ends at 500.
  EXPECT_EQ(CommandAxisMove(0, MoveFrame::Work, 100, 1000, 200, 1000), MoveResult::Taken);
  EXPECT_EQ(CommandAxisMove(0, MoveFrame::Work, 100, 1000, 200, 1E5), MoveResult::OutsideTravel);
  EXPECT_EQ(MoveRefusalText(LastMoveRefusal()),
            L"X target 100000.000 lies outside the travel (allowed -1000.000 ~ 1000.000).");
  // Just the first move was logged; the refused one added nothing.
  EXPECT_EQ(Calls().size(), 1u);
}

TEST_F(AxisMoves, TurkishText) {
  ApplyUiLanguage(0);
  // One millimetre above the Z limit of 10; the numbers keep their decimal point in Turkish too.
  EXPECT_EQ(CommandAxisMove(2, MoveFrame::Work, 100, 1000, 200, 11), MoveResult::OutsideTravel);
  EXPECT_EQ(MoveRefusalText(LastMoveRefusal()), L"Z hedefi 11.000 eksen kursunun dışında (izin verilen -90.000 ~ 10.000).");
}

}  // namespace
