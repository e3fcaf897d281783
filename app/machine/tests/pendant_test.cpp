#include "pendant.h"

#include "card_calls.h"
#include "config_file.h"
#include "machine_operations.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "runtime_settings.h"
#include "ui_texts.h"
#include "work_offsets.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// --- The line protocol ---------------------------------------------------------

// The framed line without its line feed, as the assembler hands it on.
std::string Line(const std::string& payload) {
  std::string f = FramePendantLine(payload);
  if (!f.empty()) f.pop_back();
  return f;
}

std::string LowerHex(std::string line) {
  for (size_t i = line.rfind('*'); i < line.size(); ++i) line[i] = static_cast<char>(std::tolower(line[i]));
  return line;
}

TEST(PendantProtocol, FramesWithUpperCaseXor) {
  EXPECT_EQ(FramePendantLine("HI,TALVEX-HW,1.2.0"), "$HI,TALVEX-HW,1.2.0*12\n");
  EXPECT_EQ(FramePendantLine("HW,1,10,5,0"), "$HW,1,10,5,0*2A\n");
  EXPECT_EQ(FramePendantLine(std::string(250, 'A')).size(), 255u);
  EXPECT_EQ(FramePendantLine(std::string(251, 'A')), "");  // would not fit: nothing sent
}

struct ParseCase {
  const char* name;
  std::string line;
  bool accepted;
  PendantMessageKind kind = PendantMessageKind::Hello;
  bool identity = false;
  std::string version;
  int32_t axis = 0, multiplier = 1, count = 0;  // wheel
  int32_t zeroAxis = 0, sequence = 0;           // zero
};

TEST(PendantProtocol, ParsesOnlyWholeCheckedLines) {
  std::string flipped = Line("HI,TALVEX-HW,1.2.0");
  flipped[5] = 'B';
  const ParseCase cases[] = {
      {"hello", "$HI,TALVEX-HW,1.2.0*12", true, PendantMessageKind::Hello, true, "1.2.0"},
      {"lower-case digits", LowerHex(Line("HW,1,10,5,0")), true, PendantMessageKind::Wheel, false, "", 1, 10, 5},
      {"changed payload byte", flipped, false},
      {"no dollar", Line("HI,TALVEX-HW,1.2.0").substr(1), false},
      {"no star", "$HI,TALVEX-HW,1.2.0", false},
      {"one digit", "$HI,TALVEX-HW,1.2.0*1", false},
      {"three digits", "$HI,TALVEX-HW,1.2.0*120", false},
      {"not hex", "$HI,TALVEX-HW,1.2.0*1G", false},
      {"wrong xor", "$HI,TALVEX-HW,1.2.0*13", false},
      {"empty payload", "$*00", false},
      {"only commas", Line(",,,"), false},
      {"unknown message", Line("HX,1,2"), false},
      {"names are exact", Line("hi,TALVEX-HW,1.0"), false},
      {"identity lower case", Line("HI,talvex-hw,1.2.0"), true, PendantMessageKind::Hello, false, "1.2.0"},
      {"hello without version", Line("HI,TALVEX-HW"), true, PendantMessageKind::Hello, true, ""},
      {"hello alone", Line("HI"), false},
      {"version stops at a letter", Line("HI,TALVEX-HW,1.4b"), true, PendantMessageKind::Hello, true, "1.4"},
      {"version cut at 15", Line("HI,TALVEX-HW,1.2.3.4.5.6.7.8.9"), true, PendantMessageKind::Hello, true,
       "1.2.3.4.5.6.7.8"},
      {"wheel four fields", Line("HW,1,10,5"), false},
      {"wheel six fields", Line("HW,1,10,5,0,0"), false},
      {"wheel empty field skipped", Line("HW,,1,10,5,0"), true, PendantMessageKind::Wheel, false, "", 1, 10, 5},
      {"wheel axis 7 is none", Line("HW,7,10,5,0"), true, PendantMessageKind::Wheel, false, "", 0, 10, 5},
      {"wheel axis -1 is none", Line("HW,-1,10,5,0"), true, PendantMessageKind::Wheel, false, "", 0, 10, 5},
      {"wheel multiplier 5 is 1", Line("HW,2,5,-5,0"), true, PendantMessageKind::Wheel, false, "", 2, 1, -5},
      {"wheel count not a number", Line("HW,1,10,12x,0"), false},
      {"wheel count empty sign", Line("HW,1,10,-,0"), false},
      {"wheel count beyond 32 bits", Line("HW,1,10,2147483648,0"), false},
      {"wheel count at 32 bits", Line("HW,1,10,-2147483648,0"), true, PendantMessageKind::Wheel, false, "", 1, 10,
       INT32_MIN},
      {"wheel axis not a number", Line("HW,X,10,5,0"), false},
      {"wheel multiplier not a number", Line("HW,1,1.0,5,0"), false},
      {"wheel spaces", Line("HW, 1,10,5,0"), false},
      {"zero", Line("HB,3,17"), true, PendantMessageKind::Zero, false, "", 0, 1, 0, 3, 17},
      {"zero axis 4", Line("HB,4,7"), false},
      {"zero axis 0", Line("HB,0,7"), false},
      {"zero two fields", Line("HB,1"), false},
      {"zero sequence not a number", Line("HB,1,7a"), false},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    PendantMessage m;
    ASSERT_EQ(ParsePendantLine(c.line, &m), c.accepted) << c.line;
    if (!c.accepted) continue;
    EXPECT_EQ(m.Kind, c.kind);
    switch (c.kind) {
      case PendantMessageKind::Hello:
        EXPECT_EQ(m.IdentityMatches, c.identity);
        EXPECT_EQ(m.Version, c.version);
        break;
      case PendantMessageKind::Wheel:
        EXPECT_EQ(m.Axis, c.axis);
        EXPECT_EQ(m.Multiplier, c.multiplier);
        EXPECT_EQ(m.Count, c.count);
        break;
      case PendantMessageKind::Zero:
        EXPECT_EQ(m.ZeroAxis, c.zeroAxis);
        EXPECT_EQ(m.Sequence, c.sequence);
        break;
    }
  }
}

TEST(PendantProtocol, ReportHoldsEveryFieldInOrder) {
  PendantReport r;
  r.Work[0] = 1.5f;
  r.Work[1] = -2.25f;
  r.Work[2] = 0.0f;
  r.Machine[0] = 100.0f;
  r.Machine[1] = -0.0005f;
  r.Machine[2] = -12.125f;
  r.WorkSystem = 55;
  r.MachineState = 2;
  r.Homed = true;
  r.WheelAllowed = true;
  r.MeasuredFeed = 1230;
  r.SpindleSpeed = 18000;
  r.English = true;
  r.MovingAxes = 5;
  EXPECT_EQ(BuildPendantReport(r), "GW,1.500,-2.250,0.000,100.000,-0.001,-12.125,55,2,1,1,1230,18000,1,5");
  EXPECT_EQ(BuildPendantReport(PendantReport{}), "GW,0.000,0.000,0.000,0.000,0.000,0.000,54,0,0,0,0,0,0,0");
  // Positions a broken card could report would not fit: no report rather than a cut one.
  PendantReport huge;
  for (float& v : huge.Work) v = -3.0e38f;
  for (float& v : huge.Machine) v = -3.0e38f;
  EXPECT_EQ(BuildPendantReport(huge), "");
}

std::vector<std::string> FeedAll(PendantLineAssembler& a, const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : bytes) {
    if (a.Feed(static_cast<uint8_t>(c), &line)) lines.push_back(line);
  }
  return lines;
}

TEST(PendantProtocol, AssemblerSkipsReturnsAndThrowsAwayOverlongLines) {
  PendantLineAssembler a;
  EXPECT_EQ(FeedAll(a, "$HI\r,A*\r00\n\n\r\n"), std::vector<std::string>{"$HI,A*00"});
  // A line of exactly the cap is kept.
  EXPECT_EQ(FeedAll(a, std::string(255, 'x') + "\n"), std::vector<std::string>{std::string(255, 'x')});
  // 300 characters before the line feed: nothing of it comes out, not even a
  // valid-looking tail; the next line does.
  const std::string tail = Line("HB,1,5");
  const std::string overlong = std::string(300 - tail.size(), 'x') + tail + "\n";
  EXPECT_EQ(FeedAll(a, overlong + Line("HB,2,6") + "\n"), std::vector<std::string>{Line("HB,2,6")});
}

// --- The service ------------------------------------------------------------------

// A serial port whose adapter, pendant and failures the test scripts.
class ScriptedPort final : public PendantSerialPort {
 public:
  std::vector<std::wstring> candidates;
  std::vector<std::wstring> openable;  // names that open
  std::vector<std::wstring> opened;    // every successful open, in order
  std::deque<std::string> incoming;    // one read each
  std::vector<std::string> written;
  int closes = 0;
  bool failRead = false;
  bool failWrite = false;
  bool isOpen = false;

  std::vector<std::wstring> ListCandidates() override { return candidates; }
  bool Open(const std::wstring& name) override {
    for (const auto& n : openable) {
      if (n == name) {
        opened.push_back(name);
        isOpen = true;
        return true;
      }
    }
    return false;
  }
  int Read(uint8_t* buffer, int capacity) override {
    if (failRead) return -1;
    if (incoming.empty()) return 0;
    std::string& front = incoming.front();
    const int n = std::min<int>(capacity, static_cast<int>(front.size()));
    std::copy(front.begin(), front.begin() + n, buffer);
    front.erase(0, static_cast<size_t>(n));
    if (front.empty()) incoming.pop_front();
    return n;
  }
  bool Write(const uint8_t* data, int length) override {
    if (failWrite) return false;
    written.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    return true;
  }
  void Close() override {
    ++closes;
    isOpen = false;
  }
};

struct WheelCall {
  int axis;
  double distance;
  int speed;
  int accel;
};

// The card as the pendant sees it.
struct FakeCard {
  std::vector<int> handWheel;
  std::vector<WheelCall> wheel;
  std::vector<int> posClear;
  int axisStatus[5] = {};
  int versionResult = 1;
  uint8_t firmware[3] = {1, 1, 5};
};
FakeCard g_card;
uint32_t g_now = 0;
int g_beeps = 0;
int g_jogRedraws = 0;
int g_droRedraws = 0;

int FakeHandWeel(char on) {
  g_card.handWheel.push_back(on);
  return 0;
}
int FakeRemoteWheel(uint8_t axis, double distance, uint16_t speed, uint16_t accel) {
  g_card.wheel.push_back({axis, distance, speed, accel});
  return 0;
}
int FakePosClear(uint8_t axis) {
  g_card.posClear.push_back(axis);
  return 0;
}
int FakeAxisStatus(uint8_t axis) { return axis < 5 ? g_card.axisStatus[axis] : 0; }
int FakeCardVersion(uint8_t* firmware, uint8_t* boot) {
  if (firmware) std::copy(g_card.firmware, g_card.firmware + 3, firmware);
  if (boot) boot[0] = boot[1] = boot[2] = 0xFF;
  return g_card.versionResult;
}

class Pendant : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMachineStateForTest();
    MakeMachineReadyForTest();
    ResetPendantForTest();
    ResetConfigStateForTest();
    ResetRuntimeSettingsForTest();
    ApplyUiLanguage(0);
    SetConfigFilePathForTest(std::filesystem::temp_directory_path() / "orvik_pendant_test_no_such_dir" /
                             "ConfigQ7.xml");
    g_card = FakeCard{};
    g_now = 100000;
    g_beeps = g_jogRedraws = g_droRedraws = 0;
    SetNowMsSource([] { return g_now; });
    entries_.HAND_WEEL = FakeHandWeel;
    entries_.REMOTE_WHEEL = FakeRemoteWheel;
    entries_.POS_CLEAR = FakePosClear;
    entries_.GET_AXIS_STATUS = FakeAxisStatus;
    entries_.GET_CARD_VERSION = FakeCardVersion;
    UseCardEntries(&entries_);
    Screen().Beep = [] { ++g_beeps; };
    Screen().Redraw = [](PanelId panel, bool) {
      if (panel == PanelId::Jog) ++g_jogRedraws;
      if (panel == PanelId::MainDro) ++g_droRedraws;
    };
    SetJog(8000, 40);
    CardLinkState().Connected = true;
    OperatorControls().HandwheelMode = true;
    port_ = ScriptedPort{};
    port_.candidates = {L"COM7"};
    port_.openable = {L"COM7", L"COM9"};
    UsePendantPort(&port_);
  }
  void TearDown() override {
    ResetPendantForTest();
    ResetWorkOffsetsForTest();
    UseCardEntries(nullptr);
    ResetMachineStateForTest();
    MakeMachineReadyForTest();
    ResetRuntimeSettingsForTest();
    ResetConfigStateForTest();
    SetConfigFilePathForTest({});
  }

  static void SetJog(int velocity, int acceleration) {
    SetSettingValue(16, velocity);
    SetSettingValue(15, acceleration);
    LoadRuntimeSettings();
  }
  static void SetTravelX(int travel) {
    SetSettingValue(9, travel);
    LoadRuntimeSettings();
  }

  void Tick(uint32_t ms = 50) {
    g_now += ms;
    PollPendant();
    WorkZeroRestoreStep();  // the tick's count of the ticks the axes stood still
  }
  void Receive(const std::string& payload) { port_.incoming.push_back(FramePendantLine(payload)); }

  // Scans, opens COM7 and takes the pendant's HI.
  void Identify() {
    Tick(1000);
    ASSERT_TRUE(port_.isOpen);
    Receive("HI,TALVEX-HW,1.2.0");
    Tick();
    ASSERT_TRUE(PendantIdentified());
  }
  // Identified, X selected at multiplier m, wheel at count c, and engaged.
  void Engage(int axis, int multiplier, int count) {
    Identify();
    Wheel(axis, multiplier, count);
  }
  void Wheel(int axis, int multiplier, int count) {
    Receive("HW," + std::to_string(axis) + "," + std::to_string(multiplier) + "," + std::to_string(count) + ",0");
    Tick();
  }
  const WheelCall& LastWheel() const { return g_card.wheel.back(); }
  // The GW fields of the last report sent.
  std::vector<std::string> LastReportFields() const {
    std::vector<std::string> fields;
    if (port_.written.empty()) return fields;
    std::string line = port_.written.back();
    line = line.substr(1, line.rfind('*') - 1);
    size_t start = 0;
    for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
      fields.push_back(line.substr(start, comma - start));
    fields.push_back(line.substr(start));
    return fields;
  }

  CardLibraryEntries entries_;
  ScriptedPort port_;
};

TEST_F(Pendant, ScansOncePerSecondAndRotatesThroughCandidates) {
  port_.candidates = {L"COM7", L"COM9"};
  port_.openable = {};
  Tick();  // the first scan tries COM9 and fails
  EXPECT_TRUE(port_.opened.empty());
  port_.openable = {L"COM7", L"COM9"};
  Tick(500);
  Tick(499);  // 999 ms after the failed attempt: no scan yet
  EXPECT_TRUE(port_.opened.empty());
  Tick(1);
  // The rotation had reached COM9 and now wraps to COM7.
  EXPECT_EQ(port_.opened, std::vector<std::wstring>{L"COM7"});
}

TEST_F(Pendant, FirstOpenOfTwoCandidatesTakesTheSecond) {
  port_.candidates = {L"COM7", L"COM9"};
  Tick(1000);
  ASSERT_EQ(port_.opened, std::vector<std::wstring>{L"COM9"});
  EXPECT_FALSE(PendantIdentified());
}

TEST_F(Pendant, SilentPortIsLeftAfterTenSecondsOnlyWithAnotherCandidate) {
  port_.candidates = {L"COM7", L"COM9"};
  Tick(1000);
  Tick(10000);  // exactly 10 s: still waiting
  EXPECT_EQ(port_.closes, 0);
  Tick(1);
  EXPECT_EQ(port_.closes, 1);
  Tick(1000);  // the next scan tries the other one
  EXPECT_EQ(port_.opened, (std::vector<std::wstring>{L"COM9", L"COM7"}));

  ResetPendantForTest();
  UsePendantPort(&port_);
  port_ = ScriptedPort{};
  port_.candidates = {L"COM7"};
  port_.openable = {L"COM7"};
  Tick(1000);
  Tick(60000);
  Tick(60000);
  EXPECT_EQ(port_.closes, 0);  // a single candidate is waited on indefinitely
}

TEST_F(Pendant, IdentifiesOnlyTheRightPendantAndForgetsItOnLoss) {
  Tick(1000);
  Receive("HI,talvex-hw,1.2.0");
  Receive("HI,TALVEX-HW");  // right identity, no version: identified with an empty version
  Tick();
  EXPECT_TRUE(PendantIdentified());
  EXPECT_EQ(PendantVersionText(), L"");
  std::string lower = LowerHex(Line("HI,TALVEX-HW,1.4b"));
  port_.incoming.push_back(lower + "\r\n");
  Tick();
  EXPECT_EQ(PendantVersionText(), L"1.4");
  EXPECT_EQ(PendantName(), L"1.4");
  EXPECT_TRUE(PendantConnected());

  port_.failRead = true;  // adapter unplugged
  Tick();
  EXPECT_FALSE(PendantIdentified());
  EXPECT_EQ(PendantVersionText(), L"");
  EXPECT_EQ(port_.closes, 1);
}

TEST_F(Pendant, HandsTheCardsHandwheelModeOverAndBack) {
  Tick(1000);
  EXPECT_EQ(g_jogRedraws, 1);  // first tick
  EXPECT_TRUE(g_card.handWheel.empty());
  Receive("HI,TALVEX-HW,1.2.0");
  Tick();
  EXPECT_EQ(g_jogRedraws, 1);  // identified during this tick; shown on the next
  Tick();
  Tick();
  EXPECT_EQ(g_card.handWheel, (std::vector<int>{0, 0}));  // held off on every tick
  EXPECT_EQ(g_jogRedraws, 2);
  Wheel(1, 10, 0);  // engages X

  port_.failRead = true;
  Tick();
  g_card.handWheel.clear();
  g_card.wheel.clear();
  Tick();
  Tick();
  EXPECT_EQ(g_card.handWheel, std::vector<int>{1});  // handed back once
  ASSERT_EQ(g_card.wheel.size(), 1u);                 // the wheel axis released once
  EXPECT_EQ(LastWheel().axis, 0);
  EXPECT_EQ(LastWheel().distance, 0.0);
  EXPECT_EQ(LastWheel().speed, 0);
  EXPECT_EQ(LastWheel().accel, 1);
  EXPECT_EQ(g_jogRedraws, 3);
}

TEST_F(Pendant, WheelCountsBeforeIdentificationAreIgnored) {
  Tick(1000);
  Receive("HW,1,10,0,0");
  Tick();
  Receive("HW,1,10,50,0");
  Tick();
  EXPECT_TRUE(g_card.wheel.empty());
  EXPECT_TRUE(port_.written.empty());  // no reports before the HI either
}

TEST_F(Pendant, WheelTurnMovesTheEngagedAxisByMultiplierSteps) {
  Engage(1, 10, 100);
  ASSERT_FALSE(g_card.wheel.empty());
  EXPECT_EQ(LastWheel().axis, 1);  // engaged at its current position, nothing commanded yet
  EXPECT_EQ(LastWheel().distance, 0.0);
  Wheel(1, 10, 110);  // 10 counts of 0.1 mm
  EXPECT_EQ(LastWheel().axis, 1);
  EXPECT_NEAR(LastWheel().distance, 1.0, 1e-9);
  EXPECT_EQ(LastWheel().speed, 2400);
  EXPECT_EQ(LastWheel().accel, 40);
  Wheel(1, 10, 105);  // back 5 counts
  EXPECT_NEAR(LastWheel().distance, 0.5, 1e-9);
  Tick();  // no new counts: the total stays what it was
  EXPECT_NEAR(LastWheel().distance, 0.5, 1e-9);
}

TEST_F(Pendant, WheelSpeedFollowsMultiplierWithinJogVelocity) {
  struct Case {
    int multiplier, jog;
    int speed;
  } cases[] = {{1, 8000, 600}, {10, 8000, 2400}, {100, 8000, 8000}, {100, 0, 3000}, {10, 1000, 1000}, {1, 500, 500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.multiplier << " at jog " << c.jog);
    SetJog(c.jog, 0);
    ResetPendantForTest();
    UsePendantPort(&port_);
    port_ = ScriptedPort{};
    port_.candidates = port_.openable = {L"COM7"};
    Engage(2, c.multiplier, 0);
    EXPECT_EQ(LastWheel().speed, c.speed);
    EXPECT_EQ(LastWheel().accel, 1);  // an acceleration of 0 goes out as 1
  }
}

TEST_F(Pendant, FastSpinRunsAtMostTheLeadAheadOfTheAxis) {
  SetJog(6000, 40);
  Engage(1, 100, 0);
  Wheel(1, 100, 1000);  // 1000 mm asked for at once
  EXPECT_NEAR(LastWheel().distance, 50.0, 1e-9);  // 6000 / 60 x 0.5
  Wheel(1, 100, 2000);  // the axis has not moved: the target is not pushed further
  EXPECT_NEAR(LastWheel().distance, 50.0, 1e-9);
  LivePositions().Work[0] = 30.0f;
  LivePositions().Machine[0] = 30.0f;
  g_card.axisStatus[0] = 1;  // moving
  Wheel(1, 100, 2100);
  EXPECT_NEAR(LastWheel().distance, 80.0, 1e-4);
  Wheel(1, 100, 2090);  // turning back pulls the target back from where it was
  EXPECT_NEAR(LastWheel().distance, 70.0, 1e-4);
}

TEST_F(Pendant, TargetDropsWhatTheAxisDidNotReachOnceTheWheelRests) {
  Engage(1, 10, 0);
  Wheel(1, 10, 100);  // target 10 mm
  EXPECT_NEAR(LastWheel().distance, 10.0, 1e-9);
  // The axis stopped short (a stop, a limit) and stands at 4.
  LivePositions().Work[0] = 4.0f;
  LivePositions().Machine[0] = 4.0f;
  for (int i = 0; i < 20; ++i) Wheel(1, 10, 100);  // a second at rest: not yet more than one
  EXPECT_NEAR(LastWheel().distance, 10.0, 1e-9);
  Wheel(1, 10, 100);
  // The card's target (engage point + total) comes back to where the axis stands.
  EXPECT_NEAR(LastWheel().distance, 4.0, 1e-6);
  Wheel(1, 10, 110);  // and the next turn runs from there, not from the old target
  EXPECT_NEAR(LastWheel().distance, 5.0, 1e-6);
}

TEST_F(Pendant, RestingWheelKeepsTheTargetOfAMovingAxis) {
  Engage(1, 10, 0);
  Wheel(1, 10, 100);
  LivePositions().Work[0] = 4.0f;
  LivePositions().Machine[0] = 4.0f;
  g_card.axisStatus[0] = 1;  // still on its way
  for (int i = 0; i < 30; ++i) Wheel(1, 10, 100);
  EXPECT_NEAR(LastWheel().distance, 10.0, 1e-9);
}

TEST_F(Pendant, AxisSwitchDiscardsThatTicksCounts) {
  LivePositions().Work[1] = 12.5f;
  Engage(1, 10, 0);
  Wheel(1, 10, 20);
  EXPECT_NEAR(LastWheel().distance, 2.0, 1e-9);
  Wheel(2, 10, 40);  // switched to Y while turning
  EXPECT_EQ(LastWheel().axis, 2);
  EXPECT_EQ(LastWheel().distance, 0.0);
  Wheel(2, 10, 41);
  EXPECT_NEAR(LastWheel().distance, 0.1, 1e-9);  // from Y's own position, one count
}

TEST_F(Pendant, WheelStopsAtTheSoftLimits) {
  SetTravelX(1000);  // home bottom left: machine X 0..1000
  MachineStatus().Homed = true;
  SetJog(6000, 40);
  LivePositions().Machine[0] = 999.995f;
  LivePositions().Work[0] = 499.995f;
  Engage(1, 100, 0);
  Wheel(1, 100, 1);
  EXPECT_EQ(g_beeps, 1);  // at the limit and going further: refused
  EXPECT_EQ(LastWheel().distance, 0.0);

  LivePositions().Machine[0] = 990.0f;
  LivePositions().Work[0] = 490.0f;
  Wheel(2, 100, 1);  // re-engage (via Y) at the new position
  Wheel(1, 100, 1);
  Wheel(1, 100, 101);  // 100 mm further, limited to machine X 1000
  EXPECT_EQ(g_beeps, 1);
  EXPECT_NEAR(LastWheel().distance, 10.0, 1e-3);
}

// What must keep the wheel from moving anything, each on its own.
struct Blocker {
  const char* name;
  void (*apply)();
};

TEST_F(Pendant, NothingMovesUnlessEverythingAllowsIt) {
  const Blocker blockers[] = {
      {"not connected", [] { CardLinkState().Connected = false; }},
      {"handwheel mode off", [] { OperatorControls().HandwheelMode = false; }},
      {"running", [] { RunControl().RunState = kRunRunning; }},
      {"start requested", [] { RunControl().RunState = kRunStartRequested; }},
      {"card executing", [] { CardRunState() = kCardExecuting; }},
      {"mdi", [] { RunControl().MdiStep = 2; }},
      {"tool change", [] { RunControl().ToolChangePhase = 1; }},
      {"tool requested", [] { RunControl().CardRequestedTool = 2; }},
      {"probe", [] { RunControl().ProbeStep = 3; }},
      {"home all", [] { RunControl().HomeAllSequence = 2; }},
      {"g28 park", [] { RunControl().G28ParkStep = 2; }},
      {"go to origin", [] { RunControl().GoToOriginStep = 2; }},
      {"stopping", [] { RunControl().StopSequence = 3; }},
      {"emergency stop", [] { AlarmFlags().EStopActive = 1; }},
      {"limit alarm", [] { AlarmFlags().LimitAlarm = true; }},
      {"spindle fault", [] { AlarmFlags().SpindleFault = true; }},
      {"servo fault", [] { AlarmFlags().ServoFault = true; }},
      {"firmware 1.1.4", [] { g_card.firmware[2] = 4; }},
      {"firmware version unknown", [] { g_card.versionResult = 0; }},
  };
  for (const Blocker& b : blockers) {
    SCOPED_TRACE(b.name);
    SetUp();
    b.apply();
    Engage(1, 10, 0);
    Wheel(1, 10, 50);
    Wheel(1, 10, 100);
    for (const WheelCall& c : g_card.wheel) {
      EXPECT_EQ(c.axis, 0);
      EXPECT_EQ(c.distance, 0.0);
    }
    const auto fields = LastReportFields();
    ASSERT_EQ(fields.size(), 15u);
    EXPECT_EQ(fields[10], "0");  // wheel not allowed
  }
  SetUp();
  Engage(1, 10, 0);
  Wheel(1, 10, 50);
  EXPECT_EQ(LastWheel().axis, 1);  // the same with nothing in the way moves
  EXPECT_NEAR(LastWheel().distance, 5.0, 1e-9);
  EXPECT_EQ(LastReportFields()[10], "1");
}

TEST_F(Pendant, WheelIsReleasedWhenThePendantFallsSilent) {
  Engage(1, 10, 0);
  Wheel(1, 10, 10);
  EXPECT_EQ(LastWheel().axis, 1);
  Tick(299);  // 299 ms since the HW
  EXPECT_EQ(LastWheel().axis, 1);
  Tick(1);
  EXPECT_EQ(LastWheel().axis, 0);
  EXPECT_EQ(LastWheel().distance, 0.0);
}

TEST_F(Pendant, MalformedWheelLinesMoveNothing) {
  Engage(1, 10, 500);  // a bad count read as 0 would be 500 counts back
  const std::vector<std::string> hostile = {
      FramePendantLine("HW,1,10,junk,0"),
      FramePendantLine("HW,1,10,99999999999,0"),
      "$HW,1,10,90,0*00\n",                        // wrong checksum
      std::string(400, '9') + "\n",               // overlong
      std::string(300, 'x') + FramePendantLine("HW,1,10,90,0"),  // valid tail of an overlong line
      FramePendantLine("HW,1,10,90"),             // field missing
  };
  for (const std::string& h : hostile) {
    port_.incoming.push_back(h);
    Receive("HW,1,10,500,0");  // keeps the wheel fresh at the same count
    Tick();
    EXPECT_EQ(LastWheel().axis, 1);
    EXPECT_EQ(LastWheel().distance, 0.0) << h;
  }
}

TEST_F(Pendant, WorkZeroMovedUnderTheWheelReleasesItForOneTick) {
  LivePositions().Machine[0] = 200.0f;
  LivePositions().Work[0] = 50.0f;
  Engage(1, 10, 0);
  Wheel(1, 10, 10);
  EXPECT_NEAR(LastWheel().distance, 1.0, 1e-9);
  LivePositions().Work[0] = 0.0f;  // the zero was set elsewhere
  Wheel(1, 10, 20);
  EXPECT_EQ(LastWheel().axis, 0);
  Wheel(1, 10, 30);
  EXPECT_EQ(LastWheel().axis, 1);
  EXPECT_EQ(LastWheel().distance, 0.0);
  Wheel(1, 10, 31);
  EXPECT_NEAR(LastWheel().distance, 0.1, 1e-9);
}

TEST_F(Pendant, ZeroRequestCountsOncePerSequence) {
  Identify();
  Tick();
  Tick();  // the axes stood still for two ticks
  Receive("HB,1,5");
  Receive("HB,1,5");
  Tick();
  EXPECT_EQ(g_card.posClear, std::vector<int>{0});
  EXPECT_EQ(g_droRedraws, 1);
  Tick(1900);
  Receive("HB,1,5");  // 1950 ms after: still a repeat
  Tick();
  EXPECT_EQ(g_card.posClear.size(), 1u);
  Receive("HB,1,6");
  Receive("HB,3,7");
  Tick();
  EXPECT_EQ(g_card.posClear, (std::vector<int>{0, 0, 2}));
  Tick(2000);
  Receive("HB,3,7");  // more than 2 s later: a new request
  Tick();
  EXPECT_EQ(g_card.posClear.size(), 4u);
  // A wrong axis code is dropped whole: it does not swallow the next request.
  Receive("HB,4,8");
  Receive("HB,2,8");
  Tick();
  EXPECT_EQ(g_card.posClear, (std::vector<int>{0, 0, 2, 2, 1}));
  EXPECT_EQ(g_beeps, 0);
}

TEST_F(Pendant, ZeroRequestWhileBusyBeepsOnce) {
  Identify();
  RunControl().RunState = kRunRunning;
  Receive("HB,1,9");
  Tick();
  Receive("HB,1,9");  // its repeat is silent
  Tick();
  EXPECT_EQ(g_beeps, 1);
  CardLinkState().Connected = false;
  RunControl().RunState = kRunIdle;
  Receive("HB,2,10");
  Tick();
  EXPECT_EQ(g_beeps, 2);
  EXPECT_TRUE(g_card.posClear.empty());
}

TEST_F(Pendant, ZeroOfTheEngagedAxisRestartsItsTargetAtZero) {
  LivePositions().Work[0] = 20.0f;
  LivePositions().Machine[0] = 20.0f;
  Engage(1, 10, 0);
  Wheel(1, 10, 10);
  EXPECT_NEAR(LastWheel().distance, 1.0, 1e-9);  // target 21, axis still at 20
  Tick();
  Tick();  // the axis stands
  Receive("HB,1,1");
  Tick();
  // The target restarts at the new zero, where the axis stands: the card's
  // target (engage point + total) comes back to the axis.
  EXPECT_EQ(g_card.posClear, std::vector<int>{0});
  EXPECT_NEAR(LastWheel().distance, 0.0, 1e-6);
}

TEST_F(Pendant, ReportGoesOutOnChangeAndTwiceASecond) {
  Identify();
  ASSERT_EQ(port_.written.size(), 1u);
  EXPECT_EQ(port_.written[0], FramePendantLine("GW,0.000,0.000,0.000,0.000,0.000,0.000,54,0,0,0,0,0,0,0"));
  Tick(499);  // 499 ms after
  EXPECT_EQ(port_.written.size(), 1u);
  Tick(1);
  EXPECT_EQ(port_.written.size(), 2u);
  LivePositions().Work[0] = 1.25f;
  Tick();
  ASSERT_EQ(port_.written.size(), 3u);
  EXPECT_EQ(LastReportFields()[1], "1.250");
  port_.failWrite = true;
  LivePositions().Work[0] = 2.0f;
  Tick();
  EXPECT_FALSE(PendantIdentified());  // a failed write loses the pendant
  EXPECT_EQ(port_.closes, 1);
}

TEST_F(Pendant, ReportTellsTheMachineState) {
  struct Case {
    const char* name;
    void (*apply)();
    const char* state;
  } cases[] = {
      {"idle", [] {}, "0"},
      {"not connected", [] { CardLinkState().Connected = false; AlarmFlags().EStopActive = 1; }, "4"},
      {"alarm", [] { AlarmFlags().LimitAlarm = true; RunControl().HomeAllSequence = 2; }, "3"},
      {"home all", [] { RunControl().HomeAllSequence = 2; RunControl().RunState = kRunRunning; }, "5"},
      {"park", [] { RunControl().G28ParkStep = 3; }, "5"},
      {"origin", [] { RunControl().GoToOriginStep = 3; }, "5"},
      {"paused", [] { RunControl().RunState = kRunRunning; RunControl().Paused = true; }, "2"},
      {"paused start request", [] { RunControl().RunState = kRunStartLift; RunControl().Paused = true; }, "1"},
      {"card executing", [] { CardRunState() = kCardExecuting; }, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.apply();
    Identify();
    EXPECT_EQ(LastReportFields().at(8), c.state);
  }
}

TEST_F(Pendant, ReportTellsSpindleLanguageAndMotion) {
  LivePositions().Work[2] = -1.5f;
  LivePositions().Machine[2] = -31.5f;
  OperatorControls().WorkSystem = 56;
  MachineStatus().Homed = true;
  MachineStatus().MeasuredFeed = 1500;
  MachineStatus().GcodeSpindleSpeed = 12000;
  OperatorControls().SpindleSpeed = 9000;
  ApplyUiLanguage(1);
  g_card.axisStatus[1] = 1;
  g_card.axisStatus[2] = 3;
  Identify();
  auto f = LastReportFields();
  EXPECT_EQ(f[3], "-1.500");
  EXPECT_EQ(f[6], "-31.500");
  EXPECT_EQ(f[7], "56");
  EXPECT_EQ(f[9], "1");
  EXPECT_EQ(f[11], "1500");
  EXPECT_EQ(f[12], "0");  // spindle off
  EXPECT_EQ(f[13], "1");
  EXPECT_EQ(f[14], "6");
  OperatorControls().SpindleOn = true;
  Tick();
  EXPECT_EQ(LastReportFields()[12], "9000");  // the set-point while idle
  RunControl().RunState = kRunRunning;
  Tick();
  EXPECT_EQ(LastReportFields()[12], "12000");  // the program's speed while running
  CardLinkState().Connected = false;
  Tick();
  EXPECT_EQ(LastReportFields()[14], "0");  // no card: no motion known
  OperatorControls().WorkSystem = 57;
  Tick();
  EXPECT_EQ(LastReportFields()[7], "54");
}

TEST_F(Pendant, NoPortInstalledOnlyKeepsTheCardReleased) {
  UsePendantPort(nullptr);
  Tick(1000);
  Tick(1000);
  EXPECT_FALSE(PendantIdentified());
  EXPECT_TRUE(g_card.wheel.empty());
}

}  // namespace
