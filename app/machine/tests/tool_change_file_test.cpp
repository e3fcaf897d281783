/*
 * Exercises the tool-change file from end to end: the texts shown for steps, the example
 * scenarios, the XML attribute reader, and reading and writing the whole file. Text cases go
 * through Parse, which hands a string to ParseToolChangeText with outputs of its own and touches
 * no disk. Disk cases set the process-wide scenarios and probe settings, save them, and load them
 * back from a path the fixture redirects into a temporary folder. The small builders FileOf,
 * StepLine and kProbeLine compose the expected or damaged input, so the line numbers and layout
 * asserted in the cases depend on them. The rule running through the reading cases is that one
 * unusable line leaves no tool with a scenario.
 */
#include "tool_change_file.h"

#include "atomic_file.h"
#include "tool_change_scenario.h"
#include "ui_texts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>

namespace fs = std::filesystem;

namespace {

// The scenarios, the probe settings and the language are process-wide:
// every case starts from the start-up state and puts it back.
class ToolChangeFile : public ::testing::Test {
 protected:
  // The random number, the counter and the case name together keep the folder apart from those of
  // other cases and of other test processes running at the same time. Language 0 is Turkish, so a
  // case that checks English text has to switch first.
  void SetUp() override {
    static std::atomic<int> serial{0};
    dir_ = fs::temp_directory_path() /
           ("orvik_toolchange_" + std::to_string(std::random_device{}()) + "_" + std::to_string(serial++) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = dir_ / "ToolChange.xml";
    SetToolChangeFilePathForTest(path_);
    ResetToolChangeStateForTest();
    ApplyUiLanguage(0);
  }
  void TearDown() override {
    ApplyUiLanguage(0);
    ResetToolChangeStateForTest();
    SetToolChangeFilePathForTest({});
    // With an error code, remove_all reports a failure here instead of throwing, so a folder that
    // cannot be removed does not fail a case that has already passed.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // EXPECT is used because the ASSERT macros cannot return from a function that yields a value;
  // after a failure the caller gets whatever s holds. The 64 MiB limit has to stay above the size
  // of the oversized file, which one case reads back through here.
  std::string Read(const fs::path& p) const {
    std::string s;
    EXPECT_TRUE(ReadWholeFile(p, &s, 64u * 1024u * 1024u)) << p;
    return s;
  }
  // Binary mode keeps the line ends exactly as given, where text mode on Windows would turn each
  // LF into CR LF. The stream closes on return, so the file is complete before the next load.
  void Write(const fs::path& p, const std::string& text) const {
    std::ofstream out(p, std::ios::binary);
    out << text;
  }

  fs::path dir_, path_;
};

// ScenarioFor takes tool numbers from 1, while direct indexing of ToolScenarios starts at 0: tool
// 1 is s[0] and tool 5 is s[4].
ToolScenarios Defaults() {
  ToolScenarios s;
  for (int32_t tool = 1; tool <= kToolCount; ++tool) FillDefaultScenario(tool, *ScenarioFor(s, tool));
  return s;
}

// The file as the writer lays it out, from its step and probe lines.
std::string FileOf(const std::string& body, int active = 1) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ToolChange ActiveTool=\"" + std::to_string(active) +
         "\" Version=\"2\">\r\n" + body + "</ToolChange>\r\n";
}

// This has to match what the writer makes of a default ProbeSettings, since the layout case
// compares the two. A change to those defaults needs the same change here.
const std::string kProbeLine =
    "    <Probe X=\"0.0000\" Y=\"0.0000\" XYValid=\"0\" D=\"0.0000\" DValid=\"0\" Feed=\"50.0000\" "
    "Travel=\"60.0000\" NC=\"1\" />\r\n";

// The parameters are strings rather than numbers so that a case can also place text such as 1,5
// that is no valid number.
std::string StepLine(int t, int a, const std::string& p1, const std::string& p2) {
  return "    <MStep t=\"" + std::to_string(t) + "\" a=\"" + std::to_string(a) + "\" p1=\"" + p1 + "\" p2=\"" + p2 +
         "\" />\r\n";
}

// A text in UTF-16 with the given byte order, optionally with its mark.
std::string Utf16(const std::string& text, bool big_endian, bool mark) {
  std::string out;
  if (mark) out += big_endian ? "\xFE\xFF" : "\xFF\xFE";
  // Adding one zero byte per character is right for ASCII only: '<' becomes 3C 00 in little-endian
  // and 00 3C in big-endian order.
  for (char c : text) {
    if (big_endian) out += '\0';
    out += c;
    if (!big_endian) out += '\0';
  }
  return out;
}

struct Parsed {
  ToolChangeLoadResult result;
  ToolScenarios lists;
  // No text parsed in these cases names tool 4, so a 4 afterwards shows that the reader left the
  // active tool alone.
  int32_t active = 4;
  ProbeSettings probe;
};

// Reads text as a file would be read: the examples first, then the text.
Parsed Parse(const std::string& text) {
  Parsed p;
  // Tools 1 and 2 start with nine steps each, so a list found empty afterwards was emptied by the
  // reader and was not merely left unfilled.
  p.lists = Defaults();
  p.result = ParseToolChangeText(text, &p.lists, &p.active, &p.probe);
  return p;
}

}  // namespace

TEST_F(ToolChangeFile, StepKindNamesInBothLanguages) {
  struct Row {
    int32_t kind;
    const wchar_t* turkish;
    const wchar_t* english;
  };
  const Row rows[] = {
      {0, L"Giri\u015f bekle", L"Wait input"},   {1, L"\u00c7\u0131k\u0131\u015f ayarla", L"Set output"},
      {2, L"Bekle (ms)", L"Delay (ms)"},         {3, L"X git", L"Move X"},
      {4, L"Y git", L"Move Y"},                  {5, L"Z git", L"Move Z"},
      {6, L"Spindle durdur", L"Spindle stop"},   {7, L"Spindle a\u00e7", L"Spindle start"},
      {-1, L"?", L"?"},                          {8, L"?", L"?"},
  };
  for (const Row& r : rows) {
    ApplyUiLanguage(0);
    EXPECT_STREQ(StepKindName(r.kind), r.turkish) << r.kind;
    ApplyUiLanguage(1);
    EXPECT_STREQ(StepKindName(r.kind), r.english) << r.kind;
  }
  ApplyUiLanguage(7);  // any language but English shows Turkish
  EXPECT_STREQ(StepKindName(5), L"Z git");
}

TEST_F(ToolChangeFile, StepTextsFollowTheTemplates) {
  struct Row {
    ToolChangeStep step;
    int32_t language;
    const wchar_t* text;
  };
  // What p1 and p2 mean depends on the kind. Moves show p1 with three decimals, so -12.3456 gives
  // -12.346, and any p2 but 0, even 0.5, means machine coordinates. Inputs, outputs and delays
  // show p1 as a whole number with the fraction dropped, so 3.9 names X3. The stored double for
  // 0.0005 lies slightly above the half, hence 0.001. A delay of 1e30 stops at the largest 64-bit
  // integer.
  const Row rows[] = {
      {{5, 5.0, 0.0}, 1, L"Move Z   5.000 mm  (work)"},
      {{5, 5.0, 0.0}, 0, L"Z git   5.000 mm  (i\u015f)"},
      {{3, -12.3456, 1.0}, 1, L"Move X   -12.346 mm  (machine)"},
      {{4, 0.0005, 0.5}, 0, L"Y git   0.001 mm  (makine)"},
      {{0, 3.9, 1.0}, 1, L"Wait input   X3 = 1"},
      {{0, 2.0, 0.0}, 0, L"Giri\u015f bekle   X2 = 0"},
      {{0, -2.7, 0.0}, 1, L"Wait input   X-2 = 0"},  // truncated toward zero
      {{1, 5.0, 1.0}, 1, L"Set output   Y5 = ON"},
      {{1, 5.0, 0.0}, 1, L"Set output   Y5 = OFF"},
      {{1, 4.0, 1.0}, 0, L"\u00c7\u0131k\u0131\u015f ayarla   Y4 = A\u00c7IK"},
      {{1, 4.0, 0.0}, 0, L"\u00c7\u0131k\u0131\u015f ayarla   Y4 = KAPALI"},
      {{2, 2000.0, 0.0}, 1, L"Delay (ms)   2000 ms"},
      {{2, 4294967295.0, 0.0}, 1, L"Delay (ms)   4294967295 ms"},  // beyond a 32-bit int
      {{2, 1e30, 0.0}, 0, L"Bekle (ms)   9223372036854775807 ms"},
      {{6, 1.0, 1.0}, 1, L"Spindle stop"},
      {{7, 0.0, 0.0}, 0, L"Spindle a\u00e7"},
      {{9, 1.0, 1.0}, 1, L"?"},
  };
  for (const Row& r : rows) {
    ApplyUiLanguage(r.language);
    EXPECT_EQ(FormatStepText(r.step), r.text) << r.step.kind << " " << r.step.p1;
  }
}

TEST_F(ToolChangeFile, AbsurdMoveTargetIsFormattedWhole) {
  ApplyUiLanguage(1);
  // In fixed notation 1e300 has 301 digits before the point, far more than a buffer sized for
  // ordinary positions would hold.
  const std::wstring text = FormatStepText({5, 1e300, 0.0});
  EXPECT_EQ(text.rfind(L"Move Z   1", 0), 0u);
  // The sum is 9 characters of prefix, 301 digits, 4 for ".000" and 11 of suffix, 325 in all. Only
  // the first digit is compared, because the double nearest to 1e300 does not print as a 1
  // followed by zeros.
  EXPECT_EQ(text.size(), std::wstring(L"Move Z   ").size() + 301 + 4 + std::wstring(L" mm  (work)").size());
  EXPECT_NE(text.find(L".000 mm  (work)"), std::wstring::npos);
}

TEST_F(ToolChangeFile, DefaultScenariosSelectTheToolByOutputsFourAndFive) {
  // In order: Z to 5 mm in work coordinates, spindle stop, 2 s wait, output 5 off, 0.5 s wait,
  // output 4 on, 0.5 s wait, spindle start, 2 s wait. One output goes off, with a pause, before
  // the other comes on.
  const std::vector<ToolChangeStep> t1 = {
      {5, 5.0, 0.0}, {6, 0.0, 0.0}, {2, 2000.0, 0.0}, {1, 5.0, 0.0}, {2, 500.0, 0.0},
      {1, 4.0, 1.0}, {2, 500.0, 0.0}, {7, 0.0, 0.0}, {2, 2000.0, 0.0},
  };
  std::vector<ToolChangeStep> t2 = t1;
  // Entries 3 and 5 are the two output steps. Swapping their numbers makes tool 2 switch output 4
  // off and output 5 on, with the rest of the sequence unchanged.
  t2[3].p1 = 4.0;
  t2[5].p1 = 5.0;

  // The leftover step would still be there if FillDefaultScenario appended to the list instead of
  // replacing it.
  std::vector<ToolChangeStep> steps = {{3, 1.0, 1.0}};
  FillDefaultScenario(1, steps);
  EXPECT_EQ(steps, t1);
  FillDefaultScenario(2, steps);
  EXPECT_EQ(steps, t2);
  // Tools 3 to 5 exist but have no example; 0, 6 and -1 are no tools at all. Both groups must end
  // with an empty list, not with the previous content.
  for (int32_t tool : {3, 4, 5, 0, 6, -1}) {
    steps = {{3, 1.0, 1.0}};
    FillDefaultScenario(tool, steps);
    EXPECT_TRUE(steps.empty()) << "tool " << tool;
  }
}

TEST_F(ToolChangeFile, DelayTimesAndIntegerParameters) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    double p1;
    uint32_t ms;
  };
  // Fractions are dropped, negative values and NaN give 0, and anything above 4294967295 stops
  // there. Converting a double that does not fit the integer type is undefined in C++, so the
  // limits have to be applied before the cast.
  const Row rows[] = {{2000.0, 2000u}, {2000.9, 2000u}, {-5.0, 0u}, {-0.5, 0u}, {nan, 0u},
                      {4294967295.0, 4294967295u}, {5e9, 4294967295u}, {1e300, 4294967295u}};
  for (const Row& r : rows) EXPECT_EQ(StepDelayMs({2, r.p1, 0.0}), r.ms) << r.p1;

  EXPECT_EQ(StepParamInteger(-1e300), std::numeric_limits<int64_t>::min());
  // This is 2^63, one more than the largest int64_t. That maximum itself rounds to 2^63 as a
  // double, so a limit check that uses "greater than" would let this value through to an undefined
  // cast.
  EXPECT_EQ(StepParamInteger(9223372036854775808.0), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(StepParamInteger(-3.99), -3);
  EXPECT_EQ(StepParamInteger(nan), 0);
}

TEST_F(ToolChangeFile, AttributeReaderTakesOnlyWholeNumbers) {
  struct Row {
    const char* line;
    const char* name;
    XmlAttributeRead read;
    double value;
  };
  // An attribute counts as present only if a blank precedes the name, =" follows it directly and a
  // closing quote ends the value; otherwise it is Absent. Present text that is not entirely a
  // finite decimal number is Bad. Forms that strtod would accept, such as nan, inf and 0x10, are
  // therefore listed as Bad, as is 1e999, which overflows a double.
  const Row rows[] = {
      {"    <MStep t=\"1\" a=\"5\" p1=\"5\" p2=\"0\" />", "a", XmlAttributeRead::Number, 5.0},
      {"    <MStep a=\"5\" t=\"3\" />", "t", XmlAttributeRead::Number, 3.0},  // order does not matter
      {"<Probe Feed=\" 120.5 \" />", "Feed", XmlAttributeRead::Number, 120.5},
      {"<Probe X=\"+2\" />", "X", XmlAttributeRead::Number, 2.0},
      {"<Probe X=\"-2.5e1\" />", "X", XmlAttributeRead::Number, -25.0},
      {"<Probe X=\".5\" />", "X", XmlAttributeRead::Number, 0.5},
      {"<Probe X=\"1e-05\" />", "X", XmlAttributeRead::Number, 1e-05},
      {"<MStep\tt=\"1\" a=\"5\" />", "t", XmlAttributeRead::Absent, 0.0},  // a tab is not the blank
      {"<MStep t=\"1\"\ta=\"5\" />", "a", XmlAttributeRead::Absent, 0.0},
      {"<ToolChange activetool=\"2\">", "ActiveTool", XmlAttributeRead::Absent, 0.0},  // case counts
      {"<ToolChange ActiveTool =\"2\">", "ActiveTool", XmlAttributeRead::Absent, 0.0},
      {"    <MStep t=\"1\" a=\"5\" p1=\"12", "p1", XmlAttributeRead::Absent, 0.0},  // cut in the value
      {"<MStep t=\"1\" a=\"5\" p1=\"1,5\" />", "p1", XmlAttributeRead::Bad, 0.0},  // decimal comma
      {"<MStep t=\"1\" a=\"x\" />", "a", XmlAttributeRead::Bad, 0.0},
      {"<MStep t=\"1\" a=\"5.0abc\" />", "a", XmlAttributeRead::Bad, 0.0},
      {"<MStep t=\"1\" a=\"\" />", "a", XmlAttributeRead::Bad, 0.0},
      {"<MStep t=\"1\" a=\"+-5\" />", "a", XmlAttributeRead::Bad, 0.0},
      {"<MStep t=\"1\" a=\"0x10\" />", "a", XmlAttributeRead::Bad, 0.0},
      {"<MStep p1=\"nan\" />", "p1", XmlAttributeRead::Bad, 0.0},
      {"<MStep p1=\"inf\" />", "p1", XmlAttributeRead::Bad, 0.0},
      {"<MStep p1=\"1e999\" />", "p1", XmlAttributeRead::Bad, 0.0},
  };
  for (const Row& r : rows) {
    double v = -7.0;
    EXPECT_EQ(FindXmlNumberAttribute(r.line, r.name, &v), r.read) << r.line;
    // No row expects -7, so finding it afterwards shows that the output was not written.
    double w = -7.0;
    const bool ok = ReadXmlNumberAttribute(r.line, r.name, &w);
    EXPECT_EQ(ok, r.read == XmlAttributeRead::Number) << r.line;
    EXPECT_EQ(w, ok ? r.value : -7.0) << r.line << ": untouched unless a number";
  }
}

TEST_F(ToolChangeFile, WriterLaysOutTheWholeFile) {
  ProbeSettings probe;
  std::string body;
  const ToolScenarios d = Defaults();
  // Only tools 1 and 2 have example steps, so the other three add no line to the expected body.
  // Steps are written tool by tool in ascending order, with the probe line last.
  for (int t = 1; t <= 2; ++t)
    for (const ToolChangeStep& s : *ScenarioFor(d, t)) {
      // %g prints whole values such as 2000 without a decimal point, the same form the writer has
      // to use.
      char p1[32];
      std::snprintf(p1, sizeof p1, "%g", s.p1);
      body += StepLine(t, s.kind, p1, s.p2 == 0.0 ? "0" : "1");
    }
  body += kProbeLine;
  const std::string text = FormatToolChangeText(d, 3, probe);
  EXPECT_EQ(text, FileOf(body, 3));
  // The line is spelled out in full so that the layout is also checked without StepLine, which
  // built the text compared above.
  EXPECT_NE(text.find("\r\n    <MStep t=\"1\" a=\"5\" p1=\"5\" p2=\"0\" />\r\n"), std::string::npos);
}

TEST_F(ToolChangeFile, WriterNumberForms) {
  ToolScenarios s;
  // Steps and probe use different number forms. Steps keep six significant digits and may turn to
  // an exponent, so 1234567 becomes 1.23457e+06. Probe values have four fixed decimals and no
  // exponent: 1e6 becomes 1000000.0000 and 0.00005 rounds up to 0.0001.
  s[0] = {{2, 5.0, 2000.0}, {2, 0.5, 1e-05}, {3, 1234567.0, -0.25}, {4, 1e20, 123456.0}};
  ProbeSettings p;
  p.X = -12.34567;
  p.Y = 1e6;
  p.XYValid = true;
  p.D = 0.00005;
  p.DValid = true;
  p.Feed = 100.0;
  p.Travel = 25.5;
  p.NC = false;
  const std::string text = FormatToolChangeText(s, 1, p);
  for (const char* expected : {
           "<MStep t=\"1\" a=\"2\" p1=\"5\" p2=\"2000\" />",
           "<MStep t=\"1\" a=\"2\" p1=\"0.5\" p2=\"1e-05\" />",
           "<MStep t=\"1\" a=\"3\" p1=\"1.23457e+06\" p2=\"-0.25\" />",
           "<MStep t=\"1\" a=\"4\" p1=\"1e+20\" p2=\"123456\" />",
           "<Probe X=\"-12.3457\" Y=\"1000000.0000\" XYValid=\"1\" D=\"0.0001\" DValid=\"1\" Feed=\"100.0000\" "
           "Travel=\"25.5000\" NC=\"0\" />",
       })
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
}

TEST_F(ToolChangeFile, MissingFileGivesNoScenariosAndKeepsToolAndProbe) {
  // The stale step must be gone after loading, because old scenarios may not outlive their file,
  // while the feed of 77 and the active tool 3 must survive.
  CurrentToolScenarios()[3] = {{6, 0.0, 0.0}};
  CurrentProbeSettings().Feed = 77.0;
  int32_t active = 3;
  const ToolChangeLoadResult r = LoadToolChangeXml(&active);
  EXPECT_EQ(r.Status, ToolFileStatus::Missing);
  EXPECT_FALSE(r.FileRead);
  EXPECT_EQ(CurrentToolScenarios(), ToolScenarios());
  EXPECT_EQ(ToolChangeFileStatus(), ToolFileStatus::Missing);
  // A missing file is told through the short note alone; the load text, which describes problems,
  // stays empty.
  ApplyUiLanguage(1);
  EXPECT_EQ(ToolChangeFileNote(), L" (ToolChange.xml is missing)");
  EXPECT_EQ(active, 3);
  EXPECT_EQ(CurrentProbeSettings().Feed, 77.0);
  EXPECT_TRUE(ToolChangeLoadText(r, 1).empty());
}

TEST_F(ToolChangeFile, SavedFileReadsBackTheSame) {
  ToolScenarios& s = CurrentToolScenarios();
  s = Defaults();
  s[2] = {{0, 7.0, 1.0}, {3, -150.125, 1.0}, {2, 0.0, 0.0}};
  s[4] = {{4, 812.5, 0.0}};
  ProbeSettings& p = CurrentProbeSettings();
  // Each value fits the precision of the file, four decimals here and six digits in the steps, so
  // the comparisons below can ask for exact equality.
  p = {123.4567, -5.25, true, 17.8125, true, 250.0, 45.0, false};
  // Copies are needed because s and p refer to the process-wide state, which the reset and the
  // load overwrite.
  const ToolScenarios lists = s;
  const ProbeSettings probe = p;
  ASSERT_TRUE(SaveToolChangeXml(5));
  EXPECT_EQ(LastToolChangeWriteResult(), ToolFileWriteResult::Ok);

  // Without this reset the comparisons would pass even if loading did nothing.
  ResetToolChangeStateForTest();
  int32_t active = 1;
  const ToolChangeLoadResult r = LoadToolChangeXml(&active);
  EXPECT_EQ(r.Status, ToolFileStatus::Intact);
  EXPECT_TRUE(r.FileRead);
  EXPECT_EQ(r.IssueCount, 0);
  // Nine steps each for T1 and T2, three for T3 and one for T5.
  EXPECT_EQ(r.StepsTaken, 22);
  EXPECT_EQ(active, 5);
  EXPECT_EQ(CurrentToolScenarios(), lists);
  const ProbeSettings& q = CurrentProbeSettings();
  EXPECT_EQ(q.X, probe.X);
  EXPECT_EQ(q.Y, probe.Y);
  EXPECT_EQ(q.XYValid, probe.XYValid);
  EXPECT_EQ(q.D, probe.D);
  EXPECT_EQ(q.DValid, probe.DValid);
  EXPECT_EQ(q.Feed, probe.Feed);
  EXPECT_EQ(q.Travel, probe.Travel);
  EXPECT_EQ(q.NC, probe.NC);
}

TEST_F(ToolChangeFile, RoundTripKeepsSixDigitsOfStepsAndFourDecimalsOfProbe) {
  CurrentToolScenarios()[0] = {{3, 1234567.0, 0.0}, {5, 0.123456789, 1.0}};
  CurrentProbeSettings().X = 1.23456789;
  ASSERT_TRUE(SaveToolChangeXml(1));
  ResetToolChangeStateForTest();
  int32_t active = 1;
  LoadToolChangeXml(&active);
  // The step value 1234567 is stored as 1.23457e+06 and comes back as 1234570, so a position with
  // more than six digits loses its last ones. The probe's X keeps four decimals and returns as
  // 1.2346.
  const std::vector<ToolChangeStep> expected = {{3, 1234570.0, 0.0}, {5, 0.123457, 1.0}};
  EXPECT_EQ(CurrentToolScenarios()[0], expected);
  EXPECT_EQ(CurrentProbeSettings().X, 1.2346);
}

TEST_F(ToolChangeFile, AllListsEmptyReadBackEmptyNotAsTheExamples) {
  // SetUp left every list empty, so there is no step line to write and the NoSteps element marks
  // that this is intended.
  ASSERT_TRUE(SaveToolChangeXml(2));
  EXPECT_NE(Read(path_).find("    <NoSteps />\r\n"), std::string::npos);
  int32_t active = 1;
  const ToolChangeLoadResult r = LoadToolChangeXml(&active);
  EXPECT_EQ(r.Status, ToolFileStatus::Intact);
  EXPECT_EQ(CurrentToolScenarios(), ToolScenarios());
  EXPECT_EQ(active, 2);

  // A file without the mark and without steps (hand-made, or written
  // before the mark existed) gives no scenarios either.
  const Parsed old = Parse(FileOf(kProbeLine));
  EXPECT_EQ(old.result.Status, ToolFileStatus::Intact);
  EXPECT_EQ(old.lists, ToolScenarios());
}

TEST_F(ToolChangeFile, ReaderRulesForGoodLines) {
  struct Row {
    const char* name;
    std::string body;
    int active;
    bool damaged;
    int32_t expect_active;
    std::vector<size_t> sizes;  // T1..T5
  };
  // A single unusable value empties all five lists, not just the one it belongs to: in the kind 8
  // row the good step after it is dropped as well. Kinds and outputs must be 0 to 7, delays may
  // not be negative, and an active tool outside 1 to 5 loads as 1 and marks the file damaged.
  const std::vector<Row> rows = {
      {"steps for T3 only empty the other tools", StepLine(3, 6, "0", "0") + kProbeLine, 1, false, 1,
       {0, 0, 1, 0, 0}},
      {"no step line gives no scenario", kProbeLine, 2, false, 2, {0, 0, 0, 0, 0}},
      {"ActiveTool 0 loads as 1", StepLine(1, 6, "0", "0") + kProbeLine, 0, true, 1, {0, 0, 0, 0, 0}},
      {"ActiveTool 9 loads as 1", kProbeLine, 9, true, 1, {0, 0, 0, 0, 0}},
      {"kind 8 damages the file", StepLine(1, 8, "0", "0") + StepLine(1, 6, "0", "0") + kProbeLine, 1, true, 1,
       {0, 0, 0, 0, 0}},
      {"kind -1 damages the file", StepLine(2, -1, "0", "0") + StepLine(1, 6, "0", "0") + kProbeLine, 1, true, 1,
       {0, 0, 0, 0, 0}},
      {"tool 6 damages the file", StepLine(6, 1, "0", "0") + StepLine(4, 6, "0", "0") + kProbeLine, 1, true, 1,
       {0, 0, 0, 0, 0}},
      {"output 8 is not the card's", StepLine(2, 1, "8", "1") + StepLine(4, 6, "0", "0") + kProbeLine, 1, true, 1,
       {0, 0, 0, 0, 0}},
      {"output 7 is", StepLine(2, 1, "7", "1") + kProbeLine, 1, false, 1, {0, 1, 0, 0, 0}},
      {"input 20 does not exist", StepLine(2, 0, "20", "1") + kProbeLine, 1, true, 1, {0, 0, 0, 0, 0}},
      {"a negative delay", StepLine(2, 2, "-1", "0") + kProbeLine, 1, true, 1, {0, 0, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    const Parsed p = Parse(FileOf(r.body, r.active));
    EXPECT_EQ(p.result.Status, r.damaged ? ToolFileStatus::Damaged : ToolFileStatus::Intact) << r.name;
    EXPECT_EQ(p.active, r.expect_active) << r.name;
    for (int t = 0; t < kToolCount; ++t) EXPECT_EQ(p.lists[t].size(), r.sizes[t]) << r.name << " T" << t + 1;
  }

  // Tool numbers lose their fraction like other whole parameters: 2.9 selects tool 2, and t 2.7
  // puts the step in the list of tool 2. The attributes are also out of their usual order, which
  // makes no difference.
  const Parsed fraction = Parse(
      "<ToolChange ActiveTool=\"2.9\" Version=\"2\">\r\n    <MStep a=\"3\" p1=\"-4.5\" t=\"2.7\" />\r\n" + kProbeLine +
      "</ToolChange>\r\n");
  EXPECT_EQ(fraction.active, 2);
  const std::vector<ToolChangeStep> t2 = {{3, -4.5, 0.0}};  // no p2: 0
  EXPECT_EQ(fraction.lists[1], t2);
  EXPECT_EQ(fraction.result.Status, ToolFileStatus::Intact);
}

TEST_F(ToolChangeFile, ProbeLineRules) {
  struct Row {
    const char* name;
    std::string line;
    ProbeSettings expected;
    bool damaged;
  };
  // Every field differs from the ProbeSettings defaults, so a field that was kept can be told from
  // one that was reset.
  ProbeSettings before;
  before.X = 1.0;
  before.Y = 2.0;
  before.XYValid = true;
  before.D = 3.0;
  before.DValid = true;
  before.Feed = 80.0;
  before.Travel = 40.0;
  before.NC = false;
  // Each call copies the starting settings, so a row states only the fields its line is expected
  // to change.
  auto with = [&](auto change) {
    ProbeSettings p = before;
    change(p);
    return p;
  };
  // Unlike the steps, good probe values are taken even when the file counts as damaged: Feed 0 is
  // refused while Travel 500 beside it is stored. X, Y and XYValid stand or fall together, so a
  // bad X also discards Y 9, while D is judged apart. Flags are not truncated, which is why 0.5 is
  // true. An attribute hidden by a tab is merely absent and no damage; a hidden Probe element is.
  const std::vector<Row> rows = {
      {"absent attributes keep their fields", "    <Probe Feed=\"120\" />\r\n",
       with([](ProbeSettings& p) { p.Feed = 120.0; }), false},
      {"flags are true for any value but 0", "    <Probe XYValid=\"0.5\" DValid=\"0\" NC=\"-1\" />\r\n",
       with([](ProbeSettings& p) { p.DValid = false; p.NC = true; }), false},
      {"Feed 0 keeps the previous feed", "    <Probe Feed=\"0\" Travel=\"500\" />\r\n",
       with([](ProbeSettings& p) { p.Travel = 500.0; }), true},
      {"Travel 600 keeps the previous travel", "    <Probe Feed=\"5000\" Travel=\"600\" />\r\n",
       with([](ProbeSettings& p) { p.Feed = 5000.0; }), true},
      {"a bad X leaves the sensor position and its flag", "    <Probe X=\"abc\" Y=\"9\" XYValid=\"1\" D=\"7\" />\r\n",
       with([](ProbeSettings& p) { p.D = 7.0; }), true},
      {"a bad D does not mark a reference learned",
       "    <Probe X=\"5\" D=\"1,25\" DValid=\"1\" />\r\n", with([](ProbeSettings& p) { p.X = 5.0; }), true},
      {"a tab before an attribute hides it", "    <Probe X=\"5\"\tY=\"6\" D=\"8\"\tNC=\"1\" />\r\n",
       with([](ProbeSettings& p) { p.X = 5.0; p.D = 8.0; }), false},
      {"a tab after Probe hides the line", "    <Probe\tX=\"5\" Y=\"6\" />\r\n", before, true},
      {"a probe line cut short is not taken", "    <Probe X=\"5\" Y=\"6\" XYValid=\"1\"\r\n", before, true},
  };
  for (const Row& r : rows) {
    // Parse is not used here because the probe settings have to start from the prepared values
    // instead of the defaults.
    Parsed p;
    p.probe = before;
    p.lists = Defaults();
    p.result = ParseToolChangeText(FileOf(r.line), &p.lists, &p.active, &p.probe);
    EXPECT_EQ(p.result.Status == ToolFileStatus::Damaged, r.damaged) << r.name;
    EXPECT_EQ(p.probe.X, r.expected.X) << r.name;
    EXPECT_EQ(p.probe.Y, r.expected.Y) << r.name;
    EXPECT_EQ(p.probe.XYValid, r.expected.XYValid) << r.name;
    EXPECT_EQ(p.probe.D, r.expected.D) << r.name;
    EXPECT_EQ(p.probe.DValid, r.expected.DValid) << r.name;
    EXPECT_EQ(p.probe.Feed, r.expected.Feed) << r.name;
    EXPECT_EQ(p.probe.Travel, r.expected.Travel) << r.name;
    EXPECT_EQ(p.probe.NC, r.expected.NC) << r.name;
  }
}

TEST_F(ToolChangeFile, BadFilesAreReportedAndGiveNoScenario) {
  const ToolScenarios defaults = Defaults();
  std::string t1, t2;
  // The cast to int loses nothing, as the example steps hold whole numbers only, and it avoids the
  // six decimals that to_string gives a double.
  for (const ToolChangeStep& s : defaults[0]) t1 += StepLine(1, s.kind, std::to_string(int(s.p1)), std::to_string(int(s.p2)));
  for (const ToolChangeStep& s : defaults[1]) t2 += StepLine(2, s.kind, std::to_string(int(s.p1)), std::to_string(int(s.p2)));
  const std::string good = FileOf(t1 + t2 + StepLine(3, 7, "0", "0") + kProbeLine, 3);
  const size_t t2_fifth_line = good.find("<MStep t=\"2\"");
  size_t cut = t2_fifth_line;
  for (int i = 0; i < 4; ++i) cut = good.find("<MStep", cut + 1);
  cut = good.find("p1=\"", cut) + 5;  // in the middle of the fifth T2 step's p1

  using K = ToolFileIssueKind;
  struct Row {
    const char* name;
    std::string text;
    ToolFileStatus status;
    K first;             // first issue reported
    // A value of -1 marks a row where no issue is expected; the kind in first is then a filler
    // that is not compared.
    int32_t first_line;  // 0: the whole file
    int32_t active;              // from 4 before reading
    std::vector<size_t> sizes;   // T1..T5 afterwards
  };
  std::string latin1 = good;
  // E7 opens a three-byte UTF-8 sequence that FD cannot continue, so the comment is invalid as
  // UTF-8 although all other bytes are ASCII.
  latin1.insert(latin1.find("</ToolChange>"), "<!-- \xE7\xFD -->\r\n");
  std::string nul = good;
  // The explicit length is needed because a string built from the literal alone would end at the
  // NUL and insert nothing.
  nul.insert(nul.find("</ToolChange>"), std::string("\0\r\n", 3));
  std::string cr_only = good;
  // Erasing at + 1 removes the LF and leaves the CR; the loop below erases at itself and leaves
  // the LF.
  for (size_t at; (at = cr_only.find("\r\n")) != std::string::npos;) cr_only.erase(at + 1, 1);
  std::string lf_only = good;
  for (size_t at; (at = lf_only.find("\r\n")) != std::string::npos;) lf_only.erase(at, 1);
  std::string one_line = lf_only;
  for (size_t at; (at = one_line.find('\n')) != std::string::npos;) one_line.erase(at, 1);

  // The active tool is kept separately from the scenarios. Where the ToolChange element can be
  // read, its number is taken even from a damaged file, including the UTF-16 ones; a value that is
  // no number gives 1, and without the element the earlier 4 stays. The ActiveTool row can use an
  // offset found in good because both texts begin with the same header, and 12 is the length of
  // ActiveTool=".
  const std::vector<Row> rows = {
      {"good file", good, ToolFileStatus::Intact, K::Truncated, -1, 3, {9, 9, 1, 0, 0}},
      {"UTF-8 mark", "\xEF\xBB\xBF" + good, ToolFileStatus::Intact, K::Truncated, -1, 3, {9, 9, 1, 0, 0}},
      {"LF line ends", lf_only, ToolFileStatus::Intact, K::Truncated, -1, 3, {9, 9, 1, 0, 0}},
      {"CR line ends", cr_only, ToolFileStatus::Intact, K::Truncated, -1, 3, {9, 9, 1, 0, 0}},
      {"empty file", "", ToolFileStatus::Damaged, K::Truncated, 0, 4, {0, 0, 0, 0, 0}},
      {"cut after the ToolChange line", good.substr(0, good.find("    <MStep")), ToolFileStatus::Damaged,
       K::Truncated, 0, 3, {0, 0, 0, 0, 0}},
      {"cut inside a step line", good.substr(0, cut), ToolFileStatus::Damaged, K::MalformedLine, 16, 3, {0, 0, 0, 0, 0}},
      {"cut after the steps", good.substr(0, good.find("    <Probe")), ToolFileStatus::Damaged, K::Truncated, 0, 3, {0, 0, 0, 0, 0}},
      {"decimal comma in a step", FileOf(StepLine(2, 5, "1,5", "0") + StepLine(2, 6, "0", "0") + kProbeLine),
       ToolFileStatus::Damaged, K::BadNumber, 3, 1, {0, 0, 0, 0, 0}},
      {"a kind that is no number", FileOf(StepLine(1, 6, "0", "0") + "    <MStep t=\"1\" a=\"x\" />\r\n" + kProbeLine),
       ToolFileStatus::Damaged, K::BadNumber, 4, 1, {0, 0, 0, 0, 0}},
      {"a tool that is no number", FileOf("    <MStep t=\"?\" a=\"6\" />\r\n" + StepLine(1, 6, "0", "0") + kProbeLine),
       ToolFileStatus::Damaged, K::BadNumber, 3, 1, {0, 0, 0, 0, 0}},
      {"a step without a", FileOf("    <MStep t=\"2\" p1=\"3\" />\r\n" + StepLine(1, 6, "0", "0") + kProbeLine),
       ToolFileStatus::Damaged, K::MalformedLine, 3, 1, {0, 0, 0, 0, 0}},
      {"a step after a tab", FileOf("    <MStep\tt=\"2\" a=\"6\" />\r\n" + StepLine(1, 6, "0", "0") + kProbeLine),
       ToolFileStatus::Damaged, K::MalformedLine, 3, 1, {0, 0, 0, 0, 0}},
      {"ActiveTool no number", FileOf(kProbeLine).replace(good.find("ActiveTool=\"") + 12, 1, "T"),
       ToolFileStatus::Damaged, K::BadNumber, 2, 1, {0, 0, 0, 0, 0}},
      {"no ToolChange line", "<?xml version=\"1.0\"?>\r\n" + StepLine(1, 6, "0", "0") + kProbeLine + "</ToolChange>\r\n",
       ToolFileStatus::Damaged, K::MissingElement, 0, 4, {0, 0, 0, 0, 0}},
      {"no Probe line", FileOf(StepLine(1, 6, "0", "0"), 2), ToolFileStatus::Damaged, K::MissingElement, 0, 2, {0, 0, 0, 0, 0}},
      {"UTF-16 LE with mark", Utf16(good, false, true), ToolFileStatus::Damaged, K::WrongEncoding, 0, 3, {0, 0, 0, 0, 0}},
      {"UTF-16 BE without mark", Utf16(good, true, false), ToolFileStatus::Damaged, K::WrongEncoding, 0, 3, {0, 0, 0, 0, 0}},
      {"Latin-1 bytes", latin1, ToolFileStatus::Damaged, K::WrongEncoding, 0, 3, {0, 0, 0, 0, 0}},
      {"NUL byte", nul, ToolFileStatus::Damaged, K::WrongEncoding, 0, 3, {0, 0, 0, 0, 0}},
      {"whole file on one line", one_line, ToolFileStatus::Damaged, K::MalformedLine, 1, 3, {0, 0, 0, 0, 0}},
      {"garbage", std::string(3000, '\x7F') + "\n<<<>>>\"\"\"", ToolFileStatus::Damaged, K::Truncated, 0, 4, {0, 0, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    const Parsed p = Parse(r.text);
    EXPECT_EQ(p.result.Status, r.status) << r.name;
    EXPECT_TRUE(p.result.FileRead) << r.name;
    if (r.first_line >= 0) {
      // ASSERT leaves the case here, since reading Issues[0] from an empty list below would be
      // undefined.
      ASSERT_FALSE(p.result.Issues.empty()) << r.name;
      EXPECT_EQ(p.result.Issues[0].Kind, r.first) << r.name;
      EXPECT_EQ(p.result.Issues[0].Line, r.first_line) << r.name;
      EXPECT_FALSE(ToolChangeLoadText(p.result, 1).empty()) << r.name;
    } else {
      EXPECT_EQ(p.result.IssueCount, 0) << r.name;
    }
    EXPECT_EQ(p.active, r.active) << r.name;
    for (int t = 0; t < kToolCount; ++t) EXPECT_EQ(p.lists[t].size(), r.sizes[t]) << r.name << " T" << t + 1;
  }
}

TEST_F(ToolChangeFile, MoveStepsOutsideTheTravelDamageTheFile) {
  TableGeometry travel;
  travel.TravelX = 1000;
  travel.TravelY = 600;
  travel.TravelZ = 200;
  struct Row {
    const char* name;
    std::string step;
    bool damaged;
  };
  // Machine X may reach the travel itself, so 1000 passes on a 1000 mm table, and machine Z runs
  // from -200 up to 0. Work targets are measured from another origin, so either sign is possible:
  // Z 5 passes, but Y -600.5 is farther than the 600 mm of travel.
  const Row rows[] = {
      {"machine X 5000 on a 1000 mm table", StepLine(2, 3, "5000", "1"), true},
      {"machine X 1000", StepLine(2, 3, "1000", "1"), false},
      {"machine Z above machine 0", StepLine(2, 5, "1", "1"), true},
      {"machine Z -200", StepLine(2, 5, "-200", "1"), false},
      {"work Y farther than the travel", StepLine(2, 4, "-600.5", "0"), true},
      {"work Z 5", StepLine(2, 5, "5", "0"), false},
  };
  for (const Row& r : rows) {
    // The lists start empty here, not with the examples, so the single step found in a good row
    // came from the text.
    Parsed p;
    p.result = ParseToolChangeText(FileOf(r.step + kProbeLine), &p.lists, &p.active, &p.probe, travel);
    EXPECT_EQ(p.result.Status, r.damaged ? ToolFileStatus::Damaged : ToolFileStatus::Intact) << r.name;
    EXPECT_EQ(p.lists[1].size(), r.damaged ? 0u : 1u) << r.name;
    if (r.damaged) {
      ASSERT_FALSE(p.result.Issues.empty()) << r.name;
      EXPECT_EQ(p.result.Issues[0].Kind, ToolFileIssueKind::StepNotAllowed) << r.name;
      EXPECT_EQ(p.result.Issues[0].Line, 3) << r.name;
    }
  }
}

TEST_F(ToolChangeFile, StepsThatCannotBeReadNeverBecomeOtherSteps) {
  // A lenient reader would make these a Wait input X0 and a move to 0 in
  // work coordinates; they must not be played at all.
  const Parsed p = Parse(FileOf("    <MStep t=\"1\" a=\"zz\" p1=\"3\" p2=\"1\" />\r\n"
                                "    <MStep t=\"1\" a=\"5\" p1=\"12.5\" p2=\"1\"\r\n"
                                "    <MStep t=\"1\" a=\"5\" p1=\"12,5\" p2=\"1\" />\r\n" +
                                StepLine(1, 2, "100", "0") + kProbeLine));
  // The last step, a plain 100 ms delay, is readable, yet it is dropped too: playing what remains
  // of a broken sequence would be a different sequence.
  EXPECT_EQ(p.lists, ToolScenarios());
  // One issue for each broken line: a kind that is no number, a line without its closing mark, and
  // a decimal comma.
  EXPECT_EQ(p.result.IssueCount, 3);
}

TEST_F(ToolChangeFile, ManyProblemsKeepTheFirstAndCountAll) {
  std::string body;
  // Kind 9 does not exist, so each of the 40 lines is well formed but adds one issue.
  for (int i = 0; i < 40; ++i) body += StepLine(1, 9, "0", "0");
  const Parsed p = Parse(FileOf(body + kProbeLine));
  EXPECT_EQ(p.result.IssueCount, 40);
  EXPECT_EQ(p.result.Issues.size(), kToolFileIssuesKept);
  EXPECT_EQ(p.result.Issues[0].Line, 3);
  // The text names the first issue only, and 39 is the full count of 40 less that one. It does not
  // depend on how many issues are kept in the list.
  EXPECT_NE(ToolChangeLoadText(p.result, 1).find(L"line 3: a value is out of range (and 39 more)"), std::wstring::npos);
  EXPECT_NE(ToolChangeLoadText(p.result, 0).find(L"sat\u0131r 3: bir de\u011fer aral\u0131k d\u0131\u015f\u0131nda (ve 39 sorun daha)"),
            std::wstring::npos);
  EXPECT_NE(ToolChangeLoadText(p.result, 1).find(L"tool changes are refused"), std::wstring::npos);
}

TEST_F(ToolChangeFile, HugeFileIsNotReadAndIsKeptAsideWhenReplaced) {
  std::string huge = FileOf(kProbeLine, 2);
  // The padding goes inside the element, so the file is well formed and only its size, just over
  // the limit, is at fault.
  huge.insert(huge.find("</ToolChange>"), std::string(kToolChangeFileMaxBytes, ' ') + "\r\n");
  Write(path_, huge);
  int32_t active = 4;
  CurrentProbeSettings().Feed = 90.0;
  const ToolChangeLoadResult r = LoadToolChangeXml(&active);
  EXPECT_EQ(r.Status, ToolFileStatus::Damaged);
  EXPECT_FALSE(r.FileRead);
  ASSERT_EQ(r.Issues.size(), 1u);
  EXPECT_EQ(r.Issues[0].Kind, ToolFileIssueKind::TooLarge);
  // The file names tool 2, so the unchanged 4 shows that nothing was taken from it.
  EXPECT_EQ(active, 4);
  EXPECT_EQ(CurrentProbeSettings().Feed, 90.0);
  EXPECT_EQ(CurrentToolScenarios(), ToolScenarios());
  EXPECT_NE(ToolChangeLoadText(r, 1).find(L"No tool-change scenario was taken"), std::wstring::npos);

  ASSERT_TRUE(SaveToolChangeXml(active));
  EXPECT_EQ(Read(ToolChangeDamagedCopyPath(path_)), huge);
  // An unusable file goes to the damaged copy and not to the ordinary backup, which is meant for
  // the previous good file.
  EXPECT_FALSE(PathExists(AtomicBackupPath(path_)));
  EXPECT_EQ(LoadToolChangeXml(&active).Status, ToolFileStatus::Intact);
}

TEST_F(ToolChangeFile, SavingOverADamagedFileKeepsItAsideFirst) {
  const std::string damaged = FileOf(StepLine(2, 5, "1,5", "1") + StepLine(2, 6, "0", "0") + kProbeLine);
  Write(path_, damaged);
  int32_t active = 1;
  EXPECT_EQ(LoadToolChangeXml(&active).Status, ToolFileStatus::Damaged);
  // The save replaces the file on disk with the empty lists now in memory, so the hand-edited text
  // would be lost if it were not copied aside beforehand.
  ASSERT_TRUE(SaveToolChangeXml(active));
  EXPECT_EQ(Read(ToolChangeDamagedCopyPath(path_)), damaged);
  EXPECT_EQ(LoadToolChangeXml(&active).Status, ToolFileStatus::Intact);

  // Later saves of the now good file keep the damaged copy as it was.
  CurrentToolScenarios()[4] = {{6, 0.0, 0.0}};
  ASSERT_TRUE(SaveToolChangeXml(active));
  EXPECT_EQ(Read(ToolChangeDamagedCopyPath(path_)), damaged);
}

TEST_F(ToolChangeFile, ReplacingAGoodFileKeepsItAsBackup) {
  CurrentToolScenarios() = Defaults();
  ASSERT_TRUE(SaveToolChangeXml(1));
  const std::string first = Read(path_);
  // Only the active tool differs from the first save, which is enough to tell the new file from
  // its backup.
  ASSERT_TRUE(SaveToolChangeXml(2));
  EXPECT_EQ(Read(AtomicBackupPath(path_)), first);
  EXPECT_NE(Read(path_), first);
  EXPECT_FALSE(PathExists(ToolChangeDamagedCopyPath(path_)));
}

TEST_F(ToolChangeFile, FailedWritesKeepThePreviousFileAndSayFalse) {
  CurrentToolScenarios() = Defaults();
  ASSERT_TRUE(SaveToolChangeXml(1));
  const std::string stored = Read(path_);

  // The temporary file cannot be created: a folder holds its name.
  fs::create_directories(AtomicTempPath(path_));
  // Tool 3 differs from the stored 1, so a write that went through after all would show up in the
  // comparison below.
  EXPECT_FALSE(SaveToolChangeXml(3));
  EXPECT_EQ(LastToolChangeWriteResult(), ToolFileWriteResult::WriteFailed);
  EXPECT_EQ(Read(path_), stored);
  // The folder has to go first, or the next save could fail because of it and not because of the
  // size.
  fs::remove_all(AtomicTempPath(path_));

  // Scenarios so long that the file could not be read back are not written.
  CurrentToolScenarios()[4].assign(120000, ToolChangeStep{3, -1234.56, 1.0});
  // Each of these steps takes 48 bytes with its line end, so 120000 of them come to 5,760,000
  // bytes. The stored file must be left as it was.
  EXPECT_FALSE(SaveToolChangeXml(3));
  EXPECT_EQ(LastToolChangeWriteResult(), ToolFileWriteResult::TooLarge);
  EXPECT_EQ(Read(path_), stored);

  // A folder that does not exist.
  SetToolChangeFilePathForTest(dir_ / "no such folder" / "ToolChange.xml");
  CurrentToolScenarios() = Defaults();
  // The scenarios are back to a normal size, so the missing folder is the only reason left for
  // this save to fail.
  EXPECT_FALSE(SaveToolChangeXml(1));
  EXPECT_EQ(LastToolChangeWriteResult(), ToolFileWriteResult::WriteFailed);
  for (auto kind : {ToolFileWriteResult::WriteFailed, ToolFileWriteResult::TooLarge,
                    ToolFileWriteResult::DamagedNotKept})
    for (int32_t language : {0, 1}) EXPECT_NE(ToolChangeWriteResultText(kind, language)[0], L'\0');
}

TEST_F(ToolChangeFile, UnreadableFileIsDamagedAndNotReplacedWhenItCannotBeKept) {
  // A folder in the file's place can be neither read nor copied aside.
  fs::create_directories(path_);
  int32_t active = 3;
  const ToolChangeLoadResult r = LoadToolChangeXml(&active);
  // Something that exists but cannot be read must not count as Missing, because a later save would
  // then see nothing worth keeping.
  EXPECT_EQ(r.Status, ToolFileStatus::Damaged);
  EXPECT_FALSE(r.FileRead);
  ASSERT_EQ(r.Issues.size(), 1u);
  EXPECT_EQ(r.Issues[0].Kind, ToolFileIssueKind::Unreadable);
  EXPECT_EQ(active, 3);
  EXPECT_EQ(CurrentToolScenarios(), ToolScenarios());

  // Saving is refused when the damaged item cannot be copied aside first; keeping what is there
  // comes before storing the new scenarios.
  EXPECT_FALSE(SaveToolChangeXml(active));
  EXPECT_EQ(LastToolChangeWriteResult(), ToolFileWriteResult::DamagedNotKept);
  EXPECT_TRUE(fs::is_directory(path_));
}
