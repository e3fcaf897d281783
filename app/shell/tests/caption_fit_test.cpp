/*
 * Checks the arithmetic that fits captions into boxes and the check that finds layout faults on a
 * recorded screen. The first three tests run tables of boxes through the shrink, alignment and
 * overlap functions. The last two build lists of CaptionRecord with the helpers Caption and Other
 * and pass them to CheckCaptionLayout, where position in the list stands for drawing order.
 */
#include "caption_fit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CaptionFit, ShrinkFactorTakesTheTighterAxisAndNeverGrowsOrPassesTheFloor) {
  const struct {
    const char* what;
    float w, h, boxW, boxH, floor, want;
  } cases[] = {
      {"fits", 50, 10, 80, 20, 0.4f, 1.0f},
      {"fits exactly", 80, 20, 80, 20, 0.4f, 1.0f},
      {"too wide", 100, 10, 80, 20, 0.4f, 0.8f},
      {"too tall", 50, 25, 80, 20, 0.4f, 0.8f},
      {"both, width tighter", 160, 25, 80, 20, 0.4f, 0.5f},
      {"past the floor", 400, 10, 80, 20, 0.4f, 0.4f},
      {"a box of no width", 50, 10, 0, 20, 0.4f, 0.4f},
      {"a negative box", 50, 10, -5, 20, 0.4f, 0.4f},
      {"an empty caption", 0, 0, 0, 0, 0.4f, 1.0f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(CaptionShrinkFactor(c.w, c.h, c.boxW, c.boxH, c.floor), c.want) << c.what;
}

// Oversized captions follow the same formulas as small ones: centred, 10 + (100 - 120) / 2 = 0;
// far, 10 + 100 - 120 = -10.
TEST(CaptionFit, AlignmentPlacesTheCaptionAndAnOverhangFallsToTheFreeSide) {
  const CaptionBox box{10, 20, 100, 30};
  const struct {
    CaptionAlign h, v;
    float w, h2;
    CaptionBox want;
  } cases[] = {
      {CaptionAlign::Near, CaptionAlign::Near, 40, 10, {10, 20, 40, 10}},
      {CaptionAlign::Centre, CaptionAlign::Centre, 40, 10, {40, 30, 40, 10}},
      {CaptionAlign::Far, CaptionAlign::Far, 40, 10, {70, 40, 40, 10}},
      {CaptionAlign::Centre, CaptionAlign::Centre, 120, 40, {0, 15, 120, 40}},  // evenly over both edges
      {CaptionAlign::Far, CaptionAlign::Near, 120, 10, {-10, 20, 120, 10}},     // over the near edge
  };
  for (const auto& c : cases) {
    const CaptionBox at = AlignCaptionInBox(box, c.w, c.h2, c.h, c.v);
    EXPECT_FLOAT_EQ(at.x, c.want.x);
    EXPECT_FLOAT_EQ(at.y, c.want.y);
    EXPECT_FLOAT_EQ(at.w, c.want.w);
    EXPECT_FLOAT_EQ(at.h, c.want.h);
  }
}

// The shared strip must exceed 1 px both ways: a box starting at 49.5 shares only 0.5 with one
// ending at 50, and one starting at 19.6 shares 0.4 in height.
TEST(CaptionFit, OverlapNeedsMoreThanTheToleranceOnBothAxes) {
  const CaptionBox a{0, 0, 50, 20};
  const struct {
    CaptionBox b;
    bool want;
  } cases[] = {
      {{40, 5, 50, 20}, true},    // 10 px across
      {{50, 0, 50, 20}, false},   // edge to edge
      {{49.5f, 0, 50, 20}, false},  // within the tolerance
      {{10, 19.6f, 10, 10}, false}, // a hair on one axis
      {{10, 5, 10, 5}, true},     // inside
      {{100, 0, 10, 10}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(CaptionBoxesOverlap(a, c.b, 1.0f), c.want) << c.b.x << "," << c.b.y;
}

CaptionRecord Caption(const wchar_t* text, CaptionBox box, CaptionBox drawn, float scale = 1) {
  CaptionRecord r;
  r.text = text;
  r.box = box;
  r.drawn = drawn;
  r.scale = scale;
  return r;
}

// Drawn area and box are the same, so such a record cannot overhang its own box.
CaptionRecord Other(DrawnKind kind, const wchar_t* what, CaptionBox box) {
  CaptionRecord r;
  r.kind = kind;
  r.text = what;
  r.box = box;
  r.drawn = box;
  return r;
}

// The numbers beside the records are their indices, which the expectations use; inserting a record
// shifts them all. A fault of a caption against its own box carries its own index twice.
TEST(CaptionFit, LayoutCheckFindsEveryKindOfFaultOnce) {
  const std::vector<CaptionRecord> screen = {
      Caption(L"Max: 24000", {0, 0, 60, 20}, {0, 2, 70, 15}),          // 0: wider
      Caption(L"SPINDLE STATUS", {100, 0, 90, 20}, {62, 2, 90, 15}),   // 1: fits its box, overlaps 0? no: 62..152 vs 0..70
      Caption(L"tall", {0, 40, 60, 10}, {0, 38, 30, 14}),             // 2: taller
      Caption(L"tiny", {0, 60, 20, 20}, {0, 65, 20, 8}, 0.3f),         // 3: shrunk too far
      Other(DrawnKind::Mark, L"tool", {200, 200, 20, 20}),             // 4: covered by 5
      Other(DrawnKind::Cover, L"readout card", {190, 190, 100, 100}),  // 5
      Caption(L"on the card", {200, 230, 80, 20}, {205, 232, 70, 15}), // 6: drawn after the card: fine
      Caption(L"", {0, 0, 1, 1}, {0, 0, 500, 500}),                    // 7: empty: ignored
  };
  const std::vector<CaptionProblem> problems = CheckCaptionLayout(screen, 0.6f, 0.5f);
  auto has = [&](CaptionFault f, size_t i, size_t o) {
    for (const CaptionProblem& p : problems)
      if (p.fault == f && p.index == i && p.other == o) return true;
    return false;
  };
  EXPECT_TRUE(has(CaptionFault::WiderThanBox, 0, 0));
  EXPECT_TRUE(has(CaptionFault::Overlaps, 0, 1));  // 62 < 70: the two run together
  EXPECT_TRUE(has(CaptionFault::TallerThanBox, 2, 2));
  EXPECT_TRUE(has(CaptionFault::ShrunkTooFar, 3, 3));
  EXPECT_TRUE(has(CaptionFault::Covered, 4, 5));
  // The searches above would also pass with extra or repeated reports; the total of five rules
  // those out.
  EXPECT_EQ(problems.size(), 5u);
  for (const CaptionProblem& p : problems) EXPECT_NE(std::string(CaptionFaultText(p.fault)), "?");
}

// The title ends at y = 27, above the button that starts at 50, and the last caption is drawn
// after both covers.
TEST(CaptionFit, ACoverHidesOnlyWhatWasDrawnBeforeIt) {
  const std::vector<CaptionRecord> screen = {
      Other(DrawnKind::Cover, L"card", {0, 0, 100, 100}),
      Caption(L"title", {10, 10, 80, 20}, {12, 12, 60, 15}),
      Other(DrawnKind::Cover, L"button", {50, 50, 40, 30}),
      Caption(L"X=0", {52, 52, 36, 26}, {58, 58, 24, 15}),
  };
  EXPECT_TRUE(CheckCaptionLayout(screen, 0.6f, 0.5f).empty());
}

}  // namespace
