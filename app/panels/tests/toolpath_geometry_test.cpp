// The toolpath view's decisions: pens by progress, the frozen origin, the
// trail and the selected-line marker.
#include "toolpath_geometry.h"

#include "machine_inputs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace toolpath_view_test {

// Fields that are not passed are zero. Mode 1 is a feed and mode 0 a rapid.
BlockRecord Block(uint8_t kind, uint8_t mode, double x, double y = 0, double z = 0) {
  BlockRecord b;
  std::memset(&b, 0, sizeof b);
  b.Kind = kind;
  b.Mode = mode;
  b.X = x;
  b.Y = y;
  b.Z = z;
  return b;
}

class ToolpathGeometry : public ::testing::Test {
 protected:
  // The camera, the view and the cached origin are shared state, so an origin frozen by one test
  // would otherwise show up in the next.
  void SetUp() override {
    ResetOrbitCamera();
    ResetToolpathViewForTest();
    CachedWorkOrigin() = CachedWorkOriginRecord{};
  }
};

// The range is half open: End is one past the block in execution. A counter of 6 means block 5 is
// running and gives 0 to 6. After a resume the counter starts again, so the start is added: 1200 +
// 3 = 1203. A simulation uses its own record, 41 + 1 = 42.
TEST_F(ToolpathGeometry, ExecutedRangeFollowsCardSimulationAndResume) {
  struct Case {
    const char* name;
    ProgressInputs in;
    int64_t start, end;
  } cases[] = {
      {"card executing block 5 from the top", {false, 0, 6, 1, 0, 0}, 0, 6},
      {"counter 1 shows nothing executed", {false, 0, 1, 1, 1, 0}, 0, 0},
      {"card idle and run idle", {false, 0, 6, 0, 0, 0}, 0, 0},
      {"run state running with the card halted", {false, 0, 6, 3, 1, 0}, 0, 6},
      {"resumed from block 1200", {false, 0, 3, 1, 1, 1200}, 1200, 1203},
      {"simulation at record 41 ignores the resume start", {true, 41, 6, 1, 1, 1200}, 0, 42},
  };
  for (const Case& c : cases) {
    const ExecutedRange r = ComputeExecutedRange(c.in);
    EXPECT_EQ(r.Start, c.start) << c.name;
    EXPECT_EQ(r.End, c.end) << c.name;
  }
}

TEST_F(ToolpathGeometry, PensSplitTheBlockInExecutionAndKeepRapidsDashed) {
  const ExecutedRange run{0, 6};
  bool split = false;
  EXPECT_EQ(SegmentPen(1, 4, run, &split), kPenExecuted);
  EXPECT_FALSE(split);
  // Block 5 is the last in the range, End - 1, and so the one being cut; split asks for it to be
  // drawn in two parts.
  EXPECT_EQ(SegmentPen(1, 5, run, &split), kPenExecuted);
  EXPECT_TRUE(split);
  EXPECT_EQ(SegmentPen(1, 6, run, &split), kPenProgram);
  EXPECT_EQ(SegmentPen(0, 2, run, &split), kPenRapid);
  EXPECT_EQ(SegmentPen(0, 5, run, &split), kPenRapid);
  // The rapid in execution is not split, and the flag is written as false rather than left alone.
  EXPECT_FALSE(split);
  const ExecutedRange resumed{1200, 1203};
  EXPECT_EQ(SegmentPen(1, 1199, resumed, &split), kPenBeforeStart);
  EXPECT_EQ(SegmentPen(1, 1200, resumed, &split), kPenExecuted);
  // An empty range has no block in execution, so block 0 is drawn as plain program.
  const ExecutedRange idle{0, 0};
  EXPECT_EQ(SegmentPen(1, 0, idle, &split), kPenProgram);
  EXPECT_FALSE(split);
}

TEST_F(ToolpathGeometry, OriginFreezesWhileTheRunIsFollowed) {
  ViewPoint3 o = ViewProgramOrigin(false, 100, 50);
  EXPECT_EQ(o.X, 100);
  EXPECT_EQ(CachedWorkOrigin().X, 100) << "the travel check reads the same origin";
  // While the run is followed, the new offsets are ignored and the cached origin is returned. The
  // next call that does not follow takes them over.
  o = ViewProgramOrigin(true, 300, 70);
  EXPECT_EQ(o.X, 100);
  EXPECT_EQ(o.Y, 50);
  o = ViewProgramOrigin(false, 300, 70);
  EXPECT_EQ(o.X, 300);
}

TEST_F(ToolpathGeometry, TrailKeepsTenPointsAndFollowsRapidsOnly) {
  for (int i = 0; i < 14; ++i) AppendPathTrail(ViewPoint3{static_cast<double>(i), 0, 0});
  ASSERT_EQ(PathTrail().Count, 10);
  // Of the 14 points, 0 to 3 have been pushed out, so the oldest left is 4 and the newest 13.
  EXPECT_EQ(PathTrail().Points[0].X, 4);
  EXPECT_EQ(PathTrail().Points[9].X, 13);
  ClearPathTrail();
  EXPECT_EQ(PathTrail().Count, 0);

  const BlockRecord blocks[] = {Block(1, 1, 0), Block(1, 0, 10), Block(1, 1, 20)};
  ProgressInputs in{false, 0, 2, 1, 1, 0};
  EXPECT_TRUE(TrailWanted(true, in, ComputeExecutedRange(in), blocks, 3)) << "block 1 is a rapid";
  in.CardLine = 3;
  EXPECT_FALSE(TrailWanted(true, in, ComputeExecutedRange(in), blocks, 3)) << "block 2 is a feed";
  // Counter 4 means block 3, one past the three blocks given, so the count must be checked before
  // the array is read.
  in.CardLine = 4;
  EXPECT_FALSE(TrailWanted(true, in, ComputeExecutedRange(in), blocks, 3)) << "past the drawable count";
  // Back to the rapid that wanted a trail, so only the follow flag can turn it off.
  in.CardLine = 2;
  EXPECT_FALSE(TrailWanted(false, in, ComputeExecutedRange(in), blocks, 3)) << "run not followed";
}

TEST_F(ToolpathGeometry, TrailSegmentsFadeTowardsTheOldest) {
  EXPECT_EQ(TrailSegmentColour(0, 10), 0x4C64FAFAu);
  // Ten points make nine segments, 0 to 8, so 8 is the newest. Alpha rises from 76 to 178 and red
  // from 100 to 224 along the trail.
  EXPECT_EQ(TrailSegmentColour(8, 10), 0xB2E0FAFAu);
}

TEST_F(ToolpathGeometry, LineMarkerLabelAndColour) {
  // Lines are counted from 0 inside and from 1 on the label, so 9 reads as 10. The selected line
  // is also the start line here, which changes the colour and adds START.
  LineMarker m = BuildLineMarker(true, 9, true, 9, 0, false, 1);
  EXPECT_TRUE(m.Show);
  EXPECT_TRUE(m.StartMarker);
  EXPECT_EQ(m.Colour, 0xFFFF4646u);
  EXPECT_EQ(m.Label, L"Line 10  \x25B6 START");
  m = BuildLineMarker(true, 9, false, -1, 0, false, 0);
  EXPECT_EQ(m.Colour, 0xFFFFD200u);
  EXPECT_EQ(m.Label, L"Satır 10");
  EXPECT_FALSE(BuildLineMarker(true, 9, false, -1, 1, false, 1).Show) << "a program runs";
  EXPECT_FALSE(BuildLineMarker(true, 9, false, -1, 0, true, 1).Show) << "teach mode";
  EXPECT_FALSE(BuildLineMarker(false, 9, false, -1, 0, false, 1).Show);
  // Replaces the alpha byte and leaves the colour as it is.
  EXPECT_EQ(WithAlpha(0xFFFFD200u, 0x46), 0x46FFD200u);
}

TEST_F(ToolpathGeometry, StatusTextOfTheInitialCamera) {
  const ViewCamera& c = CurrentViewCamera();
  EXPECT_EQ(FormatViewStatus(c.Zoom, c.Azimuth, c.Elevation), L"Zoom 1.00   Az -45\x00B0   El 35\x00B0");
}

}  // namespace toolpath_view_test
