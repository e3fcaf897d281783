// When the preview's kept layers are drawn again: the scene for a change of
// anything it shows (but not for a work origin that only wobbles below a
// pixel), the progress layer extended as the run goes on and started again
// when it goes back or the start moves.
#include "toolpath_layers.h"

#include <gtest/gtest.h>

#include <functional>

namespace toolpath_layers_test {

// Gives a key with the path shown and the sensor hidden, from which the cases change one field at
// a time. Its zoom of 2 makes the origin slack in SceneKeysMatch 0.02 / 2 = 0.01 mm.
SceneKey Base() {
  SceneKey k;
  k.Width = 1080, k.Height = 715;
  k.Camera = ViewCamera{-45, 35.264, 2.0, 540, 355};
  k.Table.TravelX = 1000, k.Table.TravelY = 600;
  k.HalfX = 500, k.HalfY = 300;
  k.PathShown = true;
  // Static so that each call hands out the same address: the keys compare Blocks as a pointer
  // without reading through it, and another address would count as another program.
  static const int blocks = 0;
  k.Blocks = &blocks;
  k.BlocksRevision = 7;
  k.Drawable = 67424;
  k.OriginX = -500, k.OriginY = -300;
  return k;
}

// The two origin cases lie on either side of the 0.01 mm slack: 0.0005 mm is 0.001 px at zoom 2
// and keeps the scene, 0.5 mm is a whole pixel and does not. The last case is kept because the
// sensor's place is compared only while the sensor is shown.
TEST(ToolpathLayers, SceneIsKeptOnlyWhileWhatItShowsStays) {
  struct Case {
    const char* name;
    std::function<void(SceneKey&)> change;
    bool kept;
  } cases[] = {
      {"nothing changed", [](SceneKey&) {}, true},
      {"the camera panned half a pixel", [](SceneKey& k) { k.Camera.PanX += 0.5; }, false},
      {"the camera turned", [](SceneKey& k) { k.Camera.Azimuth += 0.1; }, false},
      {"the panel was resized", [](SceneKey& k) { k.Width = 683; }, false},
      {"the theme changed", [](SceneKey& k) { k.Frame.Fill = 0xE6F0F2F5; }, false},
      {"the card started running (border)", [](SceneKey& k) { k.Frame.Border = 0xFF2ECC71; }, false},
      {"a new program was loaded", [](SceneKey& k) { k.BlocksRevision = 8; }, false},
      {"the resumed run starts elsewhere", [](SceneKey& k) { k.Start = 1200; }, false},
      {"the program left the travel", [](SceneKey& k) { k.ProgramOutsideTravel = true; }, false},
      {"the language changed", [](SceneKey& k) { k.Language = 1; }, false},
      {"the origin wobbled by a thousandth of a pixel", [](SceneKey& k) { k.OriginX += 0.0005; }, true},
      {"the origin moved a pixel", [](SceneKey& k) { k.OriginY += 0.5; }, false},
      {"the sensor appeared", [](SceneKey& k) { k.SensorShown = true; }, false},
      {"a hidden sensor's place changed", [](SceneKey& k) { k.SensorX = 40; }, true},
  };
  const SceneKey kept = Base();
  for (const Case& c : cases) {
    // A fresh key for each case, so that one change does not carry over into the next.
    SceneKey now = Base();
    c.change(now);
    EXPECT_EQ(SceneKeysMatch(kept, now), c.kept) << c.name;
  }
}

TEST(ToolpathLayers, WithoutThePathOnlyTheTableCounts) {
  SceneKey kept = Base();
  kept.PathShown = false;
  SceneKey now = kept;
  // The origin alone differs by 512 mm here, yet the match returns before it looks at these
  // fields, since PathShown is false in both keys.
  now.BlocksRevision = 99, now.Start = 5, now.OriginX = 12, now.Drawable = 3;
  EXPECT_TRUE(SceneKeysMatch(kept, now)) << "teach mode hides the program path";
  now.PathShown = true;
  EXPECT_FALSE(SceneKeysMatch(kept, now));
}

// Each case plans a step and then applies it. In the restarted simulation 3 is below DoneTo 55, so
// the plan resets, draws [0, 3) and leaves DoneTo at 3. With nothing new, From and To are both 55
// and the range is empty.
TEST(ToolpathLayers, ProgressIsExtendedAndStartedAgainWhenItGoesBack) {
  struct Case {
    const char* name;
    ProgressLayerState layer;
    int64_t start, upTo;
    bool reset;
    int64_t from, to, doneAfter;
  } cases[] = {
      {"a fresh layer draws from the start", {false, 0, 0}, 0, 40, true, 0, 40, 40},
      {"the run went on", {true, 0, 40}, 0, 55, false, 40, 55, 55},
      {"nothing new", {true, 0, 55}, 0, 55, false, 55, 55, 55},
      {"the simulation restarted", {true, 0, 55}, 0, 3, true, 0, 3, 3},
      {"a resumed run starts at 1200", {true, 0, 55}, 1200, 1210, true, 1200, 1210, 1210},
      {"the run stopped: nothing executed", {true, 0, 55}, 0, 0, true, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const ProgressPlan plan = PlanProgress(c.layer, c.start, c.upTo);
    EXPECT_EQ(plan.Reset, c.reset) << c.name;
    EXPECT_EQ(plan.From, c.from) << c.name;
    EXPECT_EQ(plan.To, c.to) << c.name;
    const ProgressLayerState after = AfterProgress(c.layer, plan, c.start);
    EXPECT_TRUE(after.Valid) << c.name;
    EXPECT_EQ(after.Start, c.start) << c.name;
    EXPECT_EQ(after.DoneTo, c.doneAfter) << c.name;
  }
}

}  // namespace toolpath_layers_test
