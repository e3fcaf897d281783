/*
 * Drives the request and reply logic of the card link in memory, with no socket or thread: a
 * LinkData holds the request image, the last reply and the progress of each feature.
 * PrepareRequest writes the outgoing frame from it, and TakeReply checks a hand-built reply and
 * applies it to the same LinkData. A reply has its full effect only when it echoes the sequence
 * number of the current request, so the order of calls and the number passed to Reply matter in
 * each test. The JudgeExchange tests need no frames: they feed it statuses and check when a row of
 * failures ends the link.
 */
#include "exchange_cycle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "reply_builder.h"

namespace {

using namespace frame;

// Count and Read get no context argument, so the program they serve has to live at file scope. It
// outlasts a single test, which is why the streaming tests assign it before they build their link.
std::vector<BlockRecord> g_blocks;
uint32_t Count() { return static_cast<uint32_t>(g_blocks.size()); }
// An index past the end returns false and leaves *out untouched.
bool Read(uint32_t i, BlockRecord* out) {
  if (i >= g_blocks.size()) return false;
  *out = g_blocks[i];
  return true;
}

// Gives a link in the state just after a connect, with sequence 1 as the next to send. The block
// source set here survives the reset, so LoadNextBlock can use link.blocks afterwards.
LinkData ConnectedLink() {
  LinkData link;
  link.blocks = BlockSource{&Count, &Read};
  ResetForConnect(link);
  return link;
}

// Runs one exchange against `reply`: prepare, then take the reply.
ReplyOutcome Cycle(LinkData& link, const Frame& reply) {
  uint8_t sent[kSize];
  PrepareRequest(link, sent);
  return TakeReply(link, reply.data(), kSize);
}

// Compares chosen fields, not the whole struct. State that a reply can newly change has to be
// added here, or a rejected reply could alter it unnoticed.
bool SameState(const LinkData& a, const LinkData& b) {
  return std::memcmp(a.request, b.request, kSize) == 0 && std::memcmp(a.status_cache, b.status_cache, kSize) == 0 &&
         a.stream.on == b.stream.on && a.stream.next_index == b.stream.next_index &&
         a.parameters.cursor == b.parameters.cursor && a.status.cursor == b.status.cursor &&
         a.version.state == b.version.state && a.version.retries == b.version.retries &&
         a.analog.effective_override == b.analog.effective_override &&
         std::memcmp(a.positions.mm, b.positions.mm, sizeof a.positions.mm) == 0;
}

// Whether a new-program announcement waits for the card to see the flag low.
bool AnnouncementWaits(const LinkData& link) {
  // The last deferred byte belongs to the card flags, so it is tested with the same bit mask as
  // the request's flag byte.
  return (link.commands.deferred[kOneShotByteCount - 1] & req::kFlagNewProgram) != 0;
}

// A reply that would change a great deal if it were taken.
Frame BusyReply(uint8_t sequence) {
  Frame f = Reply(sequence);
  // Starts at 1 to keep the sequence number. The product is cut to a byte, for example 0x11 * 16 =
  // 0x110 gives 0x10, and it is nonzero at each payload index, so a reply wrongly taken leaves
  // marks.
  for (size_t i = 1; i < kPayload; ++i) f[i] = static_cast<uint8_t>(0x11 * i);
  f[rep::kCardRunByte] = 1;
  return Sealed(f);
}

}  // namespace

TEST(ExchangeCycle, RequestCarriesItsCrcLowByteFirst) {
  LinkData link;
  uint8_t sent[kSize];
  PrepareRequest(link, sent);
  // The two bytes read as 0x0374. Fixed values pin the CRC calculation itself; the comparison with
  // FrameCrc16 below would still hold if both sides changed together.
  EXPECT_EQ(sent[108], 0x74);
  EXPECT_EQ(sent[109], 0x03);
  EXPECT_EQ(FrameCrc16(sent, kPayload), GetU16(sent, kCrc));
}

TEST(ExchangeCycle, CorruptOrShortReplyChangesNothing) {
  LinkData link = ConnectedLink();
  link.request[kSize - 3] = 0;  // a byte never sent otherwise
  // Taking one good reply first moves the link away from its initial values and makes 2 the
  // expected sequence, so the replies below would match if their CRC or length were not at fault.
  ASSERT_EQ(Cycle(link, BusyReply(1)).status, kLinkRunning);
  // Leaves a command pending. Byte 67 of BusyReply is 0x11 * 67 cut to 0x73, whose low bit
  // acknowledges the soft stop, so taking the reply would show up as a cleared bit.
  link.request[req::kSoftStopBits] = 0x01;
  const LinkData before = link;

  Frame corrupt = BusyReply(2);
  // Damages the payload under an intact CRC; the next case damages the CRC over an intact payload.
  corrupt[40] ^= 0x01;
  EXPECT_EQ(TakeReply(link, corrupt.data(), kSize).status, kLinkCrcMismatch);
  EXPECT_TRUE(SameState(link, before));

  Frame bad_crc = BusyReply(2);
  bad_crc[109] ^= 0x80;
  EXPECT_EQ(TakeReply(link, bad_crc.data(), kSize).status, kLinkCrcMismatch);
  EXPECT_TRUE(SameState(link, before));

  const Frame good = BusyReply(2);
  // The buffer holds a complete, valid frame each time, so the received length alone must cause
  // the rejection. 109 is one byte short of a full frame.
  for (size_t received : {size_t{0}, size_t{1}, size_t{60}, size_t{109}}) {
    EXPECT_EQ(TakeReply(link, good.data(), received).status, kLinkCrcMismatch) << received << " bytes";
    EXPECT_TRUE(SameState(link, before)) << received << " bytes";
  }
}

TEST(ExchangeCycle, WrongSequenceEchoIsCachedAndAcksBlocksButAdvancesNothingElse) {
  g_blocks.assign(3, BlockRecord{});
  LinkData link = ConnectedLink();
  // Acked blocks count only while streaming is on, so it is switched on by hand instead of through
  // a start acknowledgement.
  link.stream.on = true;
  link.request[req::kSoftStopBits] = 0x01;
  link.request[req::kSequence] = 2;

  Frame reply = Reply(3);  // answers some other request
  // The acknowledged value is an index into the block source. 0 equals next_index, so the stream
  // moves on to 1 even though the echo is wrong.
  PutU32(reply.data(), rep::kAckedBlock, 0);
  reply[67] = 0x01;  // acknowledges the soft stop
  reply[rep::kParameterEcho] = 1;
  PutI32(reply.data(), rep::kWorkPos, 3200);
  reply = Sealed(reply);
  const ReplyOutcome outcome = TakeReply(link, reply.data(), kSize);

  EXPECT_EQ(outcome.status, kLinkRunning);
  EXPECT_FALSE(outcome.sequence_matched);
  EXPECT_EQ(std::memcmp(link.status_cache, reply.data(), kSize), 0);
  EXPECT_EQ(link.stream.next_index, 1u);
  EXPECT_EQ(link.request[req::kSequence], 2) << "the same sequence goes out again";
  EXPECT_EQ(link.request[req::kSoftStopBits], 0x01) << "command acks wait for a matched reply";
  EXPECT_EQ(link.parameters.cursor, 1);
  EXPECT_EQ(link.version.retries, 0);
  EXPECT_EQ(link.positions.mm[0], 0.0);
}

TEST(ExchangeCycle, SequenceRunsOneToFourAndRepeatsAnUnechoedNumber) {
  LinkData link = ConnectedLink();
  std::vector<int> sent_sequences;
  // The card fails to echo the fourth request.
  for (int cycle = 0; cycle < 9; ++cycle) {
    uint8_t sent[kSize];
    PrepareRequest(link, sent);
    sent_sequences.push_back(sent[req::kSequence]);
    // In the fourth cycle the request carries 4 and the echo is 4 ^ 0x40 = 0x44. The mismatch
    // keeps the number, so 4 goes out twice before the sequence wraps to 1.
    const uint8_t echo = cycle == 3 ? static_cast<uint8_t>(sent[0] ^ 0x40) : sent[0];
    TakeReply(link, Reply(echo).data(), kSize);
  }
  EXPECT_EQ(sent_sequences, (std::vector<int>{1, 2, 3, 4, 4, 1, 2, 3, 4}));
}

TEST(ExchangeCycle, VersionQueryAnsweredWithTheMarker) {
  LinkData link = ConnectedLink();
  uint8_t sent[kSize];
  PrepareRequest(link, sent);
  EXPECT_EQ(sent[req::kServiceCode], 0) << "the first request after a connect carries no query";
  TakeReply(link, Reply(1).data(), kSize);
  PrepareRequest(link, sent);
  EXPECT_EQ(sent[req::kServiceCode], 5);

  Frame answer = Reply(2);
  answer[rep::kServiceEcho] = 5;
  answer[rep::kVersionMarker] = 'X';
  answer = Sealed(answer);
  TakeReply(link, answer.data(), kSize);
  EXPECT_EQ(link.version.state, 0) << "an echo without 'V' is no answer";

  // No PrepareRequest is needed in between: the matched reply 2 has already moved the stored
  // sequence on to 3. The query stays open after the wrong marker, so this answer still counts.
  answer = Reply(3);
  answer[rep::kServiceEcho] = 5;
  answer[rep::kVersionMarker] = 'V';
  answer[82] = 1, answer[83] = 1, answer[84] = 5;
  answer[90] = 2, answer[91] = 0, answer[92] = 7;
  answer = Sealed(answer);
  TakeReply(link, answer.data(), kSize);
  EXPECT_EQ(link.version.state, 1);
  EXPECT_EQ(link.version.firmware[2], 5);
  EXPECT_EQ(link.version.boot[0], 2);
  EXPECT_EQ(link.version.boot[2], 7);
  EXPECT_EQ(link.request[req::kServiceCode], 0);
}

TEST(ExchangeCycle, VersionQueryNeverAnsweredGivesUpAfterTwentyCycles) {
  LinkData link = ConnectedLink();
  int cycles = 0;
  // State 0 means the query is still open, 1 answered and 2 given up. The bound of 100 turns a
  // query that never gives up into a failed test instead of a hang.
  while (link.version.state == 0 && cycles < 100) {
    uint8_t sent[kSize];
    PrepareRequest(link, sent);
    TakeReply(link, Reply(sent[0]).data(), kSize);
    ++cycles;
  }
  // The count includes the first exchange, which carries no query yet.
  EXPECT_EQ(cycles, 20);
  EXPECT_EQ(link.version.state, 2);
  EXPECT_EQ(link.request[req::kServiceCode], 0);
  const uint8_t zeros[3] = {0, 0, 0}, unknown[3] = {255, 255, 255};
  EXPECT_EQ(std::memcmp(link.version.firmware, zeros, 3), 0);
  EXPECT_EQ(std::memcmp(link.version.boot, unknown, 3), 0);
}

TEST(ExchangeCycle, ConnectResetClearsCommandsAndOutputsAndKeepsModes) {
  LinkData link;
  // Filling with 0xFF makes the outcome readable per byte: 0 was cleared, 0xFF was kept, and
  // another value was set by the reset.
  std::memset(link.request, 0xFF, kSize);
  std::memset(link.status_cache, 0xAB, kSize);
  link.stream.on = true;
  link.stream.next_index = 9;
  link.version.state = 1;
  link.parameters.cursor = 17;
  link.status.cursor = 3;
  link.positions.mm[0] = 12.5;
  ResetForConnect(link);

  const uint8_t* r = link.request;
  EXPECT_EQ(r[0], 1);
  // Every slot, the handwheel's in the B slot included, and the streamed
  // block's fields start clean.
  for (int at = 1; at <= 65; ++at) EXPECT_EQ(r[at], 0) << at;
  EXPECT_EQ(r[66], req::kRunAbsRel);
  for (int at = 67; at <= 75; ++at) EXPECT_EQ(r[at], 0) << at;
  EXPECT_EQ(r[76], 0xFF);
  EXPECT_EQ(r[77], 0xFF);
  EXPECT_EQ(r[78], req::kFlagAutoFeed | req::kFlagSimulation | req::kFlagFlashSave);
  EXPECT_EQ(r[80], 0);
  for (int at = 86; at <= 89; ++at) EXPECT_EQ(r[at], 0xFF) << at << ": the channels go on where they were";
  for (int at = 90; at <= 107; ++at) EXPECT_EQ(r[at], 0) << at;
  for (uint8_t b : link.status_cache) ASSERT_EQ(b, 0);
  EXPECT_FALSE(link.stream.on);
  EXPECT_EQ(link.stream.next_index, 0u);
  EXPECT_EQ(link.version.state, 0);
  EXPECT_EQ(link.version.boot[0], 255);
  EXPECT_EQ(link.parameters.items[7], 1000) << "start delay";
  // The cursors and positions are not part of what a connect resets; they keep the values set
  // above.
  EXPECT_EQ(link.parameters.cursor, 17);
  EXPECT_EQ(link.status.cursor, 3);
  EXPECT_EQ(link.positions.mm[0], 12.5);
}

TEST(ExchangeCycle, ProgramRunStreamsOneBlockPerAckAndPausesForAToolChange) {
  g_blocks.assign(3, BlockRecord{});
  // Block numbers 10 to 12 differ from the indices 0 to 2, so the checks can tell the number sent
  // in the request from the index the card acknowledges.
  for (int i = 0; i < 3; ++i) g_blocks[static_cast<size_t>(i)].BlockNumber = 10 + i;
  LinkData link = ConnectedLink();
  // Primed: block 0 in the request and the start bit set.
  link.request[req::kRunBits] |= req::kRunStart;
  LoadNextBlock(link.request, link.stream, link.blocks);

  // Builds a sealed reply from the fields that steer streaming. The caller must pass the sequence
  // of the request just prepared, which is why the last call goes back to 1 after 4.
  auto card = [&](uint8_t seq, uint32_t acked, uint8_t run, uint8_t run_ack, uint8_t tool_bits) {
    Frame f = Reply(seq);
    PutU32(f.data(), rep::kAckedBlock, acked);
    f[rep::kCardRunByte] = run;
    f[rep::kRunAckBits] = run_ack;
    f[rep::kToolBits] = tool_bits;
    return Sealed(f);
  };
  uint8_t sent[kSize];
  PrepareRequest(link, sent);
  EXPECT_EQ(GetI32(sent, req::kStreamBlockNumber), 10);
  // This reply also acknowledges index 0, but streaming only starts with it, so block 0 has to be
  // acknowledged again in reply 2 before block 1 loads.
  TakeReply(link, card(1, 0, 1, req::kRunStart, 0).data(), kSize);  // start taken
  EXPECT_TRUE(link.stream.on);
  EXPECT_EQ(link.stream.next_index, 0u) << "blocks count only once streaming runs";
  EXPECT_EQ(link.request[req::kRunBits] & req::kRunStart, 0);

  PrepareRequest(link, sent);
  EXPECT_EQ(GetI32(sent, req::kStreamBlockNumber), 10);
  TakeReply(link, card(2, 0, 1, 0, 0).data(), kSize);
  PrepareRequest(link, sent);
  EXPECT_EQ(GetI32(sent, req::kStreamBlockNumber), 11);
  // The card takes block 1 and raises a tool-change request.
  TakeReply(link, card(3, 1, 1, 0, rep::kToolChangeRequest).data(), kSize);
  PrepareRequest(link, sent);
  EXPECT_EQ(GetI32(sent, req::kStreamBlockNumber), 11) << "no block loads during a tool change";
  // Index 1 is acknowledged a second time, now without the tool-change bit, and that releases
  // block 2.
  TakeReply(link, card(4, 1, 1, 0, 0).data(), kSize);
  PrepareRequest(link, sent);
  EXPECT_EQ(GetI32(sent, req::kStreamBlockNumber), 12);
  // A run byte of 2 after 1 ends the stream, here together with the acknowledgement of the last
  // block.
  TakeReply(link, card(1, 2, 2, 0, 0).data(), kSize);  // finished
  EXPECT_FALSE(link.stream.on);
}

// Every kind of failed exchange counts towards the fifteen that end the
// link; only a good reply with the right echo starts the count again.
TEST(JudgeExchange, FifteenFailedExchangesInARowOfAnyKindEndTheLink) {
  constexpr int kWrongEcho = -1;  // a good reply whose echo is wrong
  struct Case {
    const char* name;
    std::vector<int> statuses;  // kLinkRunning entries are matched replies
    int final_status;
    bool running;
  };
  // Repeats the pattern cyclically up to n entries: 15 entries of two kinds give 8 of the first
  // and 7 of the second, so neither kind reaches fifteen by itself.
  auto times = [](int n, std::vector<int> pattern) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back(pattern[static_cast<size_t>(i) % pattern.size()]);
    return v;
  };
  // Takes head by value, so t14 can be reused in several cases.
  auto with = [](std::vector<int> head, std::vector<int> tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const std::vector<int> t14 = times(14, {kLinkTimeout});
  const std::vector<Case> cases = {
      {"fifteen time-outs", times(15, {kLinkTimeout}), kLinkFailed, false},
      {"fourteen time-outs then a good exchange", with(t14, {kLinkRunning}), kLinkRunning, true},
      {"fourteen time-outs then a corrupt reply", with(t14, {kLinkCrcMismatch}), kLinkFailed, false},
      {"fifteen corrupt or short replies", times(15, {kLinkCrcMismatch}), kLinkFailed, false},
      {"fourteen corrupt replies then a good one", with(times(14, {kLinkCrcMismatch}), {kLinkRunning}), kLinkRunning,
       true},
      {"time-outs and corrupt replies by turns", times(15, {kLinkTimeout, kLinkCrcMismatch}), kLinkFailed, false},
      {"all three kinds by turns", times(15, {kLinkTimeout, kWrongEcho, kLinkCrcMismatch}), kLinkFailed, false},
      {"a good exchange between two runs of fourteen", with(with(t14, {kLinkRunning}), times(14, {kLinkCrcMismatch})),
       kLinkCrcMismatch, true},
      {"peer closed", {kLinkClosed}, kLinkClosed, false},
      {"send failure", {kLinkRunning, kLinkFailed}, kLinkFailed, false},
  };
  for (const Case& c : cases) {
    FailureCounters counters;
    CycleVerdict v;
    for (int s : c.statuses) {
      v = s == kWrongEcho ? JudgeExchange(counters, kLinkRunning, false) : JudgeExchange(counters, s, s == kLinkRunning);
      // Stops where the link would stop, leaving the ending verdict in v. A limit below fifteen
      // would therefore pass the cases of fifteen; those with fourteen failures catch it.
      if (!v.keep_running) break;
    }
    EXPECT_EQ(v.status, c.final_status) << c.name;
    EXPECT_EQ(v.keep_running, c.running) << c.name;
  }
}

TEST(JudgeExchange, FifteenWrongEchoesInARowEndTheLink) {
  FailureCounters counters;
  for (int i = 0; i < 14; ++i) EXPECT_TRUE(JudgeExchange(counters, kLinkRunning, false).keep_running);
  EXPECT_TRUE(JudgeExchange(counters, kLinkRunning, true).keep_running) << "a matched echo resets the count";
  // Fourteen more are tolerated after the reset, 28 wrong echoes in total, which shows that the
  // row counts and not the sum.
  for (int i = 0; i < 14; ++i) EXPECT_TRUE(JudgeExchange(counters, kLinkRunning, false).keep_running);
  const CycleVerdict v = JudgeExchange(counters, kLinkRunning, false);
  EXPECT_FALSE(v.keep_running);
  EXPECT_EQ(v.status, kLinkFailed);
}

TEST(JudgeExchange, TimeoutsBetweenWrongEchoesDoNotHideThem) {
  FailureCounters counters;
  CycleVerdict v;
  // Up to 30 calls, alternating between the two kinds. With one shared count the fifteenth failure
  // is the time-out of the eighth round, where i is 7.
  for (int i = 0; i < 15; ++i) {
    v = JudgeExchange(counters, kLinkTimeout, false);
    if (!v.keep_running) break;
    v = JudgeExchange(counters, kLinkRunning, false);
    if (!v.keep_running) break;
  }
  EXPECT_FALSE(v.keep_running);
  EXPECT_EQ(v.status, kLinkFailed);
}

// A second announcement raised while the card still acknowledges the first
// would be no new edge for the card: it waits until the card's
// acknowledgement has dropped, then goes out once.
TEST(ExchangeCycle, SecondAnnouncementWaitsUntilTheCardHasSeenTheFlagLow) {
  using namespace frame;
  LinkData link;
  // References into link, so the checks below see what the calls change in the request and the
  // cached reply.
  uint8_t& flags = link.request[req::kCardFlags];
  uint8_t& acks = link.status_cache[rep::kCardFlagAcks];
  AnnounceNewProgram(link);
  EXPECT_TRUE(flags & req::kFlagNewProgram) << "the first announcement goes out at once";

  // The card took it; its acknowledgement cleared the flag, but the card has
  // not seen a request without the flag yet.
  acks |= req::kFlagNewProgram;
  flags &= static_cast<uint8_t>(~req::kFlagNewProgram);
  AnnounceNewProgram(link);
  EXPECT_FALSE(flags & req::kFlagNewProgram);
  // Deferred commands go out only through this call, which compares them with the cached
  // acknowledgements. While the old acknowledgement is up it must leave the announcement waiting.
  RaiseDeferredCommands(link.commands, link.request, link.status_cache);
  EXPECT_FALSE(flags & req::kFlagNewProgram) << "the card still acknowledges the first";

  // With flag and acknowledgement both low, the next call raises the flag and drops the deferred
  // bit, so the announcement is not sent again.
  acks &= static_cast<uint8_t>(~req::kFlagNewProgram);
  RaiseDeferredCommands(link.commands, link.request, link.status_cache);
  EXPECT_TRUE(flags & req::kFlagNewProgram);
  EXPECT_FALSE(AnnouncementWaits(link));

  // An announcement while the flag is still up (the card may have read the
  // old count already) also waits for the flag's round trip.
  AnnounceNewProgram(link);
  EXPECT_TRUE(AnnouncementWaits(link));
  ResetForConnect(link);
  EXPECT_FALSE(AnnouncementWaits(link)) << "a connect drops it with the flag";
}
