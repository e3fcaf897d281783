// The control language: every command's reply and its effect on the card,
// and the refusal of malformed lines.
#include "control_protocol.h"

#include <gtest/gtest.h>

#include "boot_loader.h"
#include "frame_client.h"

namespace cardsim {
namespace {

// Passes command lines straight to RunControlCommand(), with no socket or thread, and compares the
// text that comes back. Accepted lines answer with ok at the front and refused ones with err; some
// tests then look at the card object itself for the effect. Commands within one test act on the
// same card, so earlier ones shape later replies.
class ControlProtocolTest : public ::testing::Test {
 protected:
  std::string Run(const std::string& line) { return RunControlCommand(sim_, line).text; }
  CardSimulator sim_{};  // never started: the commands work on the card alone
};

TEST_F(ControlProtocolTest, AcceptsEveryCommandOfTheList) {
  const char* commands[] = {"drop 2",          "crc 1",          "seq 3",        "partial 1 40", "slow 2 150",
                            "version-ignore 1", "rampdown 0",    "homed 1",      "input 7 1",    "analog 512",
                            "feedpot 1023",    "sensor -3000 nc", "sensor off",  "home-distance 2 800",
                            "position 1 100 -200", "timescale 2.5", "clear-violations", "counters", "state",
                            "violations", "boot", "boot-key off", "boot-key 0123456789ABCDEFfedcba9876543210"};
  // The text after << is built only on failure and runs the command again, so the reply shown
  // comes from that second run.
  for (const char* c : commands) EXPECT_EQ(Run(c).rfind("ok", 0), 0u) << c << " -> " << Run(c);
}

TEST_F(ControlProtocolTest, CommandsReachTheCard) {
  Run("input 9 1");
  Run("position 0 640 -320");
  Run("homed 1");
  EXPECT_TRUE(sim_.Input(9));
  CardState s = sim_.State();
  EXPECT_EQ(s.work[0], 640);
  EXPECT_EQ(s.machine[0], -320);
  std::string state = Run("state");
  EXPECT_NE(state.find("work=640,0,0,0,0"), std::string::npos) << state;
  EXPECT_NE(state.find("machine=-320,0,0,0,0"), std::string::npos);
  EXPECT_NE(state.find("homed=1"), std::string::npos);
  EXPECT_NE(state.find("run=0"), std::string::npos);
  Run("sensor 0 nc");
  EXPECT_FALSE(sim_.Input(4));  // Z at the sensor: a closed contact opens
  EXPECT_EQ(Run("counters"), "ok requests=0 bad=0 connections=0 replies=0");
  EXPECT_EQ(Run("violations"), "ok 0");
  // The card is already in run state 0, so this wait succeeds. Nothing moves it to state 2, so the
  // next one times out.
  EXPECT_EQ(Run("wait-run 0 10"), "ok");
  EXPECT_EQ(Run("wait-run 2 10"), "err timeout");
  EXPECT_EQ(Run("block 0"), "err only 0 blocks taken");
  EXPECT_EQ(Run("setting 8"), "ok value=320 taken=0");
  EXPECT_EQ(Run("setting 32").rfind("err", 0), 0u);
}

TEST_F(ControlProtocolTest, TheBootLoaderIsToldItsKeyAndReportsItsState) {
  EXPECT_EQ(Run("boot"), "ok mode=0 frames=0 bad=0 written=0 complete=0 verified=0 started=0");
  Run("boot-key 0123456789ABCDEFfedcba9876543210");
  BootLoaderOptions o;
  sim_.WithBootLoader([&](BootLoader& b) { o = b.Options(); });
  EXPECT_TRUE(o.encipher);
  // The 32 hex digits make four words of eight digits, highest digit first, in capitals or small
  // letters.
  EXPECT_EQ(o.key[0], 0x01234567u);
  EXPECT_EQ(o.key[1], 0x89ABCDEFu);
  EXPECT_EQ(o.key[2], 0xFEDCBA98u);
  EXPECT_EQ(o.key[3], 0x76543210u);
  Run("boot-key off");
  sim_.WithBootLoader([&](BootLoader& b) { o = b.Options(); });
  EXPECT_FALSE(o.encipher);
}

TEST_F(ControlProtocolTest, RefusesMalformedLines) {
  // Among the cases: the card has axes 0 to 4, so 5 is refused; 111 bytes is longer than a
  // 110-byte frame; an input is 0 or 1, not 2. The last key has 32 characters but ends in g, which
  // is no hex digit.
  const char* lines[] = {"",           "bogus",        "drop",       "drop -1",   "drop x",    "input 40 1",
                         "input 3 2",  "partial 1 111", "sensor 5",  "sensor 5 maybe", "timescale 0",
                         "timescale 1,5", "position 5 0 0", "analog 70000", "wait-run 4 10", "close now",
                         "boot now", "boot-key", "boot-key 0123", "boot-key 0123456789ABCDEFfedcba987654321g"};
  for (const char* l : lines) EXPECT_EQ(Run(l).rfind("err", 0), 0u) << "'" << l << "' -> " << Run(l);
}

TEST_F(ControlProtocolTest, QuitEndsTheProgram) {
  // Called directly because Run() passes on the text alone and would lose the quit flag.
  ControlReply r = RunControlCommand(sim_, "quit");
  EXPECT_EQ(r.text, "ok");
  EXPECT_TRUE(r.quit);
  EXPECT_FALSE(RunControlCommand(sim_, "state").quit);
}

}  // namespace
}  // namespace cardsim
