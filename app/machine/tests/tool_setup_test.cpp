/*
 * Tests the tool setup sent to the controller card: the hash that shows whether stored tool data
 * has changed since the last send, the order and arguments of the calls, and the outputs set for
 * the active tool. Fakes take the place of the card entries and append to one shared list, which a
 * test compares with the list it expects. Settings, sent hash, language and log belong to the
 * whole process, so the fixture resets them around a test, and loops that send repeatedly reset
 * again between rows.
 */
#include "tool_setup.h"

#include "config_file.h"
#include "event_log.h"
#include "runtime_settings.h"
#include "tool_change_scenario.h"
#include "ui_texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// One call a fake card entry received, in the order received.
struct CardCall {
  std::string entry;
  int tool = 0;  // tool or output number
  float x = 0, y = 0, z = 0;
  int on = 0;
};

// Exact float comparison works here because the sample offsets end in .25, which a float holds
// without rounding.
bool operator==(const CardCall& a, const CardCall& b) {
  return a.entry == b.entry && a.tool == b.tool && a.x == b.x && a.y == b.y && a.z == b.z && a.on == b.on;
}

std::ostream& operator<<(std::ostream& out, const CardCall& c) {
  return out << c.entry << "(" << c.tool << ", " << c.x << ", " << c.y << ", " << c.z << ", on " << c.on << ")";
}

// The fakes get no context argument to record into, so they share this static list.
std::vector<CardCall>& Calls() {
  static std::vector<CardCall> calls;
  return calls;
}

// The tool arrives already narrowed to a byte. Recording that byte makes a wrap visible: 258 cut
// down to a byte would show up here as tool 2.
int FakeSetToolOffset(uint8_t tool, float x, float y, float z) {
  Calls().push_back({"SET_TOOL_OFFSET", tool, x, y, z, 0});
  return 0;
}
int FakeSetActiveTool(uint8_t tool) {
  Calls().push_back({"SET_ACTIVE_TOOL", tool, 0, 0, 0, 0});
  return 0;
}
int FakeSetStartTool(uint8_t tool) {
  Calls().push_back({"SET_START_TOOL", tool, 0, 0, 0, 0});
  return 0;
}
int FakeOutChange(uint8_t output, char on) {
  Calls().push_back({"OUT_CHANGE", output, 0, 0, 0, on});
  return 0;
}

EventLogTime Noon() { return {12, 0, 0}; }
uint64_t Tick() { return 1000; }

CardCall Offset(int tool, float x, float y, float z) { return {"SET_TOOL_OFFSET", tool, x, y, z, 0}; }
CardCall Active(int tool) { return {"SET_ACTIVE_TOOL", tool, 0, 0, 0, 0}; }
CardCall Start(int tool) { return {"SET_START_TOOL", tool, 0, 0, 0, 0}; }
CardCall Out(int output, int on) { return {"OUT_CHANGE", output, 0, 0, 0, on}; }

// The tool setup, the settings arrays, the log and the language are
// process-wide: every case starts from the start-up state and puts it back.
class ToolSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    // With the time fixed, a log line begins with "12:00:00" and two blanks, so whole lines can be
    // compared as literals.
    SetEventLogClock({Noon, Tick});
    Reset();
  }
  void TearDown() override {
    Reset();
    SetEventLogClock({});
  }

  // Also called inside loops, where SetUp does not run between rows. The language goes back to 0,
  // so a row that needs another one must set it after this call.
  static void Reset() {
    ResetToolSetupStateForTest();
    ResetConfigStateForTest();
    ResetRuntimeSettingsForTest();
    ApplyUiLanguage(0);
    ClearEventLogLines();
    Calls().clear();
  }
};

// OffsetMm[t] belongs to tool t + 2, so T2 X is 20.25 and T5 Z is 52.25; distinct values reveal a
// swapped tool or axis. The stored words run from -6 to 5 and are unrelated to OffsetMm, so a test
// can tell which of the two was used.
ToolSetupSource SampleSource() {
  ToolSetupSource s;
  s.ActiveTool = 3;
  s.StartTool = 2;
  for (int i = 0; i < kToolOffsetValueCount; ++i) s.StoredOffsetUm[static_cast<size_t>(i)] = i - 6;
  for (int t = 0; t < 4; ++t)
    for (int a = 0; a < 3; ++a) s.OffsetMm[t][a] = static_cast<float>((t + 2) * 10 + a) + 0.25f;
  return s;
}

// --- Hash ---

TEST_F(ToolSetup, HashIsWordWiseFnv1aInTheStoredOrder) {
  // Figures worked out apart from the code: ActiveTool, StartTool, I22..I33.
  ToolSetupSource start;  // ActiveTool 1, no start tool, no offsets
  // Fixed results pin the algorithm and the word order. The tests below only compare one hash with
  // another and would still pass if both sides changed alike.
  EXPECT_EQ(ToolStateHashOf(start), 1556439076u);
  EXPECT_EQ(ToolStateHashOf(SampleSource()), 1076139964u);  // 3, 2, -6..5
}

// A hash that merely added or XORed the words would give 1, 2 and 2, 1 the same result.
TEST_F(ToolSetup, ActiveAndStartToolAreNotInterchangeable) {
  ToolSetupSource a, b;
  a.ActiveTool = 1;
  a.StartTool = 2;
  b.ActiveTool = 2;
  b.StartTool = 1;
  EXPECT_NE(ToolStateHashOf(a), ToolStateHashOf(b));
}

// Changes one input at a time and puts it back before the next, so a difference can come from that
// input alone. The int32 minimum differs from 0 in the top bit only, which shows that this bit
// counts too.
TEST_F(ToolSetup, EveryStoredWordActiveToolAndStartToolChangeTheHash) {
  const int32_t activeTool = 2;
  const uint32_t before = ToolStateHash(activeTool);
  for (int n = kToolOffsetFirstValue; n < kToolOffsetFirstValue + kToolOffsetValueCount; ++n) {
    for (int32_t value : {1, -1, 1000, std::numeric_limits<int32_t>::min()}) {
      SetSettingValue(n, value);
      EXPECT_NE(ToolStateHash(activeTool), before) << "I" << n << " = " << value;
    }
    SetSettingValue(n, 0);
  }
  for (int32_t startTool = 1; startTool <= kToolCount; ++startTool) {
    SetStartTool(startTool);
    EXPECT_NE(ToolStateHash(activeTool), before) << "start tool " << startTool;
  }
  // With a start tool left set, the loop below would see a different hash even if the active tool
  // were ignored.
  SetStartTool(0);
  for (int32_t other = 1; other <= kToolCount; ++other) {
    if (other == activeTool) continue;
    EXPECT_NE(ToolStateHash(other), before) << "active tool " << other;
  }
  EXPECT_EQ(ToolStateHash(activeTool), before);
}

TEST_F(ToolSetup, SettingsBesideTheStoredOffsetsLeaveTheHash) {
  const uint32_t before = ToolStateHash(1);
  // 21 and 34 are the direct neighbours of the hashed range I22 to I33, so a range one too long at
  // either end fails here.
  for (int n : {0, 21, 34, 37, 99}) {
    SetSettingValue(n, 12345);
    EXPECT_EQ(ToolStateHash(1), before) << "I" << n;
    SetSettingValue(n, 0);
  }
}

TEST_F(ToolSetup, InMemoryOffsetChangeThatIsNotStoredLeavesTheHash) {
  ToolSetupSource s = SampleSource();
  const uint32_t before = ToolStateHashOf(s);
  for (int t = 0; t < 4; ++t)
    for (int a = 0; a < 3; ++a) {
      // A fresh copy per axis keeps the changes from adding up.
      ToolSetupSource changed = s;
      changed.OffsetMm[t][a] += 1.5f;
      EXPECT_EQ(ToolStateHashOf(changed), before) << "T" << t + 2 << " axis " << a;
    }
}

TEST_F(ToolSetup, CurrentSourceReadsStartToolRuntimeOffsetsAndStoredValues) {
  for (int i = 0; i < kToolOffsetValueCount; ++i) SetSettingValue(kToolOffsetFirstValue + i, 100 * (i + 1));
  SetStartTool(4);
  const ToolSetupSource s = CurrentToolSetupSource(5);
  EXPECT_EQ(s.ActiveTool, 5);
  EXPECT_EQ(s.StartTool, 4);
  for (int i = 0; i < kToolOffsetValueCount; ++i) EXPECT_EQ(s.StoredOffsetUm[static_cast<size_t>(i)], 100 * (i + 1));
  const RuntimeSettings& runtime = CurrentRuntimeSettings();
  for (int t = 0; t < 4; ++t)
    for (int a = 0; a < 3; ++a) EXPECT_EQ(s.OffsetMm[t][a], runtime.ToolOffsetMm[t][a]);
}

// --- Sending ---

TEST_F(ToolSetup, SendsOffsetsActiveAndStartToolInOrderThroughTheBoundEntries) {
  const ToolSetupSource s = SampleSource();
  const std::vector<CardCall> offsets = {
      Offset(1, 0, 0, 0),  Offset(2, 20.25f, 21.25f, 22.25f), Offset(3, 30.25f, 31.25f, 32.25f),
      Offset(4, 40.25f, 41.25f, 42.25f), Offset(5, 50.25f, 51.25f, 52.25f)};
  // Three bits choose the bound entries: 1 for offsets, 2 for the active tool, 4 for the start
  // tool. Mask 5 expects the five offset calls and then Start(2), with the unbound entry between
  // them skipped. Tool 1 gets a zero offset although the source has no row for it.
  for (int bound = 0; bound < 8; ++bound) {
    Reset();
    ToolSetupEntries entries;
    if (bound & 1) entries.SetToolOffset = FakeSetToolOffset;
    if (bound & 2) entries.SetActiveTool = FakeSetActiveTool;
    if (bound & 4) entries.SetStartTool = FakeSetStartTool;
    std::vector<CardCall> expected;
    if (bound & 1) expected = offsets;
    if (bound & 2) expected.push_back(Active(3));
    if (bound & 4) expected.push_back(Start(2));
    SendToolSetup(entries, s);
    EXPECT_EQ(Calls(), expected) << "bound mask " << bound;
    // The hash is stored whatever is bound, also with nothing bound.
    EXPECT_EQ(SentToolStateHash(), ToolStateHashOf(s)) << "bound mask " << bound;
  }
}

TEST_F(ToolSetup, SendToCardStoresTheHashTheStartSequenceComparesWith) {
  SetSettingValue(25, -1500);
  SetStartTool(1);
  // Checked before the send, so the equality below can only come from SendToolSetupToCard.
  EXPECT_NE(SentToolStateHash(), ToolStateHash(2));
  SendToolSetupToCard(ToolSetupEntries(), 2);
  EXPECT_EQ(SentToolStateHash(), ToolStateHash(2));
  EXPECT_TRUE(Calls().empty());
  // A stored change afterwards calls for a new parse.
  SetSettingValue(25, -1400);
  EXPECT_NE(SentToolStateHash(), ToolStateHash(2));
}

TEST_F(ToolSetup, SendToCardPassesActiveToolAndStartTool) {
  SetStartTool(0);
  ToolSetupEntries entries;
  entries.SetActiveTool = FakeSetActiveTool;
  entries.SetStartTool = FakeSetStartTool;
  SendToolSetupToCard(entries, 4);
  EXPECT_EQ(Calls(), (std::vector<CardCall>{Active(4), Start(0)}));
}

// Numbers from 0 to 255 pass unchanged, the rest become 0. Plain truncation would turn 257 into 1
// and 261 into 5, both real tools.
TEST_F(ToolSetup, ToolNumbersBeyondAByteDoNotWrapOntoARealTool) {
  const struct {
    int32_t tool;
    int expected;
  } cases[] = {{0, 0}, {1, 1}, {5, 5}, {255, 255}, {256, 0}, {257, 0}, {261, 0}, {-1, 0},
               {std::numeric_limits<int32_t>::min(), 0}, {std::numeric_limits<int32_t>::max(), 0}};
  for (const auto& c : cases) EXPECT_EQ(ToolByteArgument(c.tool), c.expected) << c.tool;

  ToolSetupSource s;
  s.ActiveTool = 258;  // would be tool 2 as a byte
  s.StartTool = 261;   // would be tool 5
  ToolSetupEntries entries;
  entries.SetActiveTool = FakeSetActiveTool;
  entries.SetStartTool = FakeSetStartTool;
  SendToolSetup(entries, s);
  EXPECT_EQ(Calls(), (std::vector<CardCall>{Active(0), Start(0)}));
}

// --- The active tool's outputs ---

ToolScenarios DefaultScenarios() {
  ToolScenarios s;
  for (int32_t tool = 1; tool <= kToolCount; ++tool) FillDefaultScenario(tool, *ScenarioFor(s, tool));
  return s;
}

// T1 and T2 set Y4 and Y5 to opposite states. The third row repeats T2 in language 0, where only
// the wording of the line changes.
TEST_F(ToolSetup, DefaultScenariosSetTheirSelectOutputs) {
  const struct {
    int32_t tool;
    int32_t language;
    std::vector<CardCall> calls;
    const wchar_t* line;
  } cases[] = {
      {1, 1, {Out(4, 1), Out(5, 0)}, L"12:00:00  T1 down: Y4=1 Y5=0"},
      {2, 1, {Out(4, 0), Out(5, 1)}, L"12:00:00  T2 down: Y4=0 Y5=1"},
      {2, 0, {Out(4, 0), Out(5, 1)}, L"12:00:00  T2 a\u015fa\u011f\u0131da: Y4=0 Y5=1"},
  };
  const ToolScenarios scenarios = DefaultScenarios();
  for (const auto& c : cases) {
    Reset();
    ApplyUiLanguage(c.language);
    ApplyActiveToolOutputs(FakeOutChange, scenarios, c.tool);
    EXPECT_EQ(Calls(), c.calls) << "T" << c.tool;
    ASSERT_EQ(EventLogLines().size(), 1u) << "T" << c.tool;
    EXPECT_EQ(EventLogLines()[0], c.line);
    EXPECT_EQ(EventLogKinds()[0], kEventSuccess);
  }
}

// The steps are reduced to a plan before anything is sent: the fraction is cut off the output
// number, and a later state for the same output replaces the earlier one. Y7 set to 1 and then to
// 0 gives the single call Out(7, 0). Outputs 0 to 2 are left out, so 2.9 counts as 2 and drops,
// while 3.9 counts as 3 and stays. NaN and 1e300 fit no int, so they must be ruled out before a
// conversion.
TEST_F(ToolSetup, WalkOfAScenarioRecordsTheLastStateOfOutputs3To15) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    std::vector<ToolChangeStep> steps;
    std::vector<CardCall> calls;
    const wchar_t* text;  // English, empty: nothing logged
  } cases[] = {
      {"no set output step", {{kStepMoveZ, 5, 0}, {kStepDelay, 100, 0}, {kStepSpindleStart, 0, 0}}, {}, L""},
      {"spindle, coolant and air only",
       {{kStepSetOutput, 0, 1}, {kStepSetOutput, 1, 1}, {kStepSetOutput, 2, 1}},
       {},
       L""},
      {"outputs 1 and 2 beside a select output",
       {{kStepSetOutput, 1, 1}, {kStepSetOutput, 6, 1}, {kStepSetOutput, 2, 0}},
       {Out(6, 1)},
       L"T3 down: Y6=1"},
      {"later step overrides",
       {{kStepSetOutput, 7, 1}, {kStepSetOutput, 7, 0}, {kStepSetOutput, 8, 0}, {kStepSetOutput, 8, 1}},
       {Out(7, 0), Out(8, 1)},
       L"T3 down: Y7=0 Y8=1"},
      {"sent in ascending order", {{kStepSetOutput, 15, 1}, {kStepSetOutput, 3, 0}, {kStepSetOutput, 9, 1}},
       {Out(3, 0), Out(9, 1), Out(15, 1)},
       L"T3 down: Y3=0 Y9=1 Y15=1"},
      {"output numbers truncated", {{kStepSetOutput, 2.9, 1}, {kStepSetOutput, 3.9, 1}, {kStepSetOutput, 15.5, 0}},
       {Out(3, 1), Out(15, 0)},
       L"T3 down: Y3=1 Y15=0"},
      {"outputs beyond 0..15 and no number",
       {{kStepSetOutput, 16, 1}, {kStepSetOutput, -3, 1}, {kStepSetOutput, nan, 1}, {kStepSetOutput, 1e300, 1}},
       {},
       L""},
      {"any state but 0 is on", {{kStepSetOutput, 10, 0.5}, {kStepSetOutput, 11, -2}, {kStepSetOutput, 12, 0}},
       {Out(10, 1), Out(11, 1), Out(12, 0)},
       L"T3 down: Y10=1 Y11=1 Y12=0"},
      {"other kinds with an output-like p1",
       {{kStepWaitInput, 4, 1}, {kStepDelay, 5, 1}, {kStepMoveX, 6, 1}, {99, 7, 1}},
       {},
       L""},
  };
  for (const auto& c : cases) {
    Reset();
    ApplyUiLanguage(1);
    ToolScenarios scenarios;
    *ScenarioFor(scenarios, 3) = c.steps;
    EXPECT_EQ(ToolOutputsEventText(3, ActiveToolOutputPlan(scenarios, 3), 1), c.text) << c.what;
    ApplyActiveToolOutputs(FakeOutChange, scenarios, 3);
    EXPECT_EQ(Calls(), c.calls) << c.what;
    if (std::wstring(c.text).empty()) {
      EXPECT_TRUE(EventLogLines().empty()) << c.what;
    } else {
      ASSERT_EQ(EventLogLines().size(), 1u) << c.what;
      EXPECT_EQ(EventLogLines()[0], std::wstring(L"12:00:00  ") + c.text) << c.what;
    }
  }
}

TEST_F(ToolSetup, OnlyTheActiveToolsScenarioIsWalked) {
  ToolScenarios scenarios = DefaultScenarios();
  *ScenarioFor(scenarios, 4) = {{kStepSetOutput, 9, 1}};
  // T4 has its steps replaced by a single Y9, so an output from another tool's scenario would show
  // at once. 0, 6 and -1 lie outside tools 1 to 5 and must neither send nor log.
  const struct {
    int32_t tool;
    std::vector<CardCall> calls;
  } cases[] = {{4, {Out(9, 1)}}, {3, {}}, {5, {}}, {0, {}}, {6, {}}, {-1, {}}};
  for (const auto& c : cases) {
    Reset();
    ApplyActiveToolOutputs(FakeOutChange, scenarios, c.tool);
    EXPECT_EQ(Calls(), c.calls) << "T" << c.tool;
    EXPECT_EQ(EventLogLines().size(), c.calls.empty() ? 0u : 1u) << "T" << c.tool;
  }
}

// T1's default scenario would set Y4 and Y5, so the empty log is due to the null entry alone. A
// line here would report outputs that were never switched.
TEST_F(ToolSetup, NothingIsLoggedWhenNoOutputCanBeSent) {
  ApplyActiveToolOutputs(nullptr, DefaultScenarios(), 1);
  EXPECT_TRUE(EventLogLines().empty());
}

}  // namespace
