// The connection exports and the exchange thread against the card
// simulator on a loopback address of this test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "card_simulator.h"
#include "frame_crc.h"
#include "link_state.h"
#include "link_thread.h"
#include "plenar_q7.h"

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#else
#include <dirent.h>
#endif

namespace {

using namespace frame;

// Polls until `done` holds, for at most timeout_ms; the link runs a 2 ms
// cycle, so every wait here is generous and only bounds a failure.
bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 5000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One last look after the deadline, for a condition that came true during the final sleep.
  return done();
}

// A count for comparing before and after a call, not a figure to read by itself: on Linux it also
// includes the two dot entries and the descriptor that opendir itself holds, the same extra on
// both sides.
int OpenHandles() {
#ifdef _WIN32
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return static_cast<int>(count);
#else
  int count = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++count;
    closedir(d);
  }
  return count;
#endif
}

// Takes the lock for the one call, so a test can poll this without holding up the exchange between
// two looks.
uint8_t VersionState(uint8_t firmware[3], uint8_t boot[3]) {
  LinkLock lock;
  return LinkCardVersion(firmware, boot);
}

class ConnectionTest : public ::testing::Test {
 protected:
  // Creates the card but does not start it, so that a test can set its faults and values before
  // the connect, or leave the address with nobody listening.
  void SetUp() override {
    options_.address = cardsim::UniqueLoopbackAddress();
    sim_ = std::make_unique<cardsim::CardSimulator>(options_);
  }
  void TearDown() override {
    // Also runs after tests that never connected or have closed already; a close without a link
    // just gives 4 again.
    CONNECT_TO_CLOSE();
    sim_->Stop();
  }
  void StartAndConnect() {
    ASSERT_TRUE(sim_->Start());
    ASSERT_EQ(CONNECT_TO_CARD(3, options_.address.c_str()), 0);
    // The connect's 0 alone does not show a working exchange; five requests do.
    ASSERT_TRUE(sim_->WaitForRequests(5, 5000));
  }
  uint64_t Requests() const { return sim_->GetCounters().requests; }
  // Counts from the moment of the call, so earlier traffic does not satisfy the wait.
  bool MoreRequests(uint64_t n, int timeout_ms = 10000) { return sim_->WaitForRequests(Requests() + n, timeout_ms); }

  cardsim::Options options_;
  std::unique_ptr<cardsim::CardSimulator> sim_;
};

}  // namespace

TEST_F(ConnectionTest, ConnectedLinkRunsAndLearnsTheVersions) {
  StartAndConnect();
  ASSERT_TRUE(MoreRequests(30));
  EXPECT_EQ(CONNECT_STATUS(), 0);
  uint8_t firmware[3], boot[3];
  // The versions come in by a query over the running link, so they can arrive some cycles after
  // the connect.
  ASSERT_TRUE(WaitUntil([&] { return VersionState(firmware, boot) == kVersionKnown; }));
  EXPECT_EQ(firmware[0], 1);
  EXPECT_EQ(firmware[2], 4);
  EXPECT_EQ(boot[0], 1);
  EXPECT_TRUE(sim_->Violations().empty()) << sim_->Violations().front();
}

TEST_F(ConnectionTest, FifteenTimeoutsInARowEndTheLinkWithFive) {
  StartAndConnect();
  sim_->DropReplies(15);
  ASSERT_TRUE(WaitUntil([] { return CONNECT_STATUS() == 5; }, 10000));
  // The thread has ended and closed its socket: no request follows.
  const uint64_t seen = Requests();
  // At a 2 ms cycle this is time for about 25 exchanges, so a thread still running would show in
  // the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Requests(), seen);
  EXPECT_EQ(CONNECT_STATUS(), 5) << "the status holds until the close";
  // The close gives 4 even though the thread has already ended, and it is the close that turns the
  // status from 5 to 4.
  EXPECT_EQ(CONNECT_TO_CLOSE(), 4);
  EXPECT_EQ(CONNECT_STATUS(), 4);
}

TEST_F(ConnectionTest, FourteenTimeoutsAndAGoodExchangeLeaveTheLinkRunning) {
  StartAndConnect();
  const uint64_t before = Requests();
  sim_->DropReplies(14);
  // The fourteen dropped replies and ten exchanges beyond them. A good exchange ends the run of
  // failures, so the status is back at 0 by then.
  ASSERT_TRUE(sim_->WaitForRequests(before + 14 + 10, 10000));
  EXPECT_EQ(CONNECT_STATUS(), 0);
  EXPECT_TRUE(MoreRequests(10)) << "the thread still exchanges";
}

TEST_F(ConnectionTest, AFewCorruptRepliesReportSevenAndTheLinkRecovers) {
  StartAndConnect();
  // Ten stays below the fifteen that end the link, yet lasts long enough for a 1 ms poll to catch
  // the 7.
  sim_->CorruptCrc(10);
  ASSERT_TRUE(WaitUntil([] { return CONNECT_STATUS() == 7; }));
  ASSERT_TRUE(WaitUntil([] { return CONNECT_STATUS() == 0; }, 10000));
  ASSERT_TRUE(MoreRequests(20));
  EXPECT_EQ(CONNECT_STATUS(), 0);
  LinkLock lock;
  const uint8_t* cache = LinkStatusCache();
  // The cached frame must still match its own check value; a corrupt reply copied in would not.
  EXPECT_EQ(FrameCrc16(cache, kPayload), GetU16(cache, kCrc)) << "corrupt replies never reach the cache";
}

// Fifteen failed exchanges in a row end the link, whatever mix of failures
// they are; fourteen and a good exchange do not.
struct FailureRun {
  const char* name;
  std::vector<cardsim::Fault> pattern;
  // How many replies the pattern is spread over, starting again at its first fault when it runs
  // out: 14 over three kinds is four rounds and two more.
  int64_t count;
  int status;  // CONNECT_STATUS once the run is over
};

// Makes a failed case print its name instead of the raw bytes of the struct.
void PrintTo(const FailureRun& r, std::ostream* os) { *os << r.name; }

// Adds the parameter to the existing fixture, so these cases use the same simulator set-up and
// helpers as the plain tests.
class FailureRunTest : public ConnectionTest, public ::testing::WithParamInterface<FailureRun> {};

TEST_P(FailureRunTest, EndsTheLinkWithFiveOnlyAtTheFifteenthFailureInARow) {
  using cardsim::Fault;
  const FailureRun& run = GetParam();
  StartAndConnect();
  sim_->ScriptFaults(run.pattern, run.count);
  // Read after the faults are in place, so some failures may already be counted. The check below
  // therefore allows up to fifteen and does not ask for exactly fifteen.
  const uint64_t from = Requests();
  if (run.status == 5) {
    ASSERT_TRUE(WaitUntil([] { return CONNECT_STATUS() == 5; }, 20000)) << CONNECT_STATUS();
    const uint64_t seen = Requests();
    EXPECT_LE(seen - from, 15u) << "no exchange after the fifteenth failure";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Requests(), seen) << "the thread has ended";
  } else {
    // Ten requests past the scripted run leave room for good exchanges, after which the status
    // must have settled.
    ASSERT_TRUE(sim_->WaitForRequests(from + static_cast<uint64_t>(run.count) + 10, 20000));
    EXPECT_EQ(CONNECT_STATUS(), run.status);
  }
  // The cache is checked after both outcomes: whether the link ended or recovered, it holds the
  // last good reply.
  LinkLock lock;
  const uint8_t* cache = LinkStatusCache();
  EXPECT_EQ(FrameCrc16(cache, kPayload), GetU16(cache, kCrc)) << "no failed reply reached the cache";
}

// About 1.1e12 replies, some 70 years at one every 2 ms, so a run with this count does not end
// before the link does.
constexpr int64_t kForever = int64_t{1} << 40;
using F = cardsim::Fault;
// The names become parts of test names, so they must be unique and keep to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Runs, FailureRunTest,
    ::testing::Values(FailureRun{"every_reply_fails_its_check", {F::kBadCrc}, kForever, 5},
                      FailureRun{"every_reply_cut_short", {F::kShort}, kForever, 5},
                      FailureRun{"time_outs_and_corrupt_replies_by_turns", {F::kDrop, F::kBadCrc}, kForever, 5},
                      FailureRun{"every_kind_by_turns", {F::kBadCrc, F::kWrongSequence, F::kShort, F::kDrop}, kForever, 5},
                      FailureRun{"fourteen_mixed_failures", {F::kDrop, F::kBadCrc, F::kShort}, 14, 0}),
    [](const ::testing::TestParamInfo<FailureRun>& info) { return std::string(info.param.name); });

TEST_F(ConnectionTest, AFewWrongSequenceEchoesAreRepeatedAndTheLinkCarriesOn) {
  StartAndConnect();
  // Three wrong echoes in a row are far from the limit of fifteen, so they must leave neither a
  // lasting status nor a violation at the card.
  sim_->WrongSequence(3);
  ASSERT_TRUE(MoreRequests(20));
  EXPECT_EQ(CONNECT_STATUS(), 0);
  EXPECT_TRUE(sim_->Violations().empty()) << sim_->Violations().front();
}

TEST_F(ConnectionTest, FifteenWrongSequenceEchoesInARowEndTheLinkWithFive) {
  StartAndConnect();
  // A wrong echo counts towards the same limit as a lost reply, although the reply itself arrives.
  sim_->WrongSequence(15);
  ASSERT_TRUE(WaitUntil([] { return CONNECT_STATUS() == 5; }, 10000));
}

TEST_F(ConnectionTest, LateReplyDoesNotLeaveTheLinkOneFrameBehind) {
  StartAndConnect();
  sim_->SlowReply(1, 150);
  ASSERT_TRUE(MoreRequests(20));
  // In step, the sequence number advances with every request. One frame
  // behind, each reply answers the request before, every other echo is
  // wrong, and every second request repeats the number of the one before.
  // The card counts the repeats itself, so a slow test thread misses none.
  const uint64_t first = Requests();
  const uint64_t repeats_before = sim_->GetCounters().repeated_sequences;
  ASSERT_TRUE(MoreRequests(60));
  const uint64_t requests = Requests() - first;
  const uint64_t repeats = sim_->GetCounters().repeated_sequences - repeats_before;
  // A link one frame behind would repeat about half the numbers, 30 of 60, while the limit here is
  // a quarter, 15 of 60. The gap leaves room for a few honest repeats.
  EXPECT_LT(repeats, requests / 4) << repeats << " repeated sequence numbers over " << requests << " requests";
  EXPECT_EQ(CONNECT_STATUS(), 0);
}

TEST_F(ConnectionTest, PartialReplyNeverReachesTheCacheAndTheLinkRecovers) {
  StartAndConnect();
  sim_->PartialReply(3, 60);
  // A reply cut short shows the same status as a corrupt one.
  ASSERT_TRUE(WaitUntil([] { return CONNECT_STATUS() == 7; }, 5000));
  ASSERT_TRUE(MoreRequests(20));
  EXPECT_EQ(CONNECT_STATUS(), 0);
  LinkLock lock;
  const uint8_t* cache = LinkStatusCache();
  EXPECT_EQ(FrameCrc16(cache, kPayload), GetU16(cache, kCrc));
}

TEST_F(ConnectionTest, ReplyThatComesInTwoPiecesIsTakenWhole) {
  StartAndConnect();
  sim_->ScriptFaults({cardsim::Fault::kSplit}, 30);
  const uint64_t from = Requests();
  int failed_reads = 0;
  while (Requests() < from + 30) {
    const int status = CONNECT_STATUS();
    if (status != 0) ++failed_reads;
    // A 6 or 7 is let through here so that the loop can go on counting them; any other status
    // means the link is gone and ends the test at once.
    ASSERT_TRUE(status == 0 || status == 6 || status == 7) << status;
    // Four looks per 2 ms cycle, so that a brief failure status is unlikely to slip by.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  EXPECT_EQ(failed_reads, 0) << "a reply in pieces is a good reply";
  EXPECT_EQ(CONNECT_STATUS(), 0);
}

TEST_F(ConnectionTest, CardThatNeverAnswersTheVersionQueryYieldsNoAnswer) {
  // Set before the connect, so that the first query already goes unanswered.
  sim_->IgnoreVersionQuery(true);
  StartAndConnect();
  // Filled with 9 so that the values checked below must have been written by the call: 0 for the
  // firmware and 255 for the boot version.
  uint8_t firmware[3] = {9, 9, 9}, boot[3] = {9, 9, 9};
  ASSERT_TRUE(WaitUntil([&] { return VersionState(firmware, boot) == kVersionNoAnswer; }));
  EXPECT_EQ(firmware[0], 0);
  EXPECT_EQ(firmware[1], 0);
  EXPECT_EQ(firmware[2], 0);
  EXPECT_EQ(boot[0], 255);
  EXPECT_EQ(boot[2], 255);
  EXPECT_EQ(CONNECT_STATUS(), 0);
  LinkLock lock;
  EXPECT_EQ(LinkRequest()[req::kServiceCode], 0) << "the query stops";
}

TEST_F(ConnectionTest, PeerClosingEndsTheLink) {
  StartAndConnect();
  sim_->CloseConnection();
  // Either status is accepted for a link the card has closed; the close must then give 4 from
  // both.
  ASSERT_TRUE(WaitUntil([] { return CONNECT_STATUS() == 4 || CONNECT_STATUS() == 5; }));
  EXPECT_EQ(CONNECT_TO_CLOSE(), 4);
}

TEST_F(ConnectionTest, ConnectToNothingGivesThreeAndLeavesNoSocket) {
  // The simulator is never started: nothing listens on this address.
  const int handles = OpenHandles();
  EXPECT_EQ(CONNECT_TO_CARD(3, options_.address.c_str()), 3);
  EXPECT_EQ(OpenHandles(), handles);
  EXPECT_EQ(CONNECT_TO_CLOSE(), 4);
}

TEST_F(ConnectionTest, AddressTextThatDoesNotParseGivesThree) {
  ASSERT_TRUE(sim_->Start());
  const int handles = OpenHandles();
  // The card is listening, so a 3 here comes from the text. "127.1" is a short form that some
  // address parsers accept, and the last one carries a port.
  for (const char* text : {"", "card", "127.1", "999.0.0.1", "127.0.0.1:28"})
    EXPECT_EQ(CONNECT_TO_CARD(3, text), 3) << '"' << text << '"';
  EXPECT_EQ(CONNECT_TO_CARD(3, nullptr), 3);
  EXPECT_EQ(OpenHandles(), handles);
  EXPECT_EQ(sim_->GetCounters().connections, 0u);
}

TEST(ConnectionClose, CloseWithoutAConnectionGivesFour) {
  // Called twice in this test to show that a close changes nothing for the next one.
  EXPECT_EQ(CONNECT_TO_CLOSE(), 4);
  EXPECT_EQ(CONNECT_STATUS(), 4);
  EXPECT_EQ(CONNECT_TO_CLOSE(), 4);
}

TEST_F(ConnectionTest, ReconnectClearsCommandsAndOutputsAndKeepsModesAndSettings) {
  StartAndConnect();
  {
    LinkLock lock;
    uint8_t* r = LinkRequest();
    // Puts something into each group a connect must sort out: outputs, pause, handwheel, spindle
    // and card reset are to go, while absolute/relative, homing directions, auto feed and
    // simulation are to stay.
    r[req::kOutputsLow] = 0x0F;
    r[req::kOutputsHigh] = 0x01;
    r[req::kRunBits] |= req::kRunPause | req::kRunHandwheel | req::kRunSpindle | req::kRunAbsRel;
    r[req::kHomeDirBits] = 0x03;
    r[req::kCardFlags] |= req::kFlagAutoFeed | req::kFlagSimulation | req::kFlagCardReset;
    LinkStoreSetting(6, 55);
  }
  // Called after the block above has released the lock, since the export and the exchange need it
  // too.
  ASSERT_EQ(REMOTE_WHEEL(2, 1.5, 600, 100), 0);
  ASSERT_TRUE(MoreRequests(5));
  // Without this, the zeros checked after the reconnect could be bytes that were never set.
  ASSERT_NE(sim_->LastRequest()[47], 0) << "the handwheel slot was in use";
  ASSERT_EQ(CONNECT_TO_CARD(3, options_.address.c_str()), 0) << "an open connection is closed first";
  // LastRequest could still hold a frame of the first link until the card has counted the second
  // connection.
  ASSERT_TRUE(WaitUntil([&] { return sim_->GetCounters().connections == 2; }));
  ASSERT_TRUE(MoreRequests(10));
  const cardsim::Frame seen = sim_->LastRequest();
  EXPECT_EQ(seen[req::kOutputsLow], 0);
  EXPECT_EQ(seen[req::kOutputsHigh], 0);
  EXPECT_EQ(seen[req::kRunBits], req::kRunAbsRel);
  EXPECT_EQ(seen[req::kHomeDirBits], 0x03) << "homing directions are levels a connect keeps";
  for (size_t at = 47; at <= 56; ++at) EXPECT_EQ(seen[at], 0) << "handwheel slot byte " << at;
  EXPECT_EQ(seen[req::kCardFlags], req::kFlagAutoFeed | req::kFlagSimulation);
  LinkLock lock;
  EXPECT_EQ(LinkStoredSetting(6), 55);
  EXPECT_EQ(LinkStoredSetting(7), 1000) << "a connect sets the start delay";
}

TEST_F(ConnectionTest, OneShotBitStaysUntilTheCardTakesIt) {
  StartAndConnect();
  {
    LinkLock lock;
    // Raised straight in the request, so what follows tests the link's own clearing and not an
    // export.
    LinkRequest()[req::kSoftStopBits] |= 0x04;
  }
  ASSERT_TRUE(WaitUntil([] {
    LinkLock lock;
    return (LinkRequest()[req::kSoftStopBits] & 0x04) == 0;
  }));
  ASSERT_TRUE(MoreRequests(10));
  // Ten requests later the card must see the bit low as well, not just the request buffer.
  EXPECT_EQ(sim_->LastRequest()[req::kSoftStopBits], 0);
  EXPECT_TRUE(sim_->Violations().empty()) << sim_->Violations().front();
}

TEST_F(ConnectionTest, SettingsChannelDeliversEveryStoredSettingToTheCard) {
  StartAndConnect();
  {
    LinkLock lock;
    // A different value for each item, 101 for item 1 and 102 for item 2, so that a value
    // delivered to the wrong item shows. Items count from 1.
    for (int n = 1; n <= kSettingsItemCount; ++n) LinkStoreSetting(n, static_cast<uint16_t>(100 + n));
  }
  // Polled until the whole set matches in one snapshot of the card.
  ASSERT_TRUE(WaitUntil([&] {
    const cardsim::CardState s = sim_->State();
    for (int n = 1; n <= kSettingsItemCount; ++n)
      if (s.settings[static_cast<size_t>(n)] != 100 + n) return false;
    return true;
  }));
}

TEST_F(ConnectionTest, ReplyFieldsDecodeToWhatTheCardReports) {
  {
    LinkLock lock;
    // With the potentiometer switched on, the effective override is expected to follow the card's
    // reading of 800.
    LinkSetFeedPotentiometer(true);
  }
  sim_->SetPosition(0, 3200, -6400);
  sim_->SetPosition(2, -160, 480);
  sim_->SetAnalog0(500);
  sim_->SetFeedPot(800);
  sim_->SetHomed(true);
  StartAndConnect();
  auto decoded = [] {
    LinkLock lock;
    double mm[10];
    LinkDecodedPositions(mm);
    // The expected values rest on 320 steps per mm: 3200 / 320 = 10 and -160 / 320 = -0.5. Each
    // axis has its second position five places further on, so X's -6400 steps give -20 in mm[5].
    return mm[0] == 10.0 && mm[5] == -20.0 && mm[2] == -0.5 && mm[7] == 1.5 && LinkFilteredAnalog0() == 500 &&
           LinkEffectiveOverride() == 800 && LinkHomedValue() != 0;
  };
  EXPECT_TRUE(WaitUntil(decoded));
  LinkLock lock;
  // This switch belongs to the library and not to the fixture, so it would carry over into later
  // tests.
  LinkSetFeedPotentiometer(false);
}

TEST_F(ConnectionTest, ExportsAndTheExchangeShareTheStateUnderTheOneLock) {
  StartAndConnect();
  // A caller thread that writes the request and reads the cache as fast as
  // it can while the exchange runs; a race shows under the thread sanitizer.
  for (int i = 0; i < 3000; ++i) {
    // Taken and released on each pass, so that the exchange thread gets its turn between passes.
    LinkLock lock;
    LinkRequest()[req::kOutputsLow] ^= 0x01;
    // volatile keeps the compiler from dropping a read whose value is not used.
    volatile uint8_t run = LinkStatusCache()[rep::kCardRunByte];
    (void)run;
    double mm[10];
    LinkDecodedPositions(mm);
  }
  EXPECT_EQ(CONNECT_STATUS(), 0);
}

#ifdef _WIN32
TEST(ConnectionClose, ExtraClosesLeaveOtherSocketUsersAlone) {
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  // Windows counts WSAStartup calls for the whole process. A close that called WSACleanup without
  // a start of its own would use up this test's single start, and the socket call below would
  // fail.
  for (int i = 0; i < 3; ++i) CONNECT_TO_CLOSE();
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  EXPECT_NE(s, INVALID_SOCKET) << "the socket library is still started for this caller";
  if (s != INVALID_SOCKET) closesocket(s);
  WSACleanup();
}
#endif

TEST_F(ConnectionTest, ConnectToAnUnreachableHostGivesUpWithThree) {
  // A documentation address nothing answers: the connect must give up on
  // its own bound rather than the system's long time-out.
  EXPECT_EQ(CONNECT_TO_CARD(3, "192.0.2.1"), 3);
  // A connect that failed leaves the status of a closed link, not the 5 of one that broke down.
  EXPECT_EQ(CONNECT_STATUS(), 4);
}

#ifdef _WIN32
TEST_F(ConnectionTest, LibraryStaysLoadedWhileItsExchangeThreadRuns) {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dll(path, n);
  // Cuts the program's path after its last slash, leaving the folder in which the library is
  // looked for.
  dll.resize(dll.find_last_of(L"\\/") + 1);
  dll += L"Plenar Q7.dll";
  using Connect = int (*)(int, const char*);
  using Call = int (*)();

  ASSERT_TRUE(sim_->Start());
  HMODULE first = LoadLibraryW(dll.c_str());
  ASSERT_NE(first, nullptr);
  const auto connect = reinterpret_cast<Connect>(reinterpret_cast<void*>(GetProcAddress(first, "CONNECT_TO_CARD")));
  ASSERT_NE(connect, nullptr);
  ASSERT_EQ(connect(3, options_.address.c_str()), 0);
  ASSERT_TRUE(MoreRequests(5));
  // This gives up the one reference the test holds. Unless the library holds another while its
  // thread runs, the code would be unmapped under that thread.
  FreeLibrary(first);  // the caller lets go while the link still runs

  ASSERT_TRUE(MoreRequests(20)) << "the exchange thread runs on in the still-loaded library";
  HMODULE again = LoadLibraryW(dll.c_str());
  // Loading a library that is still in memory gives the same handle; a different one would mean
  // that it had been unloaded in between.
  ASSERT_EQ(again, first) << "the same loaded instance, with its state";
  const auto status = reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(again, "CONNECT_STATUS")));
  const auto close = reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(again, "CONNECT_TO_CLOSE")));
  EXPECT_EQ(status(), 0);
  // The link was opened through this instance's exports, so it is closed through them before the
  // last reference goes.
  EXPECT_EQ(close(), 4);
  FreeLibrary(again);
}
#endif

// What the operator program sets just before it closes the link (a stop, the
// spindle relay off) must reach the card, every time.
TEST_F(ConnectionTest, StopSetJustBeforeTheCloseReachesTheCard) {
  ASSERT_TRUE(sim_->Start());
  constexpr int kRounds = 10;
  int stops_arrived = 0;
  // Whether a frame still goes out before the close depends on where the cycle stands, so one
  // lucky round would prove little.
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_EQ(CONNECT_TO_CARD(3, options_.address.c_str()), 0);
    ASSERT_EQ(OUT_CHANGE(0, 1), 0);
    // The output must be seen on first; otherwise finding it off at the end would say nothing
    // about the last command.
    ASSERT_TRUE(WaitUntil([&] { return (sim_->State().outputs & 1) != 0; }));
    const uint64_t stops = sim_->RequestsWithBit(req::kRunBits, 2);
    const uint64_t finish = sim_->RequestsWithBit(req::kFinishStopBits, 5);
    EXPECT_EQ(STOP_MAC(), 0);
    EXPECT_EQ(FINISH_STOP(5), 0);
    EXPECT_EQ(OUT_CHANGE(0, 0), 0);
    EXPECT_EQ(CONNECT_TO_CLOSE(), 4);
    // Checked at once, with no wait: the close itself must not return before the frame has reached
    // the card. The bit counts run on over the rounds, so they are compared with those taken
    // before the stop.
    const bool arrived = sim_->RequestsWithBit(req::kRunBits, 2) > stops &&
                         sim_->RequestsWithBit(req::kFinishStopBits, 5) > finish && (sim_->State().outputs & 1) == 0;
    if (arrived) ++stops_arrived;
  }
  EXPECT_EQ(stops_arrived, kRounds);
  EXPECT_EQ(CONNECT_STATUS(), 4);
}

TEST_F(ConnectionTest, CloseOfALinkThatHasEndedDoesNotWait) {
  StartAndConnect();
  sim_->CloseConnection();
  ASSERT_TRUE(WaitUntil([] { return CONNECT_STATUS() == 4 || CONNECT_STATUS() == 5; }));
  // The export still takes the command and gives 0 without a link; it is the pending count that
  // tells the caller it will not go out.
  EXPECT_EQ(STOP_MAC(), 0);
  EXPECT_EQ(COMMANDS_PENDING(), -1) << "no link to carry it";
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(CONNECT_TO_CLOSE(), 4);
  // A close that waited for the stop to be sent would have nobody to send it.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100)) << "nothing to let go out";
}

TEST_F(ConnectionTest, CommandsPendingFallsToZeroOnceTheCommandsHaveGoneOut) {
  EXPECT_EQ(COMMANDS_PENDING(), -1) << "no link yet";
  StartAndConnect();
  // A card that answers nothing still receives: sending is what counts.
  sim_->DropReplies(3);
  EXPECT_EQ(STOP_MAC(), 0);
  EXPECT_EQ(SOFT_STOP(2), 0);
  EXPECT_GE(COMMANDS_PENDING(), 0);
  // The exchange runs on between these calls, so either command may have gone out already: 0, 1
  // and 2 are all right.
  EXPECT_LE(COMMANDS_PENDING(), 2);
  ASSERT_TRUE(WaitUntil([] { return COMMANDS_PENDING() == 0; }));
  // The link counts a command as sent before the card has necessarily read it, so the arrival gets
  // a wait of its own.
  EXPECT_TRUE(WaitUntil([&] { return sim_->RequestsWithBit(req::kSoftStopBits, 2) > 0; })) << "sent, so it arrives";
  EXPECT_EQ(CONNECT_TO_CLOSE(), 4);
  EXPECT_EQ(COMMANDS_PENDING(), -1);
}

// An exchange thread that does not end within the close's wait stays held;
// a connect meanwhile says so with its own code instead of "no card".
TEST_F(ConnectionTest, ConnectWhileTheLastExchangeThreadStillRunsGivesFour) {
  // Static, so that the observer can reach them without a capture and they outlast this function.
  // They are set again below because a repeated run would find the old values.
  static std::atomic<bool> hold{false}, held{false};
  hold = true;
  held = false;
  StartAndConnect();
  SetExchangeCycleObserver([] {
    // Bounded, so that the exchange thread gets free by itself even if nobody clears hold.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (hold.load() && std::chrono::steady_clock::now() < until) {
      held = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // Frees the thread and removes the observer on each way out, including a failed ASSERT, and so
  // before TearDown closes the link.
  struct Release {
    ~Release() {
      hold = false;
      SetExchangeCycleObserver(nullptr);
    }
  } release;
  ASSERT_TRUE(WaitUntil([] { return held.load(); }));
  // The close gives 4 although the thread is still held; the connect after it shows the
  // difference.
  EXPECT_EQ(CONNECT_TO_CLOSE(), 4);
  EXPECT_EQ(CONNECT_TO_CARD(3, options_.address.c_str()), 4);
  hold = false;
  // With hold cleared, this second close can see the thread end, which makes room for a new link.
  EXPECT_EQ(CONNECT_TO_CLOSE(), 4);
  EXPECT_EQ(CONNECT_TO_CARD(3, options_.address.c_str()), 0) << "once the thread has ended";
  EXPECT_TRUE(MoreRequests(5));
}
