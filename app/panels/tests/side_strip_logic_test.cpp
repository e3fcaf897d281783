/*
 * Drives the side strip through its press, release and leave handlers, and checks the results in
 * the shared control records, the recorded card calls, the event log and the settings file. The
 * keys follow two patterns: G28 and the three outputs act on the press, while the probe key is
 * only armed by the press and acts when released over itself. Each test starts from a strip built
 * in SetUp, and lamps are read from a freshly built strip after the state has changed.
 */
#include "side_strip_logic.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "small_panels_card.h"

namespace {

using namespace small_panels_card;

class SideStrip : public SmallPanelsTest {
 protected:
  void SetUp() override {
    SmallPanelsTest::SetUp();
    items_ = BuildSideStripItems(110, 1.0);
  }
  SideStripItems items_;
  // Middle of the key's height. Together with x 50, which lies between the side edges 8 and 102,
  // it gives a point well inside the key.
  static float Cy(const SideStripItem& b) { return b.y + b.height / 2; }
  void Click(int index) {
    SideStripPress(items_, 50, Cy(items_[index]));
    SideStripRelease(items_, 50, Cy(items_[index]));
  }
};

// The keys repeat every 60: 48 of height and a gap of 12. The width is the strip's 110 less a
// margin of 8 on both sides, 94.
TEST_F(SideStrip, ButtonsStackTopToBottom) {
  const int ids[5] = {kSideG28, kSideProbe, kSideWater, kSideAir, kSideLight};
  const float tops[5] = {12, 72, 132, 192, 252};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(items_[i].id, ids[i]);
    EXPECT_FLOAT_EQ(items_[i].y, tops[i]);
    EXPECT_FLOAT_EQ(items_[i].width, 94);
  }
  EXPECT_EQ(items_[2].caption, L"WATER");
  EXPECT_EQ(SideStripHitTest(items_, 8, 12), kSideG28);     // edges included
  // The far corner of the first key: 8 + 94 = 102 and 12 + 48 = 60.
  EXPECT_EQ(SideStripHitTest(items_, 102, 60), kSideG28);
  EXPECT_EQ(SideStripHitTest(items_, 50, 65), kSideNone);   // the gap
}

TEST_F(SideStrip, OutputsToggleOnThePress) {
  struct Case {
    int index;
    int output;
    bool OperatorControlsRecord::*flag;
  } cases[] = {{2, 1, &OperatorControlsRecord::Water}, {3, 2, &OperatorControlsRecord::Air},
               {4, 3, &OperatorControlsRecord::Light}};
  for (const Case& c : cases) {
    Calls().clear();
    SideStripPress(items_, 50, Cy(items_[c.index]));
    EXPECT_TRUE(OperatorControls().*c.flag);
    EXPECT_EQ(Calls(), std::vector<Call>{Out(c.output, 1)});
    // The list from SetUp was built before the press, so the lamp is read from a new one.
    EXPECT_TRUE(BuildSideStripItems(110, 1.0)[c.index].on);
    SideStripMouseLeave();  // no release needed
    SideStripPress(items_, 50, Cy(items_[c.index]));
    EXPECT_FALSE(OperatorControls().*c.flag);
    // The list still holds the call that switched the output on, so only the last entry is
    // compared.
    EXPECT_EQ(Calls().back(), Out(c.output, 0));
  }
}

TEST_F(SideStrip, G28TogglesB7AndSavesOnlyThat) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("orvik-side-strip-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
  std::filesystem::create_directories(dir);
  SetConfigFilePathForTest(dir / "ConfigQ7.xml");
  SetSettingValue(7, 12000);
  SetSettingFlag(1, false);
  // Baseline on disk: dark mode off, language 1, counters 111, 222 and 3, value 7 at 12000 and
  // flag 1 off. The checks after the reload compare against these.
  ASSERT_EQ(WriteConfigXml(false, 1, 111, 222, 3), ConfigWriteResult::Ok);
  // Edits in the settings window that were not saved.
  SetSettingValue(7, 500);
  SetSettingFlag(1, true);
  EXPECT_EQ(SideStripPress(items_, 50, Cy(items_[0])), ConfigWriteResult::Ok);
  EXPECT_TRUE(SettingFlag(7));
  EXPECT_EQ(SettingValue(7), 500) << "the unsaved edit stays in memory";
  // Dropping the state in memory makes the reload the source of the values below: 12000 can only
  // come from the file, since memory held 500.
  ResetConfigStateForTest();
  SetConfigFilePathForTest(dir / "ConfigQ7.xml");
  ASSERT_EQ(ReadConfigSettings(), ConfigFileStatus::Intact);
  EXPECT_TRUE(SettingFlag(7));
  EXPECT_EQ(SettingValue(7), 12000) << "and is not saved with the G28 key";
  EXPECT_FALSE(SettingFlag(1));
  uint64_t total = 0, run = 0;
  int32_t parts = 0;
  ReadConfigCounters(&total, &run, &parts);
  // Counters, dark mode and language must come through the key's save as they were written.
  EXPECT_EQ(total, 111u);
  EXPECT_EQ(run, 222u);
  EXPECT_EQ(parts, 3);
  EXPECT_FALSE(ReadConfigDarkMode());
  EXPECT_EQ(ReadConfigLanguage(), 1);
  Click(0);
  EXPECT_FALSE(SettingFlag(7));

  // A damaged file is not replaced: the key says so, the flag stays changed in memory.
  {
    // The inner scope closes the stream, so the text is on disk before the next press. The root
    // element is opened and never closed, which makes the file count as damaged.
    std::ofstream damaged(dir / "ConfigQ7.xml", std::ios::binary);
    damaged << "<PlenarSettings>\r\n";
  }
  EXPECT_EQ(SideStripPress(items_, 50, Cy(items_[0])), ConfigWriteResult::RefusedDamaged);
  EXPECT_TRUE(SettingFlag(7));
  SetConfigFilePathForTest({});
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing, so cleanup cannot fail the
  // test.
  std::filesystem::remove_all(dir, ec);
}

TEST_F(SideStrip, OtherKeysSaveNothing) {
  // Ok is also the answer when a key has nothing to save.
  EXPECT_EQ(SideStripPress(items_, 50, Cy(items_[2])), ConfigWriteResult::Ok);
  EXPECT_EQ(SideStripPress(items_, 50, Cy(items_[1])), ConfigWriteResult::Ok);
}

TEST_F(SideStrip, RefusedProbeLogsTheReasonAndBeeps) {
  Click(1);
  EXPECT_EQ(RunControl().ConfirmKind, 0);
  EXPECT_EQ(Script().beeps, 1);
  EXPECT_EQ(OperationStatusTitle(), L"PROBE");
  ASSERT_EQ(EventLogLines().size(), 1u);
  EXPECT_EQ(EventLogKinds()[0], kEventError);
  // Searching for an empty text succeeds in any line, so the log check that follows means
  // something only if the status text is not empty.
  EXPECT_FALSE(OperationStatusText().empty());
  EXPECT_NE(EventLogLines()[0].find(OperationStatusText()), std::wstring::npos);
  EXPECT_EQ(SideStripState().PressedId, kSideNone);
}

TEST_F(SideStrip, ProbeReleasedElsewhereDoesNothing) {
  SideStripPress(items_, 50, Cy(items_[1]));
  EXPECT_EQ(SideStripState().PressedId, kSideProbe);
  // Released over the water key: the probe is disarmed, and water does not switch either because
  // outputs react to the press alone.
  SideStripRelease(items_, 50, Cy(items_[2]));
  EXPECT_EQ(Script().beeps, 0);
  EXPECT_TRUE(EventLogLines().empty());
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(SideStripState().PressedId, kSideNone);
}

TEST_F(SideStrip, ProbeLampFollowsTheToolSensor) {
  MachineStatus().ToolSensorLamp = true;
  EXPECT_TRUE(BuildSideStripItems(110, 1.0)[1].on);
}

}  // namespace
