/*
 * Checks how stored integer settings turn into card parameters, home corner and feed flags, window
 * field texts and a loaded runtime state. Most tests fill a local ConfigRecord and inspect what a
 * single function makes of it, so they need no setup. The load test instead goes through the
 * process-wide settings, a temporary config file and the once-per-run warning state, and therefore
 * resets that state before and after itself.
 */
#include "runtime_settings.h"

#include "config_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

namespace fs = std::filesystem;

TEST(RuntimeSettings, SixteenBitCopiesSaturate) {
  struct Case {
    int32_t value;
    uint16_t copy;
  };
  // 70000 and 4464 belong together: 70000 - 65536 = 4464, so a plain cast would give both the same
  // copy, while saturation keeps them apart. The lowest int32_t is written as a subtraction
  // because its magnitude does not fit an int literal.
  const Case cases[] = {{0, 0},         {1, 1},         {65535, 65535}, {65536, 65535},
                        {70000, 65535}, {-1, 0},        {-70000, 0},    {2147483647, 65535},
                        {-2147483647 - 1, 0}, {4464, 4464}};
  for (const Case& c : cases) EXPECT_EQ(SaturateToU16(c.value), c.copy) << c.value;
}

TEST(RuntimeSettings, MappingTakesEachSettingToItsCopy) {
  ConfigRecord r;
  // Each value carries its own index, so an expected 1046 says the field must come from setting
  // 46. The special values below have to be written after this loop or it would overwrite them.
  for (int n = 0; n < kSettingsCount; ++n) r.Values[n] = 1000 + n;
  r.Values[16] = -1;     // a typed -1 jog velocity
  r.Values[7] = 70000;   // beyond 16 bits
  r.Values[14] = 100000; // spindle maximum is 32-bit
  // Tool offsets start at 22 and work zeros at 37, three axes per entry. This is index 26, read
  // back as ToolOffsetMm[1][1]: -1500 micrometres become -1.5 mm.
  r.Values[22 + 3 * 1 + 1] = -1500;  // T3 Y
  r.Values[37 + 3 * 2 + 2] = 12345;  // G56 Z
  const RuntimeSettings s = MapRuntimeSettings(r);
  const CardMotionParams& m = s.Motion;
  EXPECT_EQ(m.PulseX, 1000);
  EXPECT_EQ(m.PitchX, 1001);
  EXPECT_EQ(m.PulseY, 1002);
  EXPECT_EQ(m.PitchZ, 1005);
  EXPECT_EQ(m.TravelX, 1009);
  EXPECT_EQ(m.TravelZ, 1011);
  EXPECT_EQ(m.BacklashX, 1046);
  EXPECT_EQ(m.BacklashY, 1047);
  EXPECT_EQ(m.G0Acceleration, 1006);
  EXPECT_EQ(m.G0Velocity, 65535) << "saturated, not the low 16 bits (4464)";
  EXPECT_EQ(m.G0Deceleration, 1008);
  EXPECT_EQ(m.JogAcceleration, 1015);
  EXPECT_EQ(m.JogVelocity, 0) << "-1 must not become the maximum jog speed";
  EXPECT_EQ(m.JogDeceleration, 1017);
  EXPECT_EQ(m.SpindleMax, 100000);
  EXPECT_EQ(m.CornerAcceleration, 1018);
  EXPECT_EQ(m.EntrySpeed, 1012);
  EXPECT_EQ(m.ExitSpeed, 1013);
  EXPECT_EQ(m.StartDelay, 1036);
  EXPECT_FLOAT_EQ(s.ToolOffsetMm[1][1], -1.5f);
  EXPECT_FLOAT_EQ(s.ToolOffsetMm[0][0], 1.022f);
  EXPECT_FLOAT_EQ(s.WorkZeroMm[2][2], 12.345f);
  EXPECT_FLOAT_EQ(s.WorkZeroMm[0][0], 1.037f);
}

TEST(RuntimeSettings, HomeCornerFromTheFirstFlagSet) {
  struct Case {
    bool b4, b5, b6;
    bool top_right, top_left, bottom_right;
  };
  // Flags 4, 5 and 6 are ranked in that order: with 5 and 6 both set, TopLeft wins and BottomRight
  // stays false. At most one output is true, and all false stands for the bottom left corner.
  const Case cases[] = {
      {false, false, false, false, false, false},  // bottom left
      {true, false, false, true, false, false},    {false, true, false, false, true, false},
      {false, false, true, false, false, true},    {true, false, true, true, false, false},
      {false, true, true, false, true, false},     {true, true, true, true, false, false},
  };
  for (const Case& c : cases) {
    ConfigRecord r;
    r.Flags[4] = c.b4;
    r.Flags[5] = c.b5;
    r.Flags[6] = c.b6;
    const HomeCornerFlags h = MapRuntimeSettings(r).HomeCorner;
    EXPECT_EQ(h.TopRight, c.top_right) << c.b4 << c.b5 << c.b6;
    EXPECT_EQ(h.TopLeft, c.top_left) << c.b4 << c.b5 << c.b6;
    EXPECT_EQ(h.BottomRight, c.bottom_right) << c.b4 << c.b5 << c.b6;
  }
}

TEST(RuntimeSettings, FeedFlagsFromB1AndB2) {
  ConfigRecord r;
  // With just flag 1 set, the two results must differ, which shows that they are not read from the
  // same flag.
  r.Flags[1] = true;
  EXPECT_TRUE(MapRuntimeSettings(r).FeedPotentiometer);
  EXPECT_FALSE(MapRuntimeSettings(r).AutoFeed);
}

TEST(RuntimeSettings, FieldTextsShowTheirSettingsInLoadOrder) {
  ConfigRecord r;
  for (int n = 0; n < kSettingsCount; ++n) r.Values[n] = n;
  r.Values[22 + 3 + 1] = -1500;
  r.Values[46] = 25;
  const auto fields = SettingsWindowFieldTexts(r);
  // Every settings field of the window, each once: 3000..3018 and 3022..3047.
  std::map<int, int> filled;
  // Counting by id catches duplicates as well as gaps: operator[] yields 0 for an id that never
  // appeared, so the loop below can compare against 0 or 1 directly.
  for (const auto& f : fields) ++filled[f.id];
  for (int id = 3000; id <= 3047; ++id)
    EXPECT_EQ(filled[id], id >= 3019 && id <= 3021 ? 0 : 1) << "field " << id;
  EXPECT_EQ(fields[0].id, 3000);
  // The list follows load order, not id order: the backlash field 3046 comes fourth, right after
  // the first three.
  EXPECT_EQ(fields[3].id, 3046);
  EXPECT_EQ(fields[3].text, L"0.025") << "backlash shown in mm, stored in micrometres";
  auto text_of = [&](int id) {
    for (const auto& f : fields)
      if (f.id == id) return f.text;
    // A missing field returns a text that matches no expectation, so the comparison fails with a
    // readable message.
    return std::wstring(L"<none>");
  };
  EXPECT_EQ(text_of(3017), L"15") << "the jog acceleration field shows I15";
  EXPECT_EQ(text_of(3015), L"17") << "the jog deceleration field shows I17";
  EXPECT_EQ(text_of(3026), L"-1.500");
  EXPECT_EQ(text_of(3037), L"0.037");
  EXPECT_EQ(text_of(3034), L"34") << "the pneumatic delay like the other timing fields";
  EXPECT_EQ(text_of(3035), L"35");
  EXPECT_EQ(text_of(3036), L"36");
  // A small negative that rounds to zero must lose its sign and not appear as -0.000.
  EXPECT_EQ(FormatMillimetres3(-0.0001), L"0.000");
  EXPECT_EQ(FormatMillimetres3(1234.5675), L"1234.568");
}

TEST(RuntimeSettings, PulsePitchFloorRaisesOnlyTheSixValues) {
  ConfigRecord r;
  r.Values[1] = 0;
  r.Values[4] = -3;
  r.Values[0] = 200;
  r.Values[2] = 400;
  r.Values[3] = 5;
  r.Values[5] = 5;
  // Index 6 lies just past the six pulse and pitch values (0 to 5), so its 0 has to survive the
  // floor.
  r.Values[6] = 0;
  EXPECT_TRUE(ApplyPulsePitchFloor(r));
  EXPECT_EQ(r.Values[1], 1);
  EXPECT_EQ(r.Values[4], 1);
  EXPECT_EQ(r.Values[0], 200);
  EXPECT_EQ(r.Values[6], 0);
  // The result tells whether anything was raised. After the first call all six values are at least
  // 1, so a repeat changes nothing.
  EXPECT_FALSE(ApplyPulsePitchFloor(r));
}

TEST(RuntimeSettings, LoadRaisesPitchInMemoryNotInTheFileAndWarnsOncePerRun) {
  const fs::path dir = fs::temp_directory_path() / ("orvik_runtime_load_" + std::to_string(std::random_device{}()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  SetConfigFilePathForTest(dir / "ConfigQ7.xml");
  ResetConfigStateForTest();
  ResetRuntimeSettingsForTest();
  // Raises all six pulse and pitch values above the floor, so that the 0 set next is the sole
  // reason for a raise.
  for (int n = 0; n <= 5; ++n) SetSettingValue(n, 100);
  SetSettingValue(1, 0);  // X PITCH 0
  SetSettingValue(7, 3000);
  ASSERT_EQ(SaveSettingsToConfig(), ConfigWriteResult::Ok);
  // Changed after saving, so memory holds 1 and the file 3000. The load has to bring back 3000.
  SetSettingValue(7, 1);

  RuntimeLoadResult first = LoadRuntimeSettings();
  EXPECT_EQ(first.File, ConfigFileStatus::Intact);
  EXPECT_TRUE(first.PulsePitchRaised);
  EXPECT_TRUE(first.ShowPulsePitchWarning);
  EXPECT_EQ(MotionParams().PitchX, 1);
  EXPECT_EQ(MotionParams().G0Velocity, 3000) << "the file's value, not the unsaved memory";
  EXPECT_EQ(SettingValue(1), 1);

  RuntimeLoadResult again = LoadRuntimeSettings();  // a reconnect
  // The pitch is raised again because the file still holds 0 and is read anew; the warning alone
  // is remembered between loads.
  EXPECT_TRUE(again.PulsePitchRaised);
  EXPECT_FALSE(again.ShowPulsePitchWarning) << "at most once per program run";
  EXPECT_EQ(MotionParams().PitchX, 1);

  // Drops the raised value from memory, then reads the file without the floor, so the 0 seen here
  // can come from nowhere but the file.
  ResetConfigStateForTest();
  ReadConfigSettings();
  EXPECT_EQ(SettingValue(1), 0) << "the file keeps its 0";

  ResetConfigStateForTest();
  ResetRuntimeSettingsForTest();
  SetConfigFilePathForTest({});
  fs::remove_all(dir);
}

TEST(RuntimeSettings, WarningTextsAreBilingual) {
  EXPECT_STREQ(PulsePitchWarningCaption(1), L"Settings Warning");
  EXPECT_STREQ(PulsePitchWarningCaption(0), L"Ayar Uyar\u0131s\u0131");
  // Language 1 selects English; both 0 and 2 give the Turkish text.
  EXPECT_STREQ(PulsePitchWarningCaption(2), L"Ayar Uyar\u0131s\u0131");
}
