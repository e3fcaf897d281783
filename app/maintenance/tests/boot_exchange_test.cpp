/*
 * Checks ExchangeBootFrame against a loader that answers from a script, with no real link or
 * timing involved. A test queues replies, runs an exchange, then compares the status, the counters
 * and the requests the loader took in. Sending and receiving are coupled: only a complete request
 * releases the next queued reply into the stream that later reads drain, so replies must be queued
 * before the exchange starts. The table-driven tests go through RunCase, which builds a new loader
 * per row; tests that need two exchanges on one loader, or a look at the reply's bytes, drive it
 * directly.
 */
#include "boot_exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A boot loader played from a script: every complete 22-byte request it
// receives takes the next answer, whose bytes (any number, none for a silent
// loader) join the stream the PC reads. With the stream empty a read gives
// silence_result, as a socket's time-out or a closed connection does.
class ScriptedLoader final : public BootTransport {
 public:
  bool open = true;
  std::deque<Bytes> answers;
  // Both chunk limits default far above the 22-byte frame, so a transfer is split only when a case
  // lowers them.
  int max_send_chunk = 1 << 20;  // bytes the loader takes per send call
  int max_read_chunk = 1 << 20;  // bytes handed out per receive call
  // Counts Send calls, not requests: with 8-byte chunks, call 1 is the second piece of the first
  // request. The default of -1 matches no call, because the counter starts at 0.
  int fail_send_call = -1;       // 0-based send call that fails with send_failure
  int send_failure = -1;
  int silence_result = -1;
  bool overclaim = false;        // a broken transport: claims one byte more than asked

  std::vector<Bytes> requests;   // every complete request, as received

  bool IsOpen() const override { return open; }

  int Send(const uint8_t* data, int length) override {
    // The counter advances on every call, failing or not, and a failing call takes in no bytes. A
    // send_failure of 0 or 23 therefore reports a count that matches nothing received.
    if (send_calls_++ == fail_send_call) return send_failure;
    const int n = std::min(length, max_send_chunk);
    incoming_.insert(incoming_.end(), data, data + n);
    // Pieces gather in incoming_ until a whole frame is there. With 5-byte chunks the calls bring
    // 5, 5, 5, 5 and 2 bytes, and the answer is released only on the fifth.
    while (incoming_.size() >= kBootFrameSize) {
      requests.emplace_back(incoming_.begin(), incoming_.begin() + kBootFrameSize);
      incoming_.erase(incoming_.begin(), incoming_.begin() + kBootFrameSize);
      // An exhausted script adds nothing to the stream, so the following read meets silence.
      if (!answers.empty()) {
        outgoing_.insert(outgoing_.end(), answers.front().begin(), answers.front().end());
        answers.pop_front();
      }
    }
    return n;
  }

  int Receive(uint8_t* data, int length) override {
    if (outgoing_.empty()) return silence_result;
    // The stream is not empty here, so a read with a positive length and chunk limit gets at least
    // one byte and cannot be mistaken for silence.
    const int n = std::min({length, max_read_chunk, static_cast<int>(outgoing_.size())});
    std::copy(outgoing_.begin(), outgoing_.begin() + n, data);
    outgoing_.erase(outgoing_.begin(), outgoing_.begin() + n);
    // Only the returned count is false; the copy above stays within the caller's buffer.
    return overclaim ? length + 1 : n;
  }

 private:
  int send_calls_ = 0;
  Bytes incoming_;
  // Bytes left unread stay for later reads, which is how one stray byte keeps the whole stream out
  // of step.
  std::deque<uint8_t> outgoing_;
};

// Builds a reply from {position, value} pairs. The seal goes on last so that it covers them; a
// byte changed afterwards makes the frame count as damaged.
Bytes Reply(std::initializer_list<std::pair<size_t, uint8_t>> set) {
  BootFrame f;
  for (const auto& [at, value] : set) f.Bytes[at] = value;
  SealBootFrame(f);
  return Bytes(f.Bytes, f.Bytes + kBootFrameSize);
}

Bytes Echo(char command) { return Reply({{0, kBootFrameMark}, {1, static_cast<uint8_t>(command)}}); }
// The pattern that an Ordinary exchange counts as busy: bytes 0 to 3 all 1, under a valid seal.
Bytes Busy() { return Reply({{0, 1}, {1, 1}, {2, 1}, {3, 1}}); }
// Flips bits of the last byte after sealing. XOR with a non-zero value always changes it, so the
// seal cannot still match.
Bytes Damaged(Bytes b) {
  b[21] ^= 0x5A;
  return b;
}
Bytes Prefix(Bytes b, size_t n) {
  b.resize(n);
  return b;
}
// The parentheses and the cast select the constructor that makes n copies of b.
std::deque<Bytes> Times(const Bytes& b, int n) { return std::deque<Bytes>(static_cast<size_t>(n), b); }

// Read-back data whose first bytes look like a busy ordinary reply.
Bytes FlashData(uint8_t status) {
  // Byte 16 is the status that decides in ReadBack mode: the cases expect 0xFF to count as not
  // ready, 0x00 and 0x01 to be accepted. Bytes 4 and 15 are markers for checking that the data
  // arrives unchanged.
  return Reply({{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 0xAB}, {15, 0xCD}, {16, status}});
}

// One row of a test table, filled by position, so the member order must match the rows. Trailing
// members left out mean no damaged or busy replies, no echo and an untuned loader.
struct Case {
  const char* name;
  std::deque<Bytes> answers;
  BootExchangeMode mode = BootExchangeMode::Ordinary;
  BootExchangeStatus status;
  int sends;
  int damaged = 0;
  int busy = 0;
  bool echoes = false;  // whether the reply then repeats the request's command
  // A plain function pointer, so the lambdas in the tables cannot capture anything.
  void (*tune)(ScriptedLoader&) = nullptr;
};

void RunCase(const Case& c) {
  SCOPED_TRACE(c.name);
  ScriptedLoader loader;
  loader.answers = c.answers;
  if (c.tune) c.tune(loader);
  BootFrame request = c.mode == BootExchangeMode::ReadBack ? MakeReadBackRequest(3) : MakeBootRequest(BootCommand::Probe);
  // Taken from the request itself, so the echo check below suits both modes.
  const BootCommand command = static_cast<BootCommand>(request.Bytes[kBootCommandByte]);
  BootFrame reply;
  const BootExchangeResult r = ExchangeBootFrame(loader, request, reply, c.mode);
  EXPECT_EQ(r.Status, c.status);
  EXPECT_EQ(r.Sends, c.sends);
  EXPECT_EQ(r.DamagedReplies, c.damaged);
  EXPECT_EQ(r.BusyReplies, c.busy);
  // Checked after failures too, where the cleared reply must not pass as an echo.
  EXPECT_EQ(BootReplyEchoes(reply, command), c.echoes);
  EXPECT_LE(r.Sends, kBootExchangeMaxSends);
  // Every resend is the very same sealed request.
  const Bytes first(request.Bytes, request.Bytes + kBootFrameSize);
  // The exchange seals the caller's request in place. Without a link nothing is sent, so the seal
  // is not required then.
  EXPECT_TRUE(r.Sends == 0 || BootFrameSealIsValid(request)) << "what went out was sealed";
  for (const Bytes& sent : loader.requests) EXPECT_EQ(sent, first);
  // Sends counts an attempt that fails, but the loader records only complete requests. A send that
  // breaks after 8 of 22 bytes gives Sends 1 and no recorded request.
  if (r.Status != BootExchangeStatus::SendFailed) {
    EXPECT_EQ(static_cast<int>(loader.requests.size()), r.Sends);
  }
  if (r.Status != BootExchangeStatus::Ok) {
    EXPECT_EQ(Bytes(reply.Bytes, reply.Bytes + kBootFrameSize), Bytes(kBootFrameSize, 0))
        << "a failed exchange leaves nothing that could pass for a reply";
  }
}

}  // namespace

// Damaged and busy replies both lead to a resend. Ten busy replies are the most that can still
// succeed, since the echo then answers send 11. A damaged busy reply counts as damaged, not busy,
// so the seal is judged first.
TEST(BootExchange, LoaderThatAnswersAtOnceOrAfterResends) {
  const Case cases[] = {
      {"good echo", {Echo('0')}, BootExchangeMode::Ordinary, BootExchangeStatus::Ok, 1, 0, 0, true},
      {"one damaged reply", {Damaged(Echo('0')), Echo('0')}, BootExchangeMode::Ordinary, BootExchangeStatus::Ok, 2, 1,
       0, true},
      {"busy ten times", [] { auto a = Times(Busy(), 10); a.push_back(Echo('0')); return a; }(),
       BootExchangeMode::Ordinary, BootExchangeStatus::Ok, 11, 0, 10, true},
      {"busy and damaged mixed", {Busy(), Damaged(Echo('0')), Damaged(Busy()), Busy(), Echo('0')},
       BootExchangeMode::Ordinary, BootExchangeStatus::Ok, 5, 2, 2, true},
      {"reply a byte at a time", {Echo('0')}, BootExchangeMode::Ordinary, BootExchangeStatus::Ok, 1, 0, 0, true,
       [](ScriptedLoader& l) { l.max_read_chunk = 1; }},
      {"reply in two pieces", {Echo('0')}, BootExchangeMode::Ordinary, BootExchangeStatus::Ok, 1, 0, 0, true,
       [](ScriptedLoader& l) { l.max_read_chunk = 17; }},
      {"request taken five bytes a time", {Echo('0')}, BootExchangeMode::Ordinary, BootExchangeStatus::Ok, 1, 0, 0,
       true, [](ScriptedLoader& l) { l.max_send_chunk = 5; }},
  };
  for (const Case& c : cases) RunCase(c);
}

// Damaged and busy replies share one limit: six busy and then five damaged ones use up the 11
// sends. Silence or a broken transfer ends the exchange at once instead of causing a resend, even
// when part of a reply has arrived. A send result of zero, or of more than was offered, is a
// failure just like a negative one.
TEST(BootExchange, MisbehavingLoaderFailsClearlyWithinTheResendLimit) {
  const Case cases[] = {
      {"every reply damaged", Times(Damaged(Echo('0')), 50), BootExchangeMode::Ordinary,
       BootExchangeStatus::NoUsableReply, 11, 11, 0},
      {"busy eleven times", Times(Busy(), 11), BootExchangeMode::Ordinary, BootExchangeStatus::NoUsableReply, 11, 0,
       11},
      {"flood of busy replies", Times(Busy(), 1000), BootExchangeMode::Ordinary, BootExchangeStatus::NoUsableReply,
       11, 0, 11},
      {"busy then damaged to the end", [] { auto a = Times(Busy(), 6); for (int i = 0; i < 9; ++i) a.push_back(Damaged(Busy())); return a; }(),
       BootExchangeMode::Ordinary, BootExchangeStatus::NoUsableReply, 11, 5, 6},
      // A stray byte ahead of the replies shifts every later read across two
      // frames: no seal matches, and the limit ends it.
      {"stream out of step", [] { auto a = Times(Echo('0'), 20); a.front().insert(a.front().begin(), 0x1C); return a; }(),
       BootExchangeMode::Ordinary, BootExchangeStatus::NoUsableReply, 11, 11, 0},
      {"silent loader", {}, BootExchangeMode::Ordinary, BootExchangeStatus::ReceiveFailed, 1},
      {"short reply, then silence", {Prefix(Echo('0'), 10)}, BootExchangeMode::Ordinary,
       BootExchangeStatus::ReceiveFailed, 1},
      {"connection closed mid-reply", {Prefix(Echo('0'), 21)}, BootExchangeMode::Ordinary,
       BootExchangeStatus::ReceiveFailed, 1, 0, 0, false, [](ScriptedLoader& l) { l.silence_result = 0; }},
      {"silence after a damaged reply", {Damaged(Echo('0'))}, BootExchangeMode::Ordinary,
       BootExchangeStatus::ReceiveFailed, 2, 1},
      {"transport claims more than asked", {Echo('0')}, BootExchangeMode::Ordinary, BootExchangeStatus::ReceiveFailed,
       1, 0, 0, false, [](ScriptedLoader& l) { l.overclaim = true; }},
      {"send refused", {Echo('0')}, BootExchangeMode::Ordinary, BootExchangeStatus::SendFailed, 1, 0, 0, false,
       [](ScriptedLoader& l) { l.fail_send_call = 0; }},
      {"send returns nothing", {Echo('0')}, BootExchangeMode::Ordinary, BootExchangeStatus::SendFailed, 1, 0, 0, false,
       [](ScriptedLoader& l) { l.fail_send_call = 0; l.send_failure = 0; }},
      {"send fails part way", {Echo('0')}, BootExchangeMode::Ordinary, BootExchangeStatus::SendFailed, 1, 0, 0, false,
       [](ScriptedLoader& l) { l.max_send_chunk = 8; l.fail_send_call = 1; }},
      {"send claims more than given", {Echo('0')}, BootExchangeMode::Ordinary, BootExchangeStatus::SendFailed, 1, 0, 0,
       false, [](ScriptedLoader& l) { l.fail_send_call = 0; l.send_failure = 23; }},
      {"send fails on the resend", {Busy()}, BootExchangeMode::Ordinary, BootExchangeStatus::SendFailed, 2, 0, 1,
       false, [](ScriptedLoader& l) { l.fail_send_call = 1; }},
      {"no link", {Echo('0')}, BootExchangeMode::Ordinary, BootExchangeStatus::NoLink, 0, 0, 0, false,
       [](ScriptedLoader& l) { l.open = false; }},
  };
  for (const Case& c : cases) RunCase(c);
}

// The exchange takes a well-sealed reply as it comes: byte 0 is no frame mark
// in a busy reply or in read-back data, and a wrong echo is for the caller to
// judge (a '8' reply with another byte means "no such check").
TEST(BootExchange, WrongMarkOrEchoIsPassedToTheCaller) {
  // The echo goes by byte 1 alone: a reply with 0x00 in byte 0 and '0' in byte 1 still echoes,
  // while a correct mark followed by '2' does not.
  const Case cases[] = {
      {"wrong frame mark, right echo", {Reply({{0, 0x00}, {1, '0'}})}, BootExchangeMode::Ordinary,
       BootExchangeStatus::Ok, 1, 0, 0, true},
      {"wrong echo", {Echo('2')}, BootExchangeMode::Ordinary, BootExchangeStatus::Ok, 1, 0, 0, false},
      {"wrong mark and echo", {Reply({{0, 0x55}, {1, 0x55}})}, BootExchangeMode::Ordinary, BootExchangeStatus::Ok, 1,
       0, 0, false},
  };
  for (const Case& c : cases) RunCase(c);
}

// The same four leading 1s that mean busy in Ordinary mode must pass as data here, or such flash
// contents could not be read back.
TEST(BootExchange, ReadBackBusyOnlyByStatusByte) {
  const Case cases[] = {
      {"data that looks busy", {FlashData(0x00)}, BootExchangeMode::ReadBack, BootExchangeStatus::Ok, 1, 0, 0, true},
      {"not ready three times", {FlashData(0xFF), FlashData(0xFF), FlashData(0xFF), FlashData(0x01)},
       BootExchangeMode::ReadBack, BootExchangeStatus::Ok, 4, 0, 3, true},
      {"never ready", Times(FlashData(0xFF), 30), BootExchangeMode::ReadBack, BootExchangeStatus::NoUsableReply, 11, 0,
       11},
      {"damaged data", {Damaged(FlashData(0)), FlashData(0)}, BootExchangeMode::ReadBack, BootExchangeStatus::Ok, 2, 1,
       0, true},
  };
  // "echoes" here: the data's byte 1 happens to be 0x01, not '7'.
  for (Case c : cases) {
    c.echoes = false;
    RunCase(c);
  }
  // RunCase keeps its reply to itself, so a separate exchange is needed to look at the data bytes.
  ScriptedLoader loader;
  loader.answers = {FlashData(0x00)};
  BootFrame request = MakeReadBackRequest(2);
  BootFrame reply;
  ASSERT_EQ(ExchangeBootFrame(loader, request, reply, BootExchangeMode::ReadBack).Status, BootExchangeStatus::Ok);
  EXPECT_EQ(reply.Bytes[0], 0x01);
  EXPECT_EQ(reply.Bytes[4], 0xAB);
  EXPECT_EQ(reply.Bytes[15], 0xCD);
}

TEST(BootExchange, FrameReusedWithNewParametersIsResealed) {
  ScriptedLoader loader;
  loader.answers = {Echo('3'), Echo('3')};
  uint8_t data[kBootUploadBytes] = {1, 2, 3};
  BootFrame request = MakeUploadRequest(data, 1, true);
  BootFrame reply;
  ASSERT_EQ(ExchangeBootFrame(loader, request, reply, BootExchangeMode::Ordinary).Status, BootExchangeStatus::Ok);
  // The first exchange left a seal for the old bytes in this object. Unless the second one seals
  // again, the loader receives a frame whose seal does not match.
  request.Bytes[18] = 0;  // the next frame's toggle, same object
  request.Bytes[2] = 9;
  ASSERT_EQ(ExchangeBootFrame(loader, request, reply, BootExchangeMode::Ordinary).Status, BootExchangeStatus::Ok);
  ASSERT_EQ(loader.requests.size(), 2u);
  for (const Bytes& sent : loader.requests) {
    BootFrame f;
    std::copy(sent.begin(), sent.end(), f.Bytes);
    EXPECT_TRUE(BootFrameSealIsValid(f));
  }
  // Shows that the new parameters really went out, not a repeat of the first frame.
  EXPECT_NE(loader.requests[0], loader.requests[1]);
}

// One answer is queued for the first exchange, so the second finds the stream empty.
TEST(BootExchange, StaleReplyIsNotReadAfterAFailure) {
  ScriptedLoader loader;
  loader.answers = {Echo('0')};
  BootFrame request = MakeBootRequest(BootCommand::Probe);
  BootFrame reply;
  ASSERT_EQ(ExchangeBootFrame(loader, request, reply, BootExchangeMode::Ordinary).Status, BootExchangeStatus::Ok);
  ASSERT_TRUE(BootReplyEchoes(reply, BootCommand::Probe));
  // The loader now falls silent: the same reply object must not keep the echo.
  EXPECT_EQ(ExchangeBootFrame(loader, request, reply, BootExchangeMode::Ordinary).Status,
            BootExchangeStatus::ReceiveFailed);
  EXPECT_FALSE(BootReplyEchoes(reply, BootCommand::Probe));
  loader.open = false;
  // The failure above has already cleared the reply, so the echo is planted again by hand.
  // Otherwise the last check would pass even if the NoLink path left the reply untouched.
  reply.Bytes[1] = '0';
  EXPECT_EQ(ExchangeBootFrame(loader, request, reply, BootExchangeMode::Ordinary).Status, BootExchangeStatus::NoLink);
  EXPECT_FALSE(BootReplyEchoes(reply, BootCommand::Probe));
}
