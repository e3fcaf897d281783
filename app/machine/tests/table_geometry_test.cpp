/*
 * Checks the geometry and limit functions of a machine table against hand-worked cases: which
 * corner is home, how machine coordinates become table coordinates, and when a tool, program, move
 * or stored work zero is out of bounds. Small builders fill a geometry or an input struct, the
 * function under test gets it as an argument, and its verdict and any output value are compared
 * with a case row. Most tests therefore share nothing and can run in any order. The last one also
 * writes the live settings store, so it resets that store before and after use.
 */
#include "table_geometry.h"

#include "config_file.h"
#include "runtime_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Takes the travels as they are, without a range check, because several tests depend on passing 0
// or a negative travel to mean an axis whose length is not known.
TableGeometry Table(int32_t x, int32_t y, int32_t z, HomeCorner corner) {
  TableGeometry g;
  g.TravelX = x;
  g.TravelY = y;
  g.TravelZ = z;
  g.Corner = corner;
  return g;
}

// Gives the trace messages a readable corner. The switch has no default, so a compiler that warns
// about unhandled enumerators can point here when a corner is added; until then such a value
// prints as "?".
const char* Name(HomeCorner c) {
  switch (c) {
    case HomeCorner::BottomLeft: return "bottom left";
    case HomeCorner::TopRight: return "top right";
    case HomeCorner::TopLeft: return "top left";
    case HomeCorner::BottomRight: return "bottom right";
  }
  return "?";
}

// Fills just what the tool check reads and sets no program fields, so an alarm raised from these
// inputs comes from the tool position alone. Both flags must be true for the position to count.
TravelCheckInputs HomedAt(float machineX, float machineY) {
  TravelCheckInputs in;
  in.Connected = true;
  in.Homed = true;
  in.MachineX = machineX;
  in.MachineY = machineY;
  return in;
}

// Fills just the program side and leaves the link and homing flags alone, so the tool check stays
// out of the result. The block count of 10 only has to be non-zero, since a count of 0 switches
// the program check off.
TravelCheckInputs ProgramAt(double originX, double originY, double minX, double maxX, double minY, double maxY) {
  TravelCheckInputs in;
  in.CardBlockCount = 10;
  in.OriginX = originX;
  in.OriginY = originY;
  in.ProgramMinX = minX;
  in.ProgramMaxX = maxX;
  in.ProgramMinY = minY;
  in.ProgramMaxY = maxY;
  return in;
}

// The axis is used directly as an array index, so callers must pass 0, 1 or 2. The offset the
// limit code works with is machine minus work: machine 990 with work 490 means that work 0 lies at
// machine 500.
SoftLimitInputs HomedAxis(int axis, float machine, float work) {
  SoftLimitInputs in;
  in.Connected = true;
  in.Homed = true;
  in.Machine[axis] = machine;
  in.Work[axis] = work;
  return in;
}

}  // namespace

// --- Home corner ---

TEST(TableGeometry, HomeCornerTakesB4OverB5OverB6) {
  struct Case {
    bool b4, b5, b6;
    HomeCorner corner;
    bool right, top;
  };
  // All eight flag combinations are listed, so the priority is fixed even where flags contradict
  // each other: B5 and B6 together give top left, and B4 wins over both. With no flag set the
  // corner is bottom left.
  const Case cases[] = {
      {false, false, false, HomeCorner::BottomLeft, false, false},
      {true, false, false, HomeCorner::TopRight, true, true},
      {false, true, false, HomeCorner::TopLeft, false, true},
      {false, false, true, HomeCorner::BottomRight, true, false},
      {true, true, false, HomeCorner::TopRight, true, true},
      {true, false, true, HomeCorner::TopRight, true, true},
      {false, true, true, HomeCorner::TopLeft, false, true},
      {true, true, true, HomeCorner::TopRight, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "B4 " << c.b4 << " B5 " << c.b5 << " B6 " << c.b6);
    EXPECT_EQ(HomeCornerFromFlags(c.b4, c.b5, c.b6), c.corner);
    HomeCornerFlags raw;  // as a caller may fill it, more than one flag set
    raw.TopRight = c.b4;
    raw.TopLeft = c.b5;
    raw.BottomRight = c.b6;
    EXPECT_EQ(HomeCornerOf(raw), c.corner);
    // Runs the same case from raw flags 4, 5 and 6 through the settings mapping, so a change to
    // either the indices or the priority on that path shows up here.
    ConfigRecord r;
    r.Flags[4] = c.b4;
    r.Flags[5] = c.b5;
    r.Flags[6] = c.b6;
    EXPECT_EQ(TableGeometryFrom(MapRuntimeSettings(r)).Corner, c.corner) << "through the settings mapping";
    EXPECT_EQ(HomeOnRight(c.corner), c.right);
    EXPECT_EQ(HomeAtTop(c.corner), c.top);
  }
}

// The three travels differ, so a swapped axis or an index off by one cannot pass unnoticed.
TEST(TableGeometry, TravelComesFromI9ToI11) {
  ConfigRecord r;
  r.Values[9] = 1500;
  r.Values[10] = 900;
  r.Values[11] = 120;
  const TableGeometry g = TableGeometryFrom(MapRuntimeSettings(r));
  EXPECT_EQ(g.TravelX, 1500);
  EXPECT_EQ(g.TravelY, 900);
  EXPECT_EQ(g.TravelZ, 120);
}

// --- Machine and table coordinates ---

TEST(TableGeometry, MachineWindowAndTableShiftFollowTheHomeCorner) {
  struct Case {
    HomeCorner corner;
    double x_low, x_high, y_low, y_high;
    double shift_x, shift_y;
  };
  // X MAX 1500, Y MAX 1000, Z MAX 200.
  const Case cases[] = {
      {HomeCorner::BottomLeft, 0, 1500, 0, 1000, -750, -500},
      {HomeCorner::TopRight, -1500, 0, -1000, 0, 750, 500},
      {HomeCorner::TopLeft, 0, 1500, -1000, 0, -750, 500},
      {HomeCorner::BottomRight, -1500, 0, 0, 1000, 750, -500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.corner));
    const TableGeometry g = Table(1500, 1000, 200, c.corner);
    const MachineWindow x = MachineTravelWindow(g, 0);
    const MachineWindow y = MachineTravelWindow(g, 1);
    const MachineWindow z = MachineTravelWindow(g, 2);
    EXPECT_EQ(x.Low, c.x_low);
    EXPECT_EQ(x.High, c.x_high);
    EXPECT_EQ(y.Low, c.y_low);
    EXPECT_EQ(y.High, c.y_high);
    EXPECT_EQ(z.Low, -200) << "machine Z 0 is the top whatever the corner";
    EXPECT_EQ(z.High, 0);
    EXPECT_EQ(TableShiftX(g), c.shift_x);
    EXPECT_EQ(TableShiftY(g), c.shift_y);
    // Both ends of the machine travel land on the table's edges.
    EXPECT_EQ(MachineToTableX(g, x.Low), -750);
    EXPECT_EQ(MachineToTableX(g, x.High), 750);
    EXPECT_EQ(MachineToTableY(g, y.Low), -500);
    EXPECT_EQ(MachineToTableY(g, y.High), 500);
  }
  // An axis index outside 0 to 2 must give an empty window of 0 to 0. A caller that reads a window
  // has to tell this apart from a real travel.
  const TableGeometry g = Table(1500, 1000, 200, HomeCorner::BottomLeft);
  EXPECT_EQ(MachineTravelWindow(g, 3).Low, 0) << "no window for A";
  EXPECT_EQ(MachineTravelWindow(g, 3).High, 0);
  EXPECT_EQ(MachineTravelWindow(g, -1).High, 0);
}

TEST(TableGeometry, HomeTopRightPutsMachineMinus750AtTableCentre) {
  const TableGeometry g = Table(1500, 1000, 100, HomeCorner::TopRight);
  EXPECT_EQ(MachineToTableX(g, -750), 0);
  EXPECT_EQ(MachineToTableX(g, -1500), -750);
  EXPECT_EQ(MachineToTableX(g, 0), 750);
}

// The halving must happen in double: 1001 / 2 in integers would give 500 and put the table centre
// half a millimetre off.
TEST(TableGeometry, OddTravelHalvesInDouble) {
  const TableGeometry g = Table(1001, 3, 0, HomeCorner::BottomLeft);
  EXPECT_EQ(TableShiftX(g), -500.5);
  EXPECT_EQ(TableShiftY(g), -1.5);
}

// --- Tool outside the table ---

TEST(TravelCheck, ToolOutsideTableBeyondTolerance) {
  struct Case {
    HomeCorner corner;
    float machine_x, machine_y;
    bool outside;
  };
  // X MAX 1500, Y MAX 1000.
  const Case cases[] = {
      {HomeCorner::BottomLeft, 1500.04f, 500, false},
      {HomeCorner::BottomLeft, 1500.06f, 500, true},
      {HomeCorner::BottomLeft, -0.04f, 500, false},
      {HomeCorner::BottomLeft, -0.06f, 500, true},
      {HomeCorner::BottomLeft, 750, 1000.04f, false},
      {HomeCorner::BottomLeft, 750, 1000.06f, true},
      {HomeCorner::BottomLeft, 750, -0.06f, true},
      {HomeCorner::BottomLeft, 0, 0, false},
      {HomeCorner::TopRight, -1500.04f, -1000.04f, false},
      {HomeCorner::TopRight, -1500.06f, -500, true},
      {HomeCorner::TopRight, 0.06f, -500, true},
      {HomeCorner::TopRight, -750, 0.06f, true},
      {HomeCorner::TopRight, 750, -500, true},  // a bottom-left reading on a top-right machine
      {HomeCorner::TopLeft, 1500, -1000, false},
      {HomeCorner::TopLeft, 1500, 0.06f, true},
      {HomeCorner::BottomRight, -1500, 1000, false},
      {HomeCorner::BottomRight, -1500, 1000.06f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << Name(c.corner) << " machine " << c.machine_x << ", " << c.machine_y);
    const TravelAlarms a = CheckProgramInsideTravel(Table(1500, 1000, 100, c.corner), HomedAt(c.machine_x, c.machine_y));
    EXPECT_EQ(a.ToolOutsideTable, c.outside);
    EXPECT_EQ(a.ProgramOutsideTravel, c.outside) << "the tool outside sets the program latch too, even with no program";
  }
}

// The position 5000, 5000 is far outside on both axes, so the missing flag is the one thing that
// can hold the alarm back. A position read without a link or before homing must not raise either
// latch.
TEST(TravelCheck, ToolIsCheckedOnlyConnectedAndHomed) {
  const TableGeometry g = Table(1500, 1000, 100, HomeCorner::BottomLeft);
  struct Case {
    bool connected, homed;
  };
  const Case cases[] = {{false, true}, {true, false}, {false, false}};
  for (const Case& c : cases) {
    TravelCheckInputs in = HomedAt(5000, 5000);
    in.Connected = c.connected;
    in.Homed = c.homed;
    const TravelAlarms a = CheckProgramInsideTravel(g, in);
    EXPECT_FALSE(a.ToolOutsideTable) << c.connected << c.homed;
    EXPECT_FALSE(a.ProgramOutsideTravel) << c.connected << c.homed;
  }
}

// --- Program outside the travel ---

TEST(TravelCheck, ProgramExtentsAgainstTheTable) {
  struct Case {
    double origin_x, origin_y;
    double min_x, max_x, min_y, max_y;
    bool outside;
  };
  // 1500 x 1000 table: X -750..750, Y -500..500 in table coordinates.
  const Case cases[] = {
      {-740, 0, -10, 500, 0, 100, false},  // -740 - 10 = -750 is not below -750.05
      {-741, 0, -10, 500, 0, 100, true},   // one more millimetre to the left
      {-740.04, 0, -10, 500, 0, 100, false},
      {-740.06, 0, -10, 500, 0, 100, true},
      {250, 0, -10, 500, 0, 100, false},  // 750 on the right edge
      {250.06, 0, -10, 500, 0, 100, true},
      {0, 400, -10, 10, -20, 100, false},  // 500 on the top edge
      {0, 400.06, -10, 10, -20, 100, true},
      {0, -480, -10, 10, -20, 100, false},  // -500 on the bottom edge
      {0, -480.06, -10, 10, -20, 100, true},
      {0, 0, -751, 751, -501, 501, true},
      {0, 0, 0, 0, 0, 0, false},
  };
  const TableGeometry g = Table(1500, 1000, 100, HomeCorner::BottomLeft);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "origin " << c.origin_x << ", " << c.origin_y << " X " << c.min_x << ".."
                                    << c.max_x << " Y " << c.min_y << ".." << c.max_y);
    const TravelAlarms a =
        CheckProgramInsideTravel(g, ProgramAt(c.origin_x, c.origin_y, c.min_x, c.max_x, c.min_y, c.max_y));
    EXPECT_EQ(a.ProgramOutsideTravel, c.outside);
    EXPECT_FALSE(a.ToolOutsideTable) << "the program does not move the tool latch";
  }
}

// The origin alone is far off the table, so the check must be skipped because of the block count
// and not because the extents happen to fit.
TEST(TravelCheck, ProgramWithoutCardBlocksIsNotChecked) {
  TravelCheckInputs in = ProgramAt(5000, 5000, 0, 10, 0, 10);
  in.CardBlockCount = 0;
  EXPECT_FALSE(CheckProgramInsideTravel(Table(1500, 1000, 100, HomeCorner::BottomLeft), in).ProgramOutsideTravel);
}

TEST(TravelCheck, ProgramUsesTheCachedOriginOnlyWhileExecutingPastLineOne) {
  struct Case {
    uint8_t run_state;
    int32_t line;
    bool cached;
  };
  const Case cases[] = {
      {1, 2, true}, {1, 1000, true}, {1, 1, false}, {1, 0, false},
      {0, 5, false}, {2, 5, false}, {3, 5, false},
  };
  const TableGeometry g = Table(1500, 1000, 100, HomeCorner::BottomLeft);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "run state " << int(c.run_state) << " line " << c.line);
    EXPECT_EQ(ProgramRunPastFirstLine(c.run_state, c.line), c.cached);
    // The live origin has moved with the run, the cached one is where the program was placed.
    TravelCheckInputs in = ProgramAt(700, 0, 0, 100, 0, 100);
    in.CachedOriginX = -50;
    in.CachedOriginY = 0;
    in.CardRunState = c.run_state;
    in.CardCurrentLine = c.line;
    EXPECT_EQ(CheckProgramInsideTravel(g, in).ProgramOutsideTravel, !c.cached);
  }
}

// Each axis is switched off on its own. With travel 0 x 1000, X 500 is ignored although it would
// lie outside a table of zero width, while Y 1000.06 becomes 500.06 and raises the alarm.
TEST(TravelCheck, TravelOfZeroOrLessLeavesThatAxisUnchecked) {
  struct Case {
    int32_t travel_x, travel_y;
    float machine_x, machine_y;
    bool tool_outside;
  };
  const Case cases[] = {
      {0, 0, 500, 300, false},
      {-10, 0, 500, 300, false},
      {0, 1000, 500, 1000.06f, true},  // Y still has a travel and is checked
      {0, 1000, 500, 1000, false},
      {1500, 0, 1500.06f, 300, true},
      {1500, -1, 1500, 300, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "travel " << c.travel_x << " x " << c.travel_y << " machine " << c.machine_x
                                    << ", " << c.machine_y);
    const TableGeometry g = Table(c.travel_x, c.travel_y, 0, HomeCorner::BottomLeft);
    EXPECT_EQ(CheckProgramInsideTravel(g, HomedAt(c.machine_x, c.machine_y)).ToolOutsideTable, c.tool_outside);
  }
  const TravelAlarms a =
      CheckProgramInsideTravel(Table(0, 0, 0, HomeCorner::TopRight), ProgramAt(300, -200, -10, 500, -20, 100));
  EXPECT_FALSE(a.ProgramOutsideTravel) << "a program on a machine of unknown travel is not outside";
  // The program check follows the same rule per axis: X has no travel, yet Y 450 + 100 = 550 is
  // past the top edge at 500.
  EXPECT_TRUE(CheckProgramInsideTravel(Table(0, 1000, 0, HomeCorner::BottomLeft),
                                       ProgramAt(0, 450, -10, 10, 0, 100))
                  .ProgramOutsideTravel);
}

// --- Soft limits ---

TEST(SoftLimits, TargetsAgainstTheTravelWindow) {
  struct Case {
    const char* what;
    HomeCorner corner;
    int axis;
    float machine, work;
    double target;
    bool allowed;
    double result;
  };
  // X MAX 1000, Y MAX 600, Z MAX 200.
  const Case cases[] = {
      {"X+ standing at the upper limit", HomeCorner::BottomLeft, 0, 999.995f, 499.995f, 600, false, 600},
      {"X+ limited to machine X 1000", HomeCorner::BottomLeft, 0, 990, 490, 590, true, 500},
      {"X+ inside the window", HomeCorner::BottomLeft, 0, 990, 490, 495, true, 495},
      {"X- away from the upper limit", HomeCorner::BottomLeft, 0, 999.995f, 499.995f, 400, true, 400},
      {"X at the limit, no move", HomeCorner::BottomLeft, 0, 999.995f, 499.995f, 499.995f, true, 499.995f},
      {"X- standing at the lower limit", HomeCorner::BottomLeft, 0, 0.005f, -499.995f, -600, false, -600},
      {"X- limited to machine X 0", HomeCorner::BottomLeft, 0, 10, -490, -600, true, -500},
      {"X+ just before the at-limit band", HomeCorner::BottomLeft, 0, 999.98f, 999.98f, 1200, true, 1000},
      {"X+ home right limited to machine 0", HomeCorner::TopRight, 0, -10, -10, 50, true, 0},
      {"X- home right limited to -X MAX", HomeCorner::BottomRight, 0, -10, -10, -2000, true, -1000},
      {"X+ home right at machine 0", HomeCorner::BottomRight, 0, -0.005f, 20, 30, false, 30},
      {"Y+ home top limited to machine 0", HomeCorner::TopLeft, 1, -300, 0, 500, true, 300},
      {"Y- home bottom limited to machine 0", HomeCorner::BottomRight, 1, 300, 0, -500, true, -300},
      {"Y+ home bottom limited to Y MAX", HomeCorner::BottomLeft, 1, 300, 0, 500, true, 300},
      {"Z+ at machine -0.005", HomeCorner::BottomLeft, 2, -0.005f, -0.005f, 10, false, 10},
      {"Z+ at machine -0.005 with a work offset", HomeCorner::BottomLeft, 2, -0.005f, 20, 30, false, 30},
      {"Z- at machine -0.005", HomeCorner::BottomLeft, 2, -0.005f, -0.005f, -10, true, -10},
      {"Z+ limited to machine 0", HomeCorner::BottomLeft, 2, -50, -50, 10, true, 0},
      {"Z- limited to -Z MAX", HomeCorner::TopRight, 2, -150, -150, -300, true, -200},
      {"A passes unchanged", HomeCorner::BottomLeft, 3, 0, 0, 99999, true, 99999},
      {"negative axis passes unchanged", HomeCorner::BottomLeft, -1, 0, 0, 99999, true, 99999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TableGeometry g = Table(1000, 600, 200, c.corner);
    SoftLimitInputs in;
    in.Connected = true;
    in.Homed = true;
    // The table also holds axes 3 and -1, which have no reading to set here; without this guard
    // the -1 case would write in front of the arrays.
    if (c.axis >= 0 && c.axis <= 2) {
      in.Machine[c.axis] = c.machine;
      in.Work[c.axis] = c.work;
    }
    // The function changes the target in place, so each case works on a copy that can be compared
    // with the expected result.
    double target = c.target;
    EXPECT_EQ(ClampToSoftLimits(g, in, c.axis, &target), c.allowed);
    EXPECT_DOUBLE_EQ(target, c.result);
  }
}

// Machine position 2000 lies beyond the travel of 1000, and the targets reach far past both ends.
// With the limits active, -1e6 would be cut and 1e6 refused, so a target that comes back exactly
// as it went in proves that no limit was applied.
TEST(SoftLimits, OffWithoutLinkHomingOrTravel) {
  struct Case {
    const char* what;
    bool connected, homed;
    int32_t travel;
  };
  const Case cases[] = {
      {"not homed", true, false, 1000},
      {"not connected", false, true, 1000},
      {"travel 0", true, true, 0},
      {"negative travel", true, true, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TableGeometry g = Table(c.travel, c.travel, c.travel, HomeCorner::BottomLeft);
    for (int axis = 0; axis < 3; ++axis) {
      SoftLimitInputs in = HomedAxis(axis, 2000, 2000);
      in.Connected = c.connected;
      in.Homed = c.homed;
      for (double t : {-1e6, 1e6, 2500.0}) {
        double target = t;
        EXPECT_TRUE(ClampToSoftLimits(g, in, axis, &target)) << axis;
        EXPECT_EQ(target, t) << axis;
      }
    }
  }
}

// NaN compares false with everything and would slip through plain range comparisons, so it needs
// its own test ahead of them. The refusal must hold even where finite targets pass unchanged, that
// is before homing and on axis 3. A null target pointer is refused in the same way.
TEST(SoftLimits, TargetThatIsNoNumberIsRefused) {
  const TableGeometry g = Table(1000, 600, 200, HomeCorner::BottomLeft);
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
  for (bool homed : {true, false}) {
    SoftLimitInputs in = HomedAxis(0, 500, 500);
    in.Homed = homed;
    for (double t : bad) {
      double target = t;
      EXPECT_FALSE(ClampToSoftLimits(g, in, 0, &target)) << t << " homed " << homed;
      EXPECT_FALSE(ClampToSoftLimits(g, in, 3, &target)) << t << " on A";
    }
  }
  EXPECT_FALSE(ClampToSoftLimits(g, HomedAxis(0, 500, 500), 0, nullptr));
}

// The offset must be subtracted in float before it is widened to double. Near 987 a float moves in
// steps of about 0.00006, so the float difference is rounded and differs from the one taken in
// double.
TEST(SoftLimits, WorkOffsetIsTakenInSinglePrecision) {
  const float machine = 987.654f;
  const float work = 0.001f;
  const float single = machine - work;
  const double wide = static_cast<double>(machine) - static_cast<double>(work);
  ASSERT_NE(static_cast<double>(single), wide) << "the case must tell the two precisions apart";
  double target = 5000;
  ASSERT_TRUE(ClampToSoftLimits(Table(1000, 600, 200, HomeCorner::BottomLeft), HomedAxis(0, machine, work), 0, &target));
  // Exact equality is intended, since a tolerance would hide the rounding this test is about. The
  // upper limit in work coordinates is 1000 minus the offset, about 12.347, and the lower one
  // further down is 0 minus the offset, about -987.653.
  EXPECT_EQ(target, 1000.0 - static_cast<double>(single));
  target = -5000;
  ASSERT_TRUE(ClampToSoftLimits(Table(1000, 600, 200, HomeCorner::BottomLeft), HomedAxis(0, machine, work), 0, &target));
  EXPECT_EQ(target, 0.0 - static_cast<double>(single));
}

// --- Targets of commanded moves ---

TEST(MoveTargets, RefusedOutsideTheTravelNeverMovedToTheLimit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    HomeCorner corner;
    bool homed;
    int axis;
    MoveFrame frame;
    float machine, work;
    double target;
    TargetVerdict verdict;
  };
  // Travel 1000 x 600 x 200.
  const Case cases[] = {
      {"machine X inside", HomeCorner::BottomLeft, true, 0, MoveFrame::Machine, 10, 10, 999, TargetVerdict::Inside},
      {"machine X at its end", HomeCorner::BottomLeft, true, 0, MoveFrame::Machine, 10, 10, 1000.004,
       TargetVerdict::Inside},
      {"machine X past its end", HomeCorner::BottomLeft, true, 0, MoveFrame::Machine, 10, 10, 1000.01,
       TargetVerdict::OutsideTravel},
      {"scenario X 5000 on a 1000 mm table", HomeCorner::BottomLeft, true, 0, MoveFrame::Machine, 10, 10, 5000,
       TargetVerdict::OutsideTravel},
      {"machine X below 0, home left", HomeCorner::BottomLeft, true, 0, MoveFrame::Machine, 10, 10, -1,
       TargetVerdict::OutsideTravel},
      {"machine X -999, home right", HomeCorner::TopRight, true, 0, MoveFrame::Machine, -10, -10, -999,
       TargetVerdict::Inside},
      {"machine Y +1, home top", HomeCorner::TopLeft, true, 1, MoveFrame::Machine, -10, -10, 1,
       TargetVerdict::OutsideTravel},
      {"work Z shifted by the offset", HomeCorner::BottomLeft, true, 2, MoveFrame::Work, -50, 0, 50,
       TargetVerdict::Inside},
      {"work Z above machine 0", HomeCorner::BottomLeft, true, 2, MoveFrame::Work, -50, 0, 50.1,
       TargetVerdict::OutsideTravel},
      {"work Z below -Z MAX", HomeCorner::BottomLeft, true, 2, MoveFrame::Work, -50, 0, -150.1,
       TargetVerdict::OutsideTravel},
      {"not homed: a move as long as the travel", HomeCorner::BottomLeft, false, 0, MoveFrame::Work, 0, 3, 1003,
       TargetVerdict::Inside},
      {"not homed: X 100000", HomeCorner::BottomLeft, false, 0, MoveFrame::Work, 0, 0, 100000,
       TargetVerdict::OutsideTravel},
      {"not homed: longer than the Z travel down", HomeCorner::BottomLeft, false, 2, MoveFrame::Work, 0, -10, -211,
       TargetVerdict::OutsideTravel},
      {"not homed, machine frame", HomeCorner::BottomLeft, false, 1, MoveFrame::Machine, 100, 0, -499,
       TargetVerdict::Inside},
      {"NaN", HomeCorner::BottomLeft, true, 0, MoveFrame::Work, 0, 0, nan, TargetVerdict::NotFinite},
      {"infinity, not homed", HomeCorner::BottomLeft, false, 1, MoveFrame::Work, 0, 0, -inf, TargetVerdict::NotFinite},
      {"axis A", HomeCorner::BottomLeft, true, 3, MoveFrame::Work, 0, 0, 1, TargetVerdict::UnknownAxis},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoftLimitInputs in;
    in.Connected = true;
    in.Homed = c.homed;
    if (c.axis >= 0 && c.axis <= 2) {
      in.Machine[c.axis] = c.machine;
      in.Work[c.axis] = c.work;
    }
    EXPECT_EQ(CheckMoveTarget(Table(1000, 600, 200, c.corner), in, c.axis, c.frame, c.target), c.verdict);
  }
}

// With no travel set, the move length is held to kUnsetTravelMm even though the axis is homed. The
// start is at 0, so the target equals the length of the move and one more millimetre tips the
// verdict.
TEST(MoveTargets, UnsetTravelBoundsTheMoveLength) {
  SoftLimitInputs in = HomedAxis(0, 0, 0);
  const TableGeometry g = Table(0, 0, 0, HomeCorner::BottomLeft);
  EXPECT_EQ(CheckMoveTarget(g, in, 0, MoveFrame::Work, kUnsetTravelMm), TargetVerdict::Inside);
  EXPECT_EQ(CheckMoveTarget(g, in, 0, MoveFrame::Work, kUnsetTravelMm + 1), TargetVerdict::OutsideTravel);
  double low = 0, high = 0;
  // The offset is -10 - 0 = -10, so the Z window of -200 to 0 becomes -190 to 10 in work
  // coordinates. An axis without a window makes the call return false, so its result has to be
  // checked before low and high are used.
  ASSERT_TRUE(AllowedTargetRange(Table(1000, 600, 200, HomeCorner::BottomLeft), HomedAxis(2, -10, 0), 2,
                                 MoveFrame::Work, &low, &high));
  EXPECT_DOUBLE_EQ(low, -190);
  EXPECT_DOUBLE_EQ(high, 10);
  EXPECT_FALSE(AllowedTargetRange(g, in, 4, MoveFrame::Work, &low, &high));
}

// --- Work zero drift ---

TEST(WorkZeroDriftCheck, DriftBeyondTolerancePerSystemAndAxis) {
  struct Case {
    const char* what;
    int32_t system;
    int axis;
    int32_t stored_um;
    bool valid;
    float machine, work;
    bool drifted;
  };
  const Case cases[] = {
      {"G54 X 100.04 on a zero of 100", 0, 0, 100000, true, 100.04f, 0, false},
      {"G54 X 100.06 on a zero of 100", 0, 0, 100000, true, 100.06f, 0, true},
      {"G54 X 99.94 on a zero of 100", 0, 0, 100000, true, 99.94f, 0, true},
      {"offset from a non-zero work position", 0, 0, 100000, true, 150.06f, 50, true},
      {"G55 Y in tolerance", 1, 1, -87654, true, -87.62f, 0, false},
      {"G55 Y out of tolerance", 1, 1, -87654, true, -87.71f, 0, true},
      {"G56 Z out of tolerance", 2, 2, -25000, true, -40, -15.07f, true},
      {"no stored zero: no drift", 0, 0, 100000, false, 500, 0, false},
      {"system 3 counts as G54", 3, 0, 100000, true, 100.06f, 0, true},
      {"system -1 counts as G54", -1, 0, 100000, true, 100.06f, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Repeats the fallback expected of the checked function: a system number outside 0 to 2 uses
    // the first row, so the stored zero must be placed there. It also keeps the index within the
    // array.
    const int w = (c.system >= 0 && c.system <= 2) ? c.system : 0;
    WorkZeroDriftInputs in;
    in.Connected = true;
    in.SelectedSystem = c.system;
    in.Zeros.Micrometres[w][c.axis] = c.stored_um;
    in.Zeros.Valid[w][c.axis] = c.valid;
    in.Machine[c.axis] = c.machine;
    in.Work[c.axis] = c.work;
    WorkZeroDrift drift;
    EXPECT_EQ(CheckWorkZeroDrift(in, &drift), c.drifted);
    // The subtraction is narrowed to float before the stored zero is taken off in double, because
    // the results below are compared exactly. An axis without a valid stored zero must report 0,
    // not its whole offset.
    const double expected =
        c.valid ? static_cast<double>(static_cast<float>(c.machine - c.work)) - c.stored_um / 1000.0 : 0.0;
    const double got[3] = {drift.X, drift.Y, drift.Z};
    for (int a = 0; a < 3; ++a) EXPECT_EQ(got[a], a == c.axis ? expected : 0.0) << "axis " << a;
  }
}

// The readings stay the same and just the selection changes: against G55 the drift is 300 - 300 =
// 0, against G54 it is 300 - 0 = 300. A zero that does not match in an unselected system must not
// raise the alarm.
TEST(WorkZeroDriftCheck, OnlyTheSelectedSystemCounts) {
  WorkZeroDriftInputs in;
  in.Connected = true;
  in.SelectedSystem = 1;
  in.Machine[0] = 300;
  in.Zeros.Micrometres[0][0] = 0;  // G54 far away
  in.Zeros.Valid[0][0] = true;
  in.Zeros.Micrometres[1][0] = 300000;  // G55 matches
  in.Zeros.Valid[1][0] = true;
  WorkZeroDrift drift;
  EXPECT_FALSE(CheckWorkZeroDrift(in, &drift));
  in.SelectedSystem = 0;
  EXPECT_TRUE(CheckWorkZeroDrift(in, &drift));
  EXPECT_EQ(drift.X, 300.0);
}

TEST(WorkZeroDriftCheck, NotConnectedReportsNothingAndLeavesTheDrift) {
  WorkZeroDriftInputs in;
  in.Machine[0] = 500;
  in.Zeros.Valid[0][0] = true;
  WorkZeroDrift drift;
  // Three distinct non-zero values are set beforehand so that any write, even a reset to 0, would
  // be noticed. Without a link the last known drift has to survive the call.
  drift.X = 1.25;
  drift.Y = -2.5;
  drift.Z = 3.75;
  EXPECT_FALSE(CheckWorkZeroDrift(in, &drift));
  EXPECT_EQ(drift.X, 1.25);
  EXPECT_EQ(drift.Y, -2.5);
  EXPECT_EQ(drift.Z, 3.75);
  in.Connected = true;
  EXPECT_TRUE(CheckWorkZeroDrift(in, nullptr)) << "the drift is optional";
}

TEST(WorkZeroDriftCheck, OffsetIsTakenInSinglePrecision) {
  const float machine = 987.654f;
  const float work = 0.001f;
  const float single = machine - work;
  ASSERT_NE(static_cast<double>(single), static_cast<double>(machine) - static_cast<double>(work));
  WorkZeroDriftInputs in;
  in.Connected = true;
  in.Machine[0] = machine;
  in.Work[0] = work;
  // The stored zero is close enough to the offset to stay far below the tolerance, so no drift is
  // flagged, yet the value is still reported. The exact comparison then shows whether the offset
  // was rounded to float first.
  in.Zeros.Micrometres[0][0] = 987653;
  in.Zeros.Valid[0][0] = true;
  WorkZeroDrift drift;
  EXPECT_FALSE(CheckWorkZeroDrift(in, &drift));
  EXPECT_EQ(drift.X, static_cast<double>(single) - 987.653);
}

TEST(WorkZeroDriftCheck, StoredZerosFromI37AndB20) {
  ConfigRecord r;
  // The nine zeros lie one after another, three axes per system, so the index is 3 * system +
  // axis. The values are unique (n = 4 gives 5004) and the flags alternate, so a shift by one or a
  // swap of system and axis changes the result.
  for (int n = 0; n < 9; ++n) {
    r.Values[37 + n] = 1000 * (n + 1) + n;
    r.Flags[20 + n] = n % 2 == 0;
  }
  r.Values[36] = 77;  // neighbours stay out
  r.Flags[19] = true;
  const StoredWorkZeros z = StoredWorkZerosFrom(r);
  for (int w = 0; w < 3; ++w) {
    for (int a = 0; a < 3; ++a) {
      const int n = 3 * w + a;
      EXPECT_EQ(z.Micrometres[w][a], 1000 * (n + 1) + n) << w << a;
      EXPECT_EQ(z.Valid[w][a], n % 2 == 0) << w << a;
    }
  }

  // From here on the live settings are used instead of a local record. The reset clears what
  // earlier tests may have left, and the second one at the end keeps the G56 zero from reaching
  // later tests. The index 3 * 2 + 1 = 7 addresses value 44 and flag 27.
  ResetConfigStateForTest();
  SetSettingValue(37 + 3 * 2 + 1, -87654);  // G56 Y
  SetSettingFlag(20 + 3 * 2 + 1, true);
  const StoredWorkZeros live = CurrentStoredWorkZeros();
  EXPECT_EQ(live.Micrometres[2][1], -87654);
  EXPECT_TRUE(live.Valid[2][1]);
  EXPECT_FALSE(live.Valid[0][0]);
  ResetConfigStateForTest();
}
