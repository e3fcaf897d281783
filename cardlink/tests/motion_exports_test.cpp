/*
 * Covers motion commands at three levels. The writer functions get a request buffer, card status,
 * settings and a position snapshot directly, so slot values, command bits and refusals can be
 * checked byte by byte. The exports work on one shared request image, which their tests clear
 * first so that a command still waiting there cannot block them. The last group drives the exports
 * against a simulated card and polls status and position, because a command returns before its
 * motion is done.
 */
#include "motion_exports.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "export_test_support.h"
#include "frame_layout.h"
#include "plenar_q7.h"

using namespace frame;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The target is in steps and the rate in steps per second. A ramp comes from (speed² - end speed²)
// / (2 * acceleration), with the entry speed for accel_ramp and the exit speed for decel_ramp.
struct Slot {
  int32_t target;
  uint16_t accel_ramp, rate, decel_ramp;
};

Slot ReadSlot(const RequestBytes& r, int axis) {
  // A slot is a 32-bit target followed by three 16-bit fields at offsets 4, 6 and 8. The braces
  // below fill Slot by position, so its members must stay in this order.
  const size_t at = req::SlotOffset(axis);
  return {GetI32(r.data(), at), GetU16(r.data(), at + 4), GetU16(r.data(), at + 6), GetU16(r.data(), at + 8)};
}

// Each test gets a new fixture object, so request and status start as zeros: no axis busy, no
// command bit set.
class MotionRequest : public ::testing::Test {
 protected:
  RequestBytes request{};
  RequestBytes status{};
  MotionSettings settings;  // 320 steps/mm, entry and exit 50 mm/min
  // Work positions are at mm[axis] and machine positions at mm[axis + 5].
  PositionSet snapshot;
};

// The speed of 5 mm/min is raised to 10, and 10 * 320 / 60 = 53.3 is cut to 53. Since 10 is below
// the entry and exit speed of 50, speed² - 50² is negative and both ramps become 0.
TEST_F(MotionRequest, SlowMoveUsesMinimumSpeedAndNoRamps) {
  ASSERT_EQ(WriteMovePos(request.data(), status.data(), settings, 0, 500, 5, 500, 10.0f), 0);
  const Slot x = ReadSlot(request, 0);
  EXPECT_EQ(x.rate, 53);
  EXPECT_EQ(x.target, 3200);
  EXPECT_EQ(x.accel_ramp, 0);
  EXPECT_EQ(x.decel_ramp, 0);
  EXPECT_EQ(request[req::kMoveBits], 0x01);
}

TEST_F(MotionRequest, LongRampIsLimitedToItsField) {
  ASSERT_EQ(WriteMovePos(request.data(), status.data(), settings, 2, 800, 12000, 65535, 1.0f), 0);
  const Slot z = ReadSlot(request, 2);
  EXPECT_EQ(z.accel_ramp, 65535);  // (12000² - 50²) / 1600 = 89998.4
  // 143997500 / 131070 is 1098.6, so the fraction of a ramp is dropped, not rounded.
  EXPECT_EQ(z.decel_ramp, 1098);   // (12000² - 50²) / 131070
  EXPECT_EQ(request[req::kMoveBits], 0x04);
}

TEST_F(MotionRequest, FastRateSaturatesInsteadOfWrapping) {
  // 12300 mm/min at 320 steps/mm is 65600 steps/s; its low 16 bits would be 64.
  ASSERT_EQ(WriteMovePos(request.data(), status.data(), settings, 1, 1000, 12300, 1000, 5.0f), 0);
  EXPECT_EQ(ReadSlot(request, 1).rate, 65535);
  ASSERT_EQ(WriteMoveToSnapshotMachine(request.data(), status.data(), settings, snapshot, 1, 1000, 12300, 1000), 0);
  EXPECT_EQ(ReadSlot(request, 1).rate, 65535);
}

// -0.0015625 mm at 320 steps/mm is -0.5 steps. The move goes to -1, while setting the position
// drops the fraction and gives 0.
TEST_F(MotionRequest, MoveRoundsHalfAwayButSetPositionTruncates) {
  ASSERT_EQ(WriteMovePos(request.data(), status.data(), settings, 0, 1000, 1000, 1000, -0.0015625f), 0);
  EXPECT_EQ(ReadSlot(request, 0).target, -1);
  ASSERT_EQ(WriteSetPosition(request.data(), settings, false, 0, -0.0015625f), 0);
  EXPECT_EQ(ReadSlot(request, 0).target, 0);
  EXPECT_EQ(request[req::kSetPosBits], 0x01);
}

// A move of one axis drops the machine target bits of all five, 0x1F to 0, not just its own bit
// 0x08.
TEST_F(MotionRequest, MoveClearsMachineTargets) {
  request[req::kMachineTargetBits] = 0x1F;
  ASSERT_EQ(WriteMovePos(request.data(), status.data(), settings, 3, 1000, 1000, 1000, 1.0f), 0);
  EXPECT_EQ(request[req::kMachineTargetBits], 0);
  EXPECT_EQ(request[req::kMoveBits], 0x08);
}

// Every refused command leaves the whole request as it was.
struct RefusedCase {
  std::string what;
  // Status, settings and snapshot are all writable here, so a case can spoil one input and then
  // make the call with otherwise good values.
  std::function<int(uint8_t*, uint8_t*, MotionSettings&, PositionSet&)> call;
  // Not always nonzero: some commands ignore an unknown axis and still return 0, and one answers
  // -1.
  int result;
};

// googletest finds this function by its name and prints the case text instead of the raw bytes of
// the struct.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.what; }

class RefusedMotion : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedMotion, LeavesTheRequestUnchanged) {
  RequestBytes request{}, status{};
  // Neighbouring bytes differ in this pattern, so a stray write, even of zeros, shows up in the
  // comparison.
  for (size_t i = 0; i < request.size(); ++i) request[i] = static_cast<uint8_t>(i * 7);
  request[req::kMoveBits] = 0;
  const RequestBytes before = request;
  MotionSettings s;
  PositionSet snapshot;
  EXPECT_EQ(GetParam().call(request.data(), status.data(), s, snapshot), GetParam().result) << GetParam().what;
  EXPECT_EQ(request, before) << GetParam().what;
}

// Busy bits are shifted by one against command bits: X is 0x02, Y 0x04 and Z 0x08. The range cases
// pass the signed 32-bit limit of 2147483647 steps: 7.0e6 mm * 320 is 2.24e9, and -40000 mm *
// 65535 is about -2.6e9. A machine value of -1e300 is finite as a double, but the work target
// computed from it does not fit a float. For an unknown axis the result depends on the command: 1
// for most moves, -1 for the machine move, 0 for homing and setting a position.
const RefusedCase kRefusedCases[] = {
    {"axis above 4", [](uint8_t* r, uint8_t* st, MotionSettings& s, PositionSet&) { return WriteMovePos(r, st, s, 5, 1, 1000, 1, 1.0f); }, 1},
    {"moving axis", [](uint8_t* r, uint8_t* st, MotionSettings& s, PositionSet&) { st[rep::kAxisBusyBits] = 0x08; return WriteMovePos(r, st, s, 2, 1, 1000, 1, 1.0f); }, 1},
    {"steps per mm 0", [](uint8_t* r, uint8_t* st, MotionSettings& s, PositionSet&) { s.steps_per_mm[0] = 0; return WriteMovePos(r, st, s, 0, 1, 1000, 1, 1.0f); }, 1},
    {"target NaN", [](uint8_t* r, uint8_t* st, MotionSettings& s, PositionSet&) { return WriteMovePos(r, st, s, 0, 1, 1000, 1, kNaN); }, 1},
    {"target infinite", [](uint8_t* r, uint8_t* st, MotionSettings& s, PositionSet&) { return WriteMovePos(r, st, s, 0, 1, 1000, 1, -kInf); }, 1},
    {"target beyond 32-bit steps", [](uint8_t* r, uint8_t* st, MotionSettings& s, PositionSet&) { return WriteMovePos(r, st, s, 0, 1, 1000, 1, 7.0e6f); }, 1},
    {"target beyond 32-bit steps below", [](uint8_t* r, uint8_t* st, MotionSettings& s, PositionSet&) { s.steps_per_mm[1] = 65535; return WriteMovePos(r, st, s, 1, 1, 1000, 1, -40000.0f); }, 1},
    {"XY with X moving", [](uint8_t* r, uint8_t* st, MotionSettings& s, PositionSet& p) { st[rep::kAxisBusyBits] = 0x02; return WriteMoveInterpolated(r, st, s, p, false, 1, 1000, 1, 1.0f, 1.0f, 0.0f); }, 1},
    {"XY with Y moving", [](uint8_t* r, uint8_t* st, MotionSettings& s, PositionSet& p) { st[rep::kAxisBusyBits] = 0x04; return WriteMoveInterpolated(r, st, s, p, false, 1, 1000, 1, 1.0f, 1.0f, 0.0f); }, 1},
    {"XYZ with Z moving", [](uint8_t* r, uint8_t* st, MotionSettings& s, PositionSet& p) { st[rep::kAxisBusyBits] = 0x08; return WriteMoveInterpolated(r, st, s, p, true, 1, 1000, 1, 1.0f, 1.0f, 1.0f); }, 1},
    {"XY with Y steps 0", [](uint8_t* r, uint8_t* st, MotionSettings& s, PositionSet& p) { s.steps_per_mm[1] = 0; return WriteMoveInterpolated(r, st, s, p, false, 1, 1000, 1, 1.0f, 1.0f, 0.0f); }, 1},
    {"XY with NaN y", [](uint8_t* r, uint8_t* st, MotionSettings& s, PositionSet& p) { return WriteMoveInterpolated(r, st, s, p, false, 1, 1000, 1, 1.0f, kNaN, 0.0f); }, 1},
    {"XYZ with infinite z", [](uint8_t* r, uint8_t* st, MotionSettings& s, PositionSet& p) { return WriteMoveInterpolated(r, st, s, p, true, 1, 1000, 1, 1.0f, 1.0f, kInf); }, 1},
    {"XY with a broken snapshot", [](uint8_t* r, uint8_t* st, MotionSettings& s, PositionSet& p) { p.mm[0] = std::numeric_limits<double>::infinity(); return WriteMoveInterpolated(r, st, s, p, false, 1, 1000, 1, 1.0f, 1.0f, 0.0f); }, 1},
    {"machine move of axis 5", [](uint8_t* r, uint8_t* st, MotionSettings& s, PositionSet& p) { return WriteMoveMachinePos(r, st, s, p, 5, 1, 1000, 1, 1.0f); }, -1},
    {"machine move beyond float", [](uint8_t* r, uint8_t* st, MotionSettings& s, PositionSet& p) { p.mm[5] = -1e300; return WriteMoveMachinePos(r, st, s, p, 0, 1, 1000, 1, 1.0f); }, 1},
    {"machine move NaN", [](uint8_t* r, uint8_t* st, MotionSettings& s, PositionSet& p) { return WriteMoveMachinePos(r, st, s, p, 0, 1, 1000, 1, kNaN); }, 1},
    {"machine XY NaN", [](uint8_t* r, uint8_t* st, MotionSettings& s, PositionSet& p) { return WriteMoveMachineXY(r, st, s, p, 1, 1000, 1, kNaN, 0.0f); }, 1},
    {"snapshot machine move with steps 0", [](uint8_t* r, uint8_t* st, MotionSettings& s, PositionSet& p) { s.steps_per_mm[4] = 0; return WriteMoveToSnapshotMachine(r, st, s, p, 4, 1, 1000, 1); }, 1},
    {"snapshot machine move of axis 6", [](uint8_t* r, uint8_t* st, MotionSettings& s, PositionSet& p) { return WriteMoveToSnapshotMachine(r, st, s, p, 6, 1, 1000, 1); }, 1},
    {"snapshot machine move beyond steps", [](uint8_t* r, uint8_t* st, MotionSettings& s, PositionSet& p) { p.mm[5] = 1e8; return WriteMoveToSnapshotMachine(r, st, s, p, 0, 1, 1000, 1); }, 1},
    {"home of axis 9", [](uint8_t* r, uint8_t*, MotionSettings&, PositionSet&) { return WriteHome(r, 9, 1, 1); }, 0},
    {"set position NaN", [](uint8_t* r, uint8_t*, MotionSettings& s, PositionSet&) { return WriteSetPosition(r, s, false, 0, kNaN); }, 1},
    {"set position beyond steps", [](uint8_t* r, uint8_t*, MotionSettings& s, PositionSet&) { return WriteSetPosition(r, s, false, 1, 1e9f); }, 1},
    {"set machine position with steps 0", [](uint8_t* r, uint8_t*, MotionSettings& s, PositionSet&) { s.steps_per_mm[2] = 0; return WriteSetPosition(r, s, true, 2, 1.0f); }, 1},
    {"set position of axis 5", [](uint8_t* r, uint8_t*, MotionSettings& s, PositionSet&) { return WriteSetPosition(r, s, false, 5, 1.0f); }, 0},
    {"wheel step NaN", [](uint8_t* r, uint8_t*, MotionSettings& s, PositionSet&) { return WriteWheelStep(r, s, 1, std::nan(""), 100, 100); }, 1},
    {"wheel step beyond steps", [](uint8_t* r, uint8_t*, MotionSettings& s, PositionSet&) { return WriteWheelStep(r, s, 2, 1e10, 100, 100); }, 1},
};

INSTANTIATE_TEST_SUITE_P(Table, RefusedMotion, ::testing::ValuesIn(kRefusedCases),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                           std::string name;
                           // Test names may hold only letters, digits and underscores, so "axis
                           // above 4" becomes axis_above_4. Two cases whose texts differ only in
                           // blanks or punctuation would collide.
                           for (char ch : info.param.what) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

// The X slot carries the rate and ramps of the whole path even when another axis leads, while Y's
// slot gets its target. The command is the single bit 0x20, not the bits of X and Y.
TEST_F(MotionRequest, InterpolatedMoveRunsTheLeadingAxisAtPathSpeed) {
  settings.steps_per_mm[1] = 640;
  snapshot.mm[0] = 1.0;
  snapshot.mm[1] = 2.0;
  // dx = 3 mm (960 steps), dy = 4 mm (2560 steps): Y leads, path 5 mm.
  ASSERT_EQ(WriteMoveInterpolated(request.data(), status.data(), settings, snapshot, false, 100, 600, 100, 4.0f, 6.0f, 0.0f), 0);
  const Slot x = ReadSlot(request, 0);
  EXPECT_EQ(x.rate, 5120);  // 600 * 2560 / (5 * 60)
  EXPECT_EQ(x.target, 1280);
  EXPECT_EQ(x.accel_ramp, 1787);  // (600² - 50²) / 200
  EXPECT_EQ(ReadSlot(request, 1).target, 3840);
  EXPECT_EQ(GetU16(request.data(), req::SlotOffset(1) + 6), 0) << "Y's rate is not written";
  EXPECT_EQ(request[req::kMoveBits], 0x20);
}

// The path is 0 mm long, so dividing by it is impossible and the rate comes from the steps per mm
// of X: 600 * 320 / 60 = 3200.
TEST_F(MotionRequest, InterpolatedMoveToItsOwnPositionUsesTheRateOfX) {
  snapshot.mm[0] = 2.0;
  snapshot.mm[1] = 3.0;
  ASSERT_EQ(WriteMoveInterpolated(request.data(), status.data(), settings, snapshot, false, 100, 600, 100, 2.0f, 3.0f, 0.0f), 0);
  EXPECT_EQ(ReadSlot(request, 0).rate, 3200);
}

TEST_F(MotionRequest, InterpolatedRateSaturates) {
  settings.steps_per_mm[0] = 60000;
  // 600000 steps over 10 mm at 6000 mm/min would need 6000000 steps/s, far above the 16-bit field.
  // The true argument selects the XYZ move, which has bit 0x40.
  ASSERT_EQ(WriteMoveInterpolated(request.data(), status.data(), settings, snapshot, true, 100, 6000, 100, 10.0f, 0.0f, 0.0f), 0);
  EXPECT_EQ(ReadSlot(request, 0).rate, 65535);
  EXPECT_EQ(request[req::kMoveBits], 0x40);
}

TEST_F(MotionRequest, XyzMoveWritesTheZTarget) {
  ASSERT_EQ(WriteMoveInterpolated(request.data(), status.data(), settings, snapshot, true, 100, 600, 100, 0.0f, 0.0f, -2.5f), 0);
  EXPECT_EQ(ReadSlot(request, 2).target, -800);
  EXPECT_EQ(ReadSlot(request, 0).rate, 600 * 320 / 60);  // Z leads at 320 steps/mm as X would
}

TEST_F(MotionRequest, MachineMoveComputesFromTheSnapshot) {
  snapshot.mm[2] = 5.0;       // work Z
  snapshot.mm[7] = -20.0;     // machine Z
  // Slots take work coordinates. Work and machine Z are 25 mm apart in this snapshot, so machine
  // -1 is work 24, or 7680 steps.
  ASSERT_EQ(WriteMoveMachinePos(request.data(), status.data(), settings, snapshot, 2, 100, 600, 100, -1.0f), 0);
  EXPECT_EQ(ReadSlot(request, 2).target, 24 * 320);  // work 5 + (-1 - -20)
}

TEST_F(MotionRequest, MachineXyMoveComputesFromTheSnapshot) {
  snapshot.mm[0] = 10.0;
  snapshot.mm[1] = 20.0;
  snapshot.mm[5] = 110.0;
  snapshot.mm[6] = 220.0;
  // X has an offset of 10 - 110 = -100 mm and Y of 20 - 220 = -200 mm, so machine 0, 0 becomes
  // work -100, -200. Each axis must use its own offset.
  ASSERT_EQ(WriteMoveMachineXY(request.data(), status.data(), settings, snapshot, 100, 600, 100, 0.0f, 0.0f), 0);
  EXPECT_EQ(ReadSlot(request, 0).target, -100 * 320);
  EXPECT_EQ(ReadSlot(request, 1).target, -200 * 320);
  EXPECT_EQ(request[req::kMoveBits], 0x20);
}

// The target is the snapshot's machine value itself, 12.5 * 320 = 4000, not converted to work
// coordinates, and the axis's machine target bit says so. X's bit 0x01 survives: this command adds
// to those bits where a plain move clears them.
TEST_F(MotionRequest, SnapshotMachineMoveFreezesTheAxis) {
  snapshot.mm[6] = 12.5;
  request[req::kMachineTargetBits] = 0x01;
  ASSERT_EQ(WriteMoveToSnapshotMachine(request.data(), status.data(), settings, snapshot, 1, 100, 600, 100), 0);
  EXPECT_EQ(ReadSlot(request, 1).target, 4000);
  EXPECT_EQ(request[req::kMachineTargetBits], 0x03);
  EXPECT_EQ(request[req::kMoveBits], 0x02);
}

// Axis 2 is bit 0x04. Direction 0 must clear a bit left by an earlier homing and option 1 must set
// its bit, so both are written on each call. Homing one axis also drops the machine target bits of
// the others.
TEST_F(MotionRequest, HomeSetsDirectionAndOptionAsLevels) {
  request[req::kHomeDirBits] = 0x04;
  request[req::kMachineTargetBits] = 0x07;
  ASSERT_EQ(WriteHome(request.data(), 2, 0, 1), 0);
  EXPECT_EQ(request[req::kHomeBits], 0x04);
  EXPECT_EQ(request[req::kHomeDirBits], 0x00);
  EXPECT_EQ(request[req::kHomeOptionBits], 0x04);
  EXPECT_EQ(request[req::kMachineTargetBits], 0);
}

TEST_F(MotionRequest, MachinePositionSetClearsMachineTargets) {
  request[req::kMachineTargetBits] = 0x10;
  ASSERT_EQ(WriteSetPosition(request.data(), settings, true, 4, 2.0f), 0);
  EXPECT_EQ(ReadSlot(request, 4).target, 640);
  EXPECT_EQ(request[req::kSetMachPosBits], 0x10);
  EXPECT_EQ(request[req::kMachineTargetBits], 0);
}

// Axis 7 raises no clear bit, yet the call returns 0 and still drops the machine targets. Homing
// an unknown axis differs: it leaves the request untouched.
TEST_F(MotionRequest, PositionClearOfAnyAxisReleasesMachineTargets) {
  request[req::kMachineTargetBits] = 0x01;
  ASSERT_EQ(WritePositionClear(request.data(), false, 7), 0);
  EXPECT_EQ(request[req::kPosClearBits], 0);
  EXPECT_EQ(request[req::kMachineTargetBits], 0);
  ASSERT_EQ(WritePositionClear(request.data(), true, 3), 0);
  EXPECT_EQ(request[req::kMachPosClearBits], 0x08);
}

// The wheel step has fields of its own: the axis counted from 1 in byte 47 (0 for none), signed
// steps at 49, the rate at 53 and the ramp at 55. Rate and ramp have a lower limit of 10, which is
// what zero speed and zero acceleration give.
TEST_F(MotionRequest, WheelStepLayout) {
  ASSERT_EQ(WriteWheelStep(request.data(), settings, 0, 0.0, 0, 0), 0);
  EXPECT_EQ(request[47], 0);
  EXPECT_EQ(GetI32(request.data(), 49), 0);
  EXPECT_EQ(GetU16(request.data(), 53), 10);
  EXPECT_EQ(GetU16(request.data(), 55), 10);
  settings.steps_per_mm[2] = 400;
  ASSERT_EQ(WriteWheelStep(request.data(), settings, 3, -0.00125, 600, 100), 0);
  EXPECT_EQ(request[47], 3);
  EXPECT_EQ(GetI32(request.data(), 49), -1);  // -0.5 steps, away from zero
  // 600 * 400 / 60 = 4000. The ramp below is 600² / (2 * 100) = 1800, with no entry speed taken
  // off as in an ordinary move.
  EXPECT_EQ(GetU16(request.data(), 53), 4000);
  EXPECT_EQ(GetU16(request.data(), 55), 1800);
  EXPECT_EQ(request[req::kMoveBits], 0) << "no command bit";
  // An axis above the known ones has no steps per mm, so the rate falls to its lower limit, while
  // 60000² / 2 is capped at 65535.
  ASSERT_EQ(WriteWheelStep(request.data(), settings, 9, 5.0, 60000, 1), 0);
  EXPECT_EQ(request[47], 0) << "an unknown axis is none";
  EXPECT_EQ(GetU16(request.data(), 53), 10);
  EXPECT_EQ(GetU16(request.data(), 55), 65535);
}

// A streaming program or a waiting start forbids motion, and a tool change lifts either ban.
struct GateCase {
  bool streaming;
  bool start_waiting;
  bool tool_change;
  bool allowed;
};

TEST(MotionGate, RefusesWhileAProgramStreamsUnlessAToolChangeWaits) {
  const GateCase cases[] = {
      {false, false, false, true}, {true, false, false, false}, {false, true, false, false},
      {true, false, true, true},   {true, true, true, true},    {false, false, true, true},
  };
  for (const GateCase& c : cases) {
    RequestBytes r{};
    // The waiting start is not an argument of the gate, which finds it in the request's run bits.
    if (c.start_waiting) r[req::kRunBits] = req::kRunStart;
    EXPECT_EQ(MotionAllowedDuringProgram(r.data(), c.streaming, c.tool_change), c.allowed)
        << c.streaming << c.start_waiting << c.tool_change;
  }
}

// Through the exports: a program whose start waits for the card owns the slots.
TEST(MotionExports, RefusedWhileTheStartWaitsForTheCard) {
  ClearRequestImage();
  // Only the start bit is set and nothing streams, so the refusals below come from the waiting
  // start alone.
  SetRequestByte(req::kRunBits, req::kRunStart);
  const RequestBytes before = CopyRequestImage();
  EXPECT_EQ(MOVE_POS(0, 100, 600, 100, 1.0f), 1);
  EXPECT_EQ(MOVE_POS_XY_INP(100, 600, 100, 1.0f, 1.0f), 1);
  EXPECT_EQ(MOVE_POS_XYZ_INP(100, 600, 100, 1.0f, 1.0f, 1.0f), 1);
  EXPECT_EQ(MOVE_POS_MAC(0, 100, 600, 100), 1);
  EXPECT_EQ(MOVE_MAC_POS(0, 100, 600, 100, 1.0f), 1);
  EXPECT_EQ(MOVE_MAC_POS_XY(100, 600, 100, 1.0f, 1.0f), 1);
  EXPECT_EQ(HOME(0, 1, 1), 1);
  EXPECT_EQ(SET_POSITION(0, 1.0f), 1);
  EXPECT_EQ(SET_MAC_POSITION(0, 1.0f), 1);
  EXPECT_EQ(POS_CLEAR(0), 1);
  EXPECT_EQ(MACPOS_CLEAR(0), 1);
  EXPECT_EQ(REMOTE_WHEEL(1, 1.0, 600, 100), 1);
  // Comparing the whole image catches a command that returns 1 but has already written part of its
  // slot.
  EXPECT_EQ(CopyRequestImage(), before);
  ClearRequestImage();
}

// An unknown axis gets -1, 1 or 0 depending on the export, so a result of 0 does not prove that a
// command was placed.
TEST(MotionExports, MoveMacPosOfAnUnknownAxisIsMinusOne) {
  ClearRequestImage();
  EXPECT_EQ(MOVE_MAC_POS(5, 100, 600, 100, 1.0f), -1);
  EXPECT_EQ(MOVE_POS(5, 100, 600, 100, 1.0f), 1);
  EXPECT_EQ(HOME(9, 1, 1), 0);
  EXPECT_EQ(CopyRequestImage()[req::kHomeBits], 0) << "an unknown axis homes nothing";
}

// Through the exports, with no exchange to carry anything away: each
// command waits in the request, so what follows it meets it pending.
TEST(MotionExports, CommandsWhileAnotherIsOnItsWayAreBusyOrRepeats) {
  struct Step {
    const char* what;
    std::function<int()> call;
    int result;
  };
  // The steps run in order on one request, and each meets what the earlier ones left, so moving a
  // row changes results. A repeat with equal values returns 0 because the waiting command already
  // says the same. A different command for an occupied slot returns 1 and must not overwrite it.
  // The X-Y move needs the slot of X and is refused with it, while Y and Z are still free. Stops
  // are taken whatever else is waiting.
  const Step steps[] = {
      {"a move of X", [] { return MOVE_POS(0, 200, 600, 200, 10.0f); }, 0},
      {"the same move again", [] { return MOVE_POS(0, 200, 600, 200, 10.0f); }, 0},
      {"X to another target", [] { return MOVE_POS(0, 200, 600, 200, 20.0f); }, 1},
      {"X at another speed", [] { return MOVE_POS(0, 200, 900, 200, 10.0f); }, 1},
      {"X's work position set", [] { return SET_POSITION(0, 5.0f); }, 1},
      {"an X-Y move", [] { return MOVE_POS_XY_INP(200, 600, 200, 1.0f, 1.0f); }, 1},
      {"a move of Y", [] { return MOVE_POS(1, 200, 600, 200, 3.0f); }, 0},
      {"homing Z up", [] { return HOME(2, 1, 1); }, 0},
      {"homing Z down", [] { return HOME(2, 0, 1); }, 1},
      {"homing Z up again", [] { return HOME(2, 1, 1); }, 0},
      {"a stop", [] { return STOP_MAC(); }, 0},
      {"the stop again", [] { return STOP_MAC(); }, 0},
      {"a finish stop of all axes", [] { return FINISH_STOP(5); }, 0},
      {"a soft stop of X", [] { return SOFT_STOP(0); }, 0},
  };
  ClearRequestImage();
  for (const Step& s : steps) EXPECT_EQ(s.call(), s.result) << s.what;
  const RequestBytes r = CopyRequestImage();
  // At 320 steps/mm, 10 mm is 3200 and the 3 mm of Y on the next line are 960. The refused 20 mm
  // would show as 6400.
  EXPECT_EQ(GetI32(r.data(), req::SlotOffset(0) + req::kSlotTarget), 3200) << "the first X move is what goes out";
  EXPECT_EQ(GetI32(r.data(), req::SlotOffset(1) + req::kSlotTarget), 960);
  // Bit 0x04 set means Z homes up, so the refused homing down has not turned the direction round.
  EXPECT_EQ(r[req::kHomeDirBits] & 0x04, 0x04);
  ClearRequestImage();
}

}  // namespace

// --- against the simulated card ---

namespace {

using MotionWithCard = CardLinkTest;

TEST_F(MotionWithCard, SingleAndInterpolatedMovesArriveAtTheirTargets) {
  sim_->SetTimeScale(10);
  // The first five arguments are divided by the last five, axis by axis: 2000 / 5 = 400 and 1000 /
  // 2 = 500.
  SET_STEPS_PER_MM(2000, 2000, 1000, 1, 1, 5, 5, 2, 1, 1);  // 400, 400, 500
  ASSERT_EQ(MOVE_POS(2, 200, 3000, 200, -1.5f), 0);
  AxisPositions p{};
  // An idle status alone would also hold before the card has started the move, so the wait asks
  // for the end position as well.
  EXPECT_TRUE(WaitUntil([&] {
    GET_POS(&p);
    return GET_AXIS_STATUS(2) == 0 && p.Work[2] == -1.5f;
  }));
  // -1.5 mm * 500 steps/mm, read from the simulator itself and not through the library.
  EXPECT_EQ(sim_->State().work[2], -750);
  ASSERT_EQ(MOVE_POS_XY_INP(200, 3000, 200, 2.0f, -1.0f), 0);
  EXPECT_TRUE(WaitUntil([&] {
    GET_POS(&p);
    return GET_AXIS_STATUS(0) == 0 && GET_AXIS_STATUS(1) == 0 && p.Work[0] == 2.0f && p.Work[1] == -1.0f;
  }));
  // p still holds the positions of the last wait. One mm further in machine coordinates is work 2
  // + 1 = 3.
  EXPECT_EQ(MOVE_MAC_POS(0, 200, 3000, 200, p.Machine[0] + 1.0f), 0);
  EXPECT_TRUE(WaitUntil([&] {
    GET_POS(&p);
    return GET_AXIS_STATUS(0) == 0 && p.Work[0] == 3.0f;
  }));
  // A breach noted by the simulator fails the test even when every position was reached.
  for (const std::string& v : sim_->Violations()) ADD_FAILURE() << v;
}

TEST_F(MotionWithCard, MovingAxisRefusesTheNextMove) {
  // At 600 mm/min the 5 mm take only about half a second, so the small scale stretches the motion
  // enough for the calls below to meet it.
  sim_->SetTimeScale(0.2);
  ASSERT_EQ(MOVE_POS(0, 200, 600, 200, 5.0f), 0);
  // Once the card reports the axis as moving, the refusals below are those for a busy axis, not
  // just for a command still waiting in the request.
  ASSERT_TRUE(WaitUntil([] { return GET_AXIS_STATUS(0) == 1; }));
  EXPECT_EQ(MOVE_POS(0, 200, 600, 200, -5.0f), 1);
  EXPECT_EQ(MOVE_POS_XY_INP(200, 600, 200, 1.0f, 1.0f), 1);
  // Ends the long move early, and the wait leaves X at rest.
  SOFT_STOP(0);
  EXPECT_TRUE(WaitUntil([] { return GET_AXIS_STATUS(0) == 0; }));
}

// Two moves of one axis within one exchange: the second, with another
// target, is refused, and the first arrives where it was sent.
TEST_F(MotionWithCard, SecondMoveWithinOneExchangeIsBusyAndTheFirstIsNotLost) {
  sim_->SetTimeScale(10);
  ASSERT_EQ(MOVE_POS(0, 200, 3000, 200, 2.0f), 0);
  EXPECT_EQ(MOVE_POS(0, 200, 3000, 200, 4.0f), 1);
  AxisPositions p{};
  EXPECT_TRUE(WaitUntil([&] {
    GET_POS(&p);
    return GET_AXIS_STATUS(0) == 0 && p.Work[0] == 2.0f;
  })) << p.Work[0];
  // Further exchanges make sure the first command has left the request. Otherwise this new target
  // could still be refused as a conflict with it.
  ASSERT_TRUE(MoreExchanges(5));
  EXPECT_EQ(MOVE_POS(0, 200, 3000, 200, 4.0f), 0) << "taken once the first has been";
  EXPECT_TRUE(WaitUntil([&] {
    GET_POS(&p);
    return GET_AXIS_STATUS(0) == 0 && p.Work[0] == 4.0f;
  })) << p.Work[0];
  for (const std::string& v : sim_->Violations()) ADD_FAILURE() << v;
}

TEST_F(MotionWithCard, HomeOfAnUnknownAxisMovesNothing) {
  EXPECT_EQ(HOME(9, 1, 1), 0);
  // A wrongly placed command would need some exchanges to reach the card, so looking at its state
  // at once would prove nothing.
  ASSERT_TRUE(MoreExchanges(10));
  EXPECT_EQ(sim_->State().homing_bits, 0);
  EXPECT_EQ(sim_->State().busy_bits, 0);
  EXPECT_EQ(HOME(2, 1, 1), 0);
  // Homing may be over before a poll sees its bit, so a finished homing counts as well.
  EXPECT_TRUE(WaitUntil([this] { return sim_->State().homing_bits == 0x04 || GET_HOME_STATUS(2) == 1; }));
  // 5 addresses all axes, so a homing still under way does not run on past the test.
  FINISH_STOP(5);
}

}  // namespace
