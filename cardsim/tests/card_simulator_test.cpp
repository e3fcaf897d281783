// The simulator's TCP face: every request answered once with a good check
// and the request's sequence, versions, channels, bad frames and every
// injected fault, seen through a small client of the test's own.
#include "card_simulator.h"

#include <gtest/gtest.h>

#include <set>

#include "control_protocol.h"
#include "frame_client.h"

namespace cardsim {
namespace {

using testing::FrameClient;
using testing::SealedRequest;

// Each test starts its own simulator on a fresh loopback address, connects a client, and judges
// the card from two sides: by the frames that come back over TCP, and by asking the simulator
// object for its counters, state and violations. Faults are armed on the object first and show in
// the replies that follow. The fixture's own connection is included in the connection counts.
class CardSimulatorTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so no test runs against a card that
  // is not listening. The address stays in options_ for tests that reconnect or restart.
  void SetUp() override {
    options_.address = UniqueLoopbackAddress();
    sim_ = std::make_unique<CardSimulator>(options_);
    ASSERT_TRUE(sim_->Start());
    ASSERT_TRUE(client_.Connect(options_.address));
  }
  Options options_;
  std::unique_ptr<CardSimulator> sim_;
  FrameClient client_;
};

TEST_F(CardSimulatorTest, AnswersEachRequestWithGoodCheckAndItsSequence) {
  // The sequence runs from 1 to 4 and wraps to 1. Exchange() tests only length and check, so the
  // echo is compared here.
  for (uint8_t seq : {1, 2, 3, 4, 1}) {
    Frame reply;
    ASSERT_TRUE(client_.Exchange(SealedRequest(seq), &reply));
    EXPECT_EQ(reply[wire::kRepSequenceEcho], seq);
  }
  EXPECT_EQ(sim_->GetCounters().requests, 5u);
  EXPECT_EQ(sim_->GetCounters().connections, 1u);
  EXPECT_TRUE(sim_->Violations().empty());
}

TEST_F(CardSimulatorTest, AnswersVersionQueryUnlessTold) {
  Frame request = SealedRequest(1);
  // A sealed frame may still be changed: Exchange() goes through Send(), which seals a copy again.
  request[wire::kReqServiceCode] = 5;
  Frame reply;
  ASSERT_TRUE(client_.Exchange(request, &reply));
  EXPECT_EQ(reply[wire::kRepServiceEcho], 5);
  EXPECT_EQ(reply[wire::kRepVersionMarker], 'V');
  EXPECT_EQ(reply[wire::kRepFirmware], 1);
  EXPECT_EQ(reply[wire::kRepFirmware + 2], 4);
  EXPECT_EQ(reply[wire::kRepBoot], 1);

  sim_->IgnoreVersionQuery(true);
  request[wire::kReqSequence] = 2;
  ASSERT_TRUE(client_.Exchange(request, &reply));
  EXPECT_EQ(reply[wire::kRepServiceEcho], 0);
  EXPECT_EQ(reply[wire::kRepVersionMarker], 0);
}

TEST_F(CardSimulatorTest, ReportsConfiguredVersions) {
  Options o;
  o.address = UniqueLoopbackAddress();
  o.firmware[0] = 2;
  o.firmware[1] = 7;
  o.boot[2] = 9;
  CardSimulator other(o);
  ASSERT_TRUE(other.Start());
  FrameClient c;
  ASSERT_TRUE(c.Connect(o.address));
  Frame request = SealedRequest(1);
  request[wire::kReqServiceCode] = 5;
  Frame reply;
  ASSERT_TRUE(c.Exchange(request, &reply));
  EXPECT_EQ(reply[wire::kRepFirmware], 2);
  EXPECT_EQ(reply[wire::kRepFirmware + 1], 7);
  EXPECT_EQ(reply[wire::kRepBoot + 2], 9);
}

TEST_F(CardSimulatorTest, EchoesSettingsIndexAndAnswersStatusItems) {
  Frame request = SealedRequest(1);
  request[wire::kReqParamIndex] = 8;
  // 400 is 1 * 256 + 144, so a card that kept one byte of the value would fail the settings check
  // below.
  wire::PutU16(&request[wire::kReqParamValue], 400);
  request[wire::kReqStatusItem] = 3;
  request[wire::kReqRunBits] = wire::kRunSpindle;
  Frame reply;
  ASSERT_TRUE(client_.Exchange(request, &reply));
  EXPECT_EQ(reply[wire::kRepParamEcho], 8);
  EXPECT_EQ(reply[wire::kRepStatusItemEcho], 3);
  EXPECT_EQ(reply[wire::kRepStatusValue], 1);
  EXPECT_EQ(sim_->State().settings[8], 400);
}

TEST_F(CardSimulatorTest, CorruptFrameGetsNoReplyAndTheLinkStays) {
  Frame bad = SealedRequest(1);
  // Flipping every bit of the byte guarantees a mismatch. SendRaw() is needed because Send() would
  // compute a good check again.
  bad[wire::kCrcLow] ^= 0xFF;
  ASSERT_TRUE(client_.SendRaw(bad.data(), kFrameSize));
  Frame reply;
  // Read() gives 0 for silence and -1 for a closed link, so 0 also shows that the connection is
  // still open.
  EXPECT_EQ(client_.Read(&reply, 150), 0);
  ASSERT_TRUE(client_.Exchange(SealedRequest(1), &reply));
  EXPECT_EQ(sim_->GetCounters().bad_frames, 1u);
  EXPECT_EQ(sim_->GetCounters().requests, 1u);
}

TEST_F(CardSimulatorTest, ShortFrameIsDiscardedAndCounted) {
  Frame part = SealedRequest(1);
  ASSERT_TRUE(client_.SendRaw(part.data(), 40));
  Frame reply;
  // TCP keeps no message boundaries, so this pause separates the 40 bytes from the next frame;
  // without it they could be taken as that frame's start.
  EXPECT_EQ(client_.Read(&reply, 200), 0);
  ASSERT_TRUE(client_.Exchange(SealedRequest(1), &reply));
  EXPECT_EQ(sim_->GetCounters().bad_frames, 1u);
}

TEST_F(CardSimulatorTest, GarbageNeverBringsItDown) {
  std::array<uint8_t, 1000> junk;
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 37 + 11);
  ASSERT_TRUE(client_.SendRaw(junk.data(), static_cast<int>(junk.size())));
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  Frame reply;
  ASSERT_TRUE(client_.Exchange(SealedRequest(1), &reply));
  // 1000 bytes hold 9 whole frames of 110 and 10 bytes over. The bound is a minimum, so the
  // remainder may count or not.
  EXPECT_GE(sim_->GetCounters().bad_frames, 9u);
}

TEST_F(CardSimulatorTest, DroppedRepliesAreCountedAsRequests) {
  sim_->DropReplies(2);
  Frame reply;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(client_.Send(SealedRequest(1)));
    EXPECT_EQ(client_.Read(&reply, 100), 0);
  }
  ASSERT_TRUE(client_.Exchange(SealedRequest(1), &reply));
  EXPECT_EQ(sim_->GetCounters().requests, 3u);
  EXPECT_EQ(sim_->GetCounters().replies, 1u);
}

TEST_F(CardSimulatorTest, CorruptCrcAndWrongSequenceApplyToTheNextRequestsOnly) {
  sim_->CorruptCrc(1);
  Frame reply;
  ASSERT_TRUE(client_.Send(SealedRequest(1)));
  // Exchange() returns false for a short reply and for a bad check alike, so the full length is
  // asserted first and the check tested on its own.
  ASSERT_EQ(client_.Read(&reply, 1000), kFrameSize);
  EXPECT_FALSE(wire::FrameCrcOk(reply.data()));
  ASSERT_TRUE(client_.Exchange(SealedRequest(1), &reply));

  sim_->WrongSequence(1);
  ASSERT_TRUE(client_.Exchange(SealedRequest(2), &reply));
  EXPECT_NE(reply[wire::kRepSequenceEcho], 2);
  ASSERT_TRUE(client_.Exchange(SealedRequest(2), &reply));
  EXPECT_EQ(reply[wire::kRepSequenceEcho], 2);
}

TEST_F(CardSimulatorTest, PartialAndSlowReplies) {
  sim_->PartialReply(1, 30);
  Frame reply;
  ASSERT_TRUE(client_.Send(SealedRequest(1)));
  // The rest never comes, so Read() uses up its 150 ms and returns what it has.
  EXPECT_EQ(client_.Read(&reply, 150), 30);

  sim_->SlowReply(1, 120);
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(client_.Exchange(SealedRequest(1), &reply, 2000));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

TEST_F(CardSimulatorTest, NewConnectionReplacesTheOldOne) {
  FrameClient second;
  ASSERT_TRUE(second.Connect(options_.address));
  Frame reply;
  // A connect can succeed before the server has accepted it, so an answered exchange comes before
  // the count is read.
  ASSERT_TRUE(second.Exchange(SealedRequest(1), &reply));
  EXPECT_EQ(sim_->GetCounters().connections, 2u);
  // The first client was closed by the card.
  EXPECT_EQ(client_.Read(&reply, 300), -1);
}

TEST_F(CardSimulatorTest, CloseConnectionDropsTheClientAndAcceptsAgain) {
  Frame reply;
  ASSERT_TRUE(client_.Exchange(SealedRequest(1), &reply));
  sim_->CloseConnection();
  EXPECT_EQ(client_.Read(&reply, 300), -1);
  ASSERT_TRUE(client_.Connect(options_.address));
  ASSERT_TRUE(client_.Exchange(SealedRequest(1), &reply));
  EXPECT_TRUE(sim_->Violations().empty());
}

// The cable pulled: the client goes, a new one is dropped at once, and the
// card, with nobody to stop it, switches its spindle and outputs off.
TEST_F(CardSimulatorTest, UnpluggedCardTakesNoClientAndStopsOnItsOwn) {
  Frame request = SealedRequest(1);
  request[wire::kReqRunBits] = wire::kRunSpindle;
  request[wire::kReqOutputsLow] = 0x03;
  Frame reply;
  ASSERT_TRUE(client_.Exchange(request, &reply));
  ASSERT_TRUE(sim_->State().spindle);
  sim_->SetUnplugged(true);
  // Read() returns once the link closes and nothing waits after it, so the spindle and outputs
  // must already be off by then.
  EXPECT_EQ(client_.Read(&reply, 300), -1);
  EXPECT_FALSE(sim_->State().spindle);
  EXPECT_EQ(sim_->State().outputs, 0u);
  // Either result of Connect() is accepted, because the system may complete the handshake before
  // the card drops the client. Only an answer is a failure.
  if (client_.Connect(options_.address)) {
    EXPECT_FALSE(client_.Exchange(SealedRequest(1), &reply, 300)) << "no answer while unplugged";
  }
  sim_->SetUnplugged(false);
  ASSERT_TRUE(client_.Connect(options_.address));
  EXPECT_TRUE(client_.Exchange(SealedRequest(1), &reply));
}

TEST_F(CardSimulatorTest, WaitForRequestsAndLastRequest) {
  EXPECT_EQ(sim_->LastRequest(), Frame{});
  EXPECT_FALSE(sim_->WaitForRequests(1, 30));
  Frame request = SealedRequest(1);
  request[wire::kReqOutputsLow] = 0x05;
  Frame reply;
  ASSERT_TRUE(client_.Exchange(request, &reply));
  // The request arrived before this call, so the wait must count earlier requests and not insist
  // on a new one.
  EXPECT_TRUE(sim_->WaitForRequests(1, 1000));
  Frame last = sim_->LastRequest();
  EXPECT_EQ(last[wire::kReqOutputsLow], 0x05);
  EXPECT_EQ(sim_->State().outputs, 0x05u);
}

TEST_F(CardSimulatorTest, RestartsOnTheSameAddressAtOnce) {
  Frame reply;
  ASSERT_TRUE(client_.Exchange(SealedRequest(1), &reply));
  // The simulator stops while the client is still connected. Closing first can leave a TCP port in
  // TIME_WAIT, and the start below must succeed all the same. sim_ still exists, so Stop() alone
  // has to free the address.
  sim_->Stop();
  client_.Disconnect();
  CardSimulator again(options_);
  ASSERT_TRUE(again.Start());
  ASSERT_TRUE(client_.Connect(options_.address));
  ASSERT_TRUE(client_.Exchange(SealedRequest(1), &reply));
}

TEST_F(CardSimulatorTest, RunsAStreamedBlockToTheEnd) {
  Frame request = SealedRequest(1);
  wire::PutU32(&request[wire::kReqBlockField], 1);
  request[wire::kReqCardFlags] = wire::kFlagNewProgram;
  Frame reply;
  ASSERT_TRUE(client_.Exchange(request, &reply));
  EXPECT_TRUE(reply[wire::kRepCardFlagAcks] & wire::kFlagNewProgram);
  request = SealedRequest(2);
  request[wire::kReqRunBits] = wire::kRunStart;
  request[wire::kReqBlockKind] = 1;
  request[wire::kReqBlockMode] = 1;
  wire::PutI32(&request[wire::kBlkTargetX], 640);
  wire::PutU16(&request[wire::kBlkNominalRate], 16000);
  wire::PutI32(&request[wire::kBlkBlockNumber], 0);
  ASSERT_TRUE(client_.Exchange(request, &reply));
  EXPECT_EQ(reply[wire::kRepRunState], 1);
  EXPECT_TRUE(reply[wire::kRepRunAcks] & wire::kRunStart);
  // The start bit is cleared once acknowledged, but the block stays in each polling request. The
  // executed count of 1 at the end shows that repeating block 0 does not run it again.
  request[wire::kReqRunBits] = 0;
  uint8_t seq = 2;
  // The limit of 500 rounds makes a card that never reaches run state 2 fail the check below
  // instead of hanging the test.
  for (int i = 0; i < 500 && reply[wire::kRepRunState] != 2; ++i) {
    // From 2 this gives 3, 4, 1, 2 and so on, never 0.
    seq = static_cast<uint8_t>(seq % 4 + 1);
    request[wire::kReqSequence] = seq;
    ASSERT_TRUE(client_.Exchange(request, &reply));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(reply[wire::kRepRunState], 2);
  EXPECT_EQ(wire::GetI32(&reply[wire::kRepWorkPos]), 640);
  EXPECT_EQ(wire::GetI32(&reply[wire::kRepExecutedLines]), 1);
  EXPECT_EQ(RunControlCommand(*sim_, "block 0").text,
            "ok index=0 kind=1 mode=1 target=640,0,0 nominal=16000 entry=0 exit=0 accel=0 steps=0 decel=0 "
            "feed=0x0000 spindle=0 dirs=0 number=0");
  // front() is evaluated only when the check fails, so it is not called on an empty list.
  EXPECT_TRUE(sim_->Violations().empty()) << sim_->Violations().front();
}

TEST(UniqueLoopbackAddressTest, GivesDistinctLoopbackAddresses) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    std::string a = UniqueLoopbackAddress();
    EXPECT_EQ(a.rfind("127.", 0), 0u) << a;
    EXPECT_NE(a, "127.0.0.1");
    seen.insert(a);
  }
  // A set keeps a repeated address once, so a duplicate would leave fewer than 20.
  EXPECT_EQ(seen.size(), 20u);
}

}  // namespace
}  // namespace cardsim
