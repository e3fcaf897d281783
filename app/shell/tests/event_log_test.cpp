/*
 * Tests the short in-memory event log with a fake clock, so that stamps and ticks are exact.
 * AddEventLogLine stores a stamped line and its kind at the same index of two lists, records the
 * tick and calls the hook if one is set. The log is shared by the whole process, so the fixture
 * resets clock, hook and lines around each test.
 */
#include "event_log.h"

#include <gtest/gtest.h>

namespace {

EventLogTime g_time{9, 5, 3};
uint64_t g_tick = 1000;
int g_changes = 0;

EventLogTime FakeTime() { return g_time; }
uint64_t FakeTick() { return g_tick; }
void CountChange() { ++g_changes; }

class EventLog : public ::testing::Test {
 protected:
  void SetUp() override {
    g_time = {9, 5, 3};
    g_tick = 1000;
    g_changes = 0;
    SetEventLogClock({FakeTime, FakeTick});
    SetEventLogChangedHook(nullptr);
    ClearEventLogLines();
  }
  void TearDown() override {
    // An empty clock brings the system clock back, which the last test uses as well.
    SetEventLogClock({});
    SetEventLogChangedHook(nullptr);
    ClearEventLogLines();
  }
};

}  // namespace

TEST_F(EventLog, LineBeginsWithTwoDigitStampAndTwoBlanks) {
  AddEventLogLine(L"Takım değişimi", kEventStep);
  ASSERT_EQ(EventLogLines().size(), 1u);
  EXPECT_EQ(EventLogLines()[0], L"09:05:03  Takım değişimi");
  EXPECT_EQ(EventLogKinds()[0], kEventStep);
  EXPECT_EQ(EventLogTick(), 1000u);
}

TEST_F(EventLog, NinthLineDropsTheOldest) {
  for (uint32_t i = 1; i <= 9; ++i) {
    g_tick = 1000 + i;
    AddEventLogLine(L"line " + std::to_wstring(i), i);
  }
  ASSERT_EQ(EventLogLines().size(), kEventLogCapacity);
  ASSERT_EQ(EventLogKinds().size(), kEventLogCapacity);
  for (size_t k = 0; k < kEventLogCapacity; ++k) {
    EXPECT_EQ(EventLogLines()[k], L"09:05:03  line " + std::to_wstring(k + 2));
    EXPECT_EQ(EventLogKinds()[k], k + 2);
  }
  EXPECT_EQ(EventLogTick(), 1009u);
}

TEST_F(EventLog, ClearEmptiesBothAndZeroesTheTick) {
  AddEventLogLine(L"x", kEventError);
  ClearEventLogLines();
  EXPECT_TRUE(EventLogLines().empty());
  EXPECT_TRUE(EventLogKinds().empty());
  EXPECT_EQ(EventLogTick(), 0u);
}

TEST_F(EventLog, TickBeyondFortyNineDaysDoesNotWrap) {
  // 50 days are 4320000000 ms, above the 32-bit limit of 4294967296, so a tick cut to 32 bits
  // would show here.
  g_tick = 50ull * 24 * 3600 * 1000;  // past 2^32 ms
  AddEventLogLine(L"late", kEventNote);
  EXPECT_EQ(EventLogTick(), 50ull * 24 * 3600 * 1000);
  g_tick += 250;
  EXPECT_EQ(EventLogNowMs() - EventLogTick(), 250u);
}

TEST_F(EventLog, HookRunsPerLineOnlyWhenSet) {
  AddEventLogLine(L"before the panel exists", kEventNote);
  EXPECT_EQ(g_changes, 0);
  EXPECT_EQ(EventLogLines().size(), 1u) << "stored without a hook";
  SetEventLogChangedHook(CountChange);
  AddEventLogLine(L"a", kEventNote);
  AddEventLogLine(L"b", kEventNote);
  EXPECT_EQ(g_changes, 2);
}

TEST_F(EventLog, StampOfMidnightAndLastSecond) {
  EXPECT_EQ(FormatEventStamp({0, 0, 0}), L"00:00:00  ");
  EXPECT_EQ(FormatEventStamp({23, 59, 59}), L"23:59:59  ");
}

TEST_F(EventLog, SystemClockGivesAWellFormedStamp) {
  SetEventLogClock({});
  AddEventLogLine(L"t", kEventNote);
  const std::wstring& line = EventLogLines().back();
  // Eight characters of time, two blanks and the one letter make 11.
  ASSERT_EQ(line.size(), 11u);
  EXPECT_EQ(line[2], L':');
  EXPECT_EQ(line[5], L':');
  EXPECT_EQ(line.substr(8), L"  t");
}
