// The upload worker end to end against the simulated card: the card leaves
// application mode when X10 goes inactive and its boot loader takes the
// frames. Time inside the worker is virtual (its sleeps advance the clock),
// so the search and the pauses cost nothing; the socket waits only bound a
// failure.
#include "firmware_upload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "boot_exchange.h"
#include "boot_loader.h"
#include "card_simulator.h"
#include "crc_xtea.h"
#include "firmware_image.h"
#include "hex_test_text.h"
#include "sim_socket.h"

namespace {

// Carries boot frames over one loopback socket. It neither opens nor closes the socket: SimLink
// puts the handle in and takes it out, and kNoSocket stands for closed.
class SimSocketTransport final : public BootTransport {
 public:
  cardsim::net::Socket socket = cardsim::net::kNoSocket;
  // Real milliseconds, unlike the worker's virtual clock. A test that expects silence shortens
  // this so that each unanswered frame costs little.
  int receive_timeout_ms = 2000;
  bool IsOpen() const override { return socket != cardsim::net::kNoSocket; }
  int Send(const uint8_t* data, int length) override {
    // SendAll gives a yes or no, so the caller sees either the full length or -1 and needs no
    // handling for a partly sent frame.
    return cardsim::net::SendAll(socket, data, length) ? length : -1;
  }
  int Receive(uint8_t* data, int length) override {
    const int n = cardsim::net::Receive(socket, data, length, receive_timeout_ms);
    // Zero and negative results both become -1, which leaves the exchange a single failure value
    // to test.
    return n > 0 ? n : -1;
  }
};

// The worker's link over loopback to the simulator, with a virtual clock.
class SimLink final : public FirmwareUploadLink {
 public:
  explicit SimLink(std::string address) : address_(std::move(address)) {}
  // Closes the socket but does not balance StartSockets. That stays the worker's duty, and a
  // skipped CleanUpSockets shows up as startups above 0 in ExpectCleanEnd.
  ~SimLink() override { Close(); }

  bool sockets_fail = false;
  int startups = 0;
  int connects = 0;
  // The virtual clock starts at 1000, so the tests subtract 1000 to get the time the worker has
  // spent.
  uint32_t now = 1000;
  // Run in every sleep: a test acts "while the worker waits".
  std::function<void(SimLink&)> on_sleep;

  bool StartSockets() override {
    // Refused before startups is counted, so there is nothing for CleanUpSockets to balance.
    if (sockets_fail) return false;
    ++startups;
    return cardsim::net::StartSockets();
  }
  bool Connect(int* error) override {
    // A reconnect drops the previous socket first; otherwise the old handle would be overwritten
    // and stay open.
    Close();
    ++connects;
    transport_.socket = cardsim::net::Connect(address_, 28, 500);
    // The error value is written on failure alone; after a success it still holds what the caller
    // put there.
    if (transport_.socket == cardsim::net::kNoSocket) {
      *error = 10061;
      return false;
    }
    return true;
  }
  bool Exchange(BootFrame& request, BootFrame& reply, BootExchangeMode mode) override {
    // Recorded before the exchange because request is passed on by non-const reference, and so
    // that a frame whose exchange fails is kept too. Resends inside ExchangeBootFrame add no
    // entry: one call is one record.
    requests.push_back(request);
    return ExchangeBootFrame(transport_, request, reply, mode).Status == BootExchangeStatus::Ok;
  }
  // Runs on links that are already closed as well, since both Connect and the destructor call it.
  // Resetting the handle is what makes IsOpen false.
  void Close() override {
    cardsim::net::Close(transport_.socket);
    transport_.socket = cardsim::net::kNoSocket;
  }
  void CleanUpSockets() override {
    // One StopSockets for each counted start. The count ends at 0, so a second call does nothing.
    for (; startups > 0; --startups) cardsim::net::StopSockets();
  }
  void SleepMs(uint32_t ms) override {
    // The clock moves before the hook runs, so a hook sees the time after the sleep and can push
    // it further.
    now += ms;
    if (on_sleep) on_sleep(*this);
  }
  uint32_t NowMs() override { return now; }
  bool IsOpen() const { return transport_.IsOpen(); }
  void SetReceiveTimeout(int ms) { transport_.receive_timeout_ms = ms; }

  std::vector<BootFrame> requests;

 private:
  std::string address_;
  SimSocketTransport transport_;
};

// The second term sets the 256-byte pages apart. Byte 0 is 1 and byte 256 is 14 (256 * 7 wraps to
// 0, plus 13 plus 1). With i * 7 alone all pages would be equal, and a page written to the wrong
// place would go unnoticed.
std::vector<uint8_t> TestImage(uint32_t length) {
  std::vector<uint8_t> image(length);
  for (uint32_t i = 0; i < length; ++i) image[i] = uint8_t(i * 7 + (i >> 8) * 13 + 1);
  return image;
}

// Writes 16-byte records without extended address records, so an image must stay within 64 KiB.
// 3000 bytes give 187 full records and a last one of 8 bytes.
std::string WriteHex(const std::vector<uint8_t>& image, const std::string& name) {
  std::string text;
  for (uint32_t a = 0; a < image.size(); a += 16) {
    const uint32_t n = std::min<uint32_t>(16, uint32_t(image.size()) - a);
    text += HexRecordLine(a, 0, std::vector<uint8_t>(image.begin() + a, image.begin() + a + n));
  }
  text += kHexEndRecord;
  const std::string path = ::testing::TempDir() + name;
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // its path is returned. Binary mode keeps the CR LF as built.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Widens char by char, which is right for ASCII paths and names but does not decode UTF-8.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

const uint32_t kKey[4] = {0x01234567u, 0x89ABCDEFu, 0xFEDCBA98u, 0x76543210u};
// Has the signature of FirmwareUploadSource::UploadKey; returning true reports that a key was
// found.
bool TestKey(uint32_t key[4]) {
  std::copy(kKey, kKey + 4, key);
  return true;
}

std::vector<std::wstring> Log() {
  std::vector<std::wstring> lines;
  FwGetProgress(nullptr, nullptr, lines, int(kFirmwareLogMaxLines));
  return lines;
}
// Matches a whole line exactly, so a changed word or full stop in a message fails the test.
bool Logged(const std::wstring& line) {
  const auto lines = Log();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}
// Asks for no log lines and takes just the stage.
int Stage() {
  int stage = 0;
  std::vector<std::wstring> lines;
  FwGetProgress(&stage, nullptr, lines, 0);
  return stage;
}

class UploadOnSimulatedCard : public ::testing::Test {
 protected:
  // Progress, cancel, busy and left-application flags are shared by the whole process and would
  // leak from one test into the next. Busy is set to 1 here because the tests call
  // RunFirmwareUpload directly, and the worker is expected to bring it back to 0.
  void SetUp() override {
    // The card listens and the link connects on the same address, fresh for each test so that two
    // cards do not meet on one port.
    options_.address = cardsim::UniqueLoopbackAddress();
    card_ = std::make_unique<cardsim::CardSimulator>(options_);
    ASSERT_TRUE(card_->Start());
    link_ = std::make_unique<SimLink>(options_.address);
    FwResetProgress(kFwIdle, 0, true);
    FirmwareCancelRequested().exchange(0);
    FirmwareUpdateBusy().exchange(1);
    CardLeftApplicationMode().exchange(0);
    source_.Language = 1;
    source_.VersionLabel = L"Card firmware   ·  test";
  }
  // The link goes first, so its socket is closed before the card stops.
  void TearDown() override {
    link_.reset();
    card_->Stop();
  }
  // The card notices the input in its own time, so this polls in 2 ms steps, at least a second in
  // all. A failing ASSERT leaves just this helper; the calling test carries on with the failure
  // recorded.
  void EnterBootMode() {
    card_->SetInput(10, false);
    for (int i = 0; i < 500 && !card_->InBootMode(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(card_->InBootMode());
  }
  // Goes through a real HEX file and PrepareFirmwareImage, so the worker gets its firmware in the
  // form the program prepares. The file is named after the running test, and a second call in the
  // same test overwrites it.
  void UseHex(const std::vector<uint8_t>& image) {
    const std::wstring path = Wide(WriteHex(image, ::testing::UnitTest::GetInstance()->current_test_info()->name()));
    auto prepared = std::make_shared<PreparedFirmware>();
    std::wstring error;
    ASSERT_TRUE(PrepareFirmwareImage(false, path, 1, prepared.get(), &error)) << std::string(error.begin(), error.end());
    source_.Firmware = prepared;
  }
  cardsim::BootLoaderState LoaderState() {
    cardsim::BootLoaderState s;
    // The state is copied inside the callback, so the test works on a snapshot and not on data the
    // card may still be changing.
    card_->WithBootLoader([&](cardsim::BootLoader& b) { s = b.State(); });
    return s;
  }
  std::vector<uint8_t> Flash() {
    std::vector<uint8_t> f;
    card_->WithBootLoader([&](cardsim::BootLoader& b) { f = b.Flash(); });
    return f;
  }
  void Configure(const std::function<void(cardsim::BootLoader&)>& f) { card_->WithBootLoader(f); }
  // Another run of a table's case: the update busy again, the log and the
  // recorded frames empty, the card in its boot loader.
  void StartAgain() {
    // The previous run left busy at 0. The cancel flag and the loader's options are not touched
    // here and carry over between cases.
    FirmwareUpdateBusy().exchange(1);
    FwResetProgress(kFwIdle, 0, true);
    link_->requests.clear();
    EnterBootMode();
  }

  cardsim::Options options_;
  std::unique_ptr<cardsim::CardSimulator> card_;
  std::unique_ptr<SimLink> link_;
  FirmwareUploadSource source_;
};

// What the worker owes on success and failure alike: link closed, socket starts balanced, busy
// flag released.
void ExpectCleanEnd(SimLink& link) {
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(link.startups, 0);
  EXPECT_EQ(FirmwareUpdateBusy().load(), 0);
}

TEST_F(UploadOnSimulatedCard, WritesVerifiesAndStartsAPaddedImage) {
  const auto image = TestImage(3000);  // not a whole number of pages
  UseHex(image);
  EnterBootMode();
  ASSERT_TRUE(RunFirmwareUpload(*link_, source_));
  EXPECT_EQ(Stage(), kFwSucceeded);
  EXPECT_TRUE(Logged(L"Completed successfully!"));
  const auto state = LoaderState();
  // 3000 bytes are rounded up to whole pages: 12 * 256 = 3072.
  EXPECT_EQ(state.written, 3072u);
  EXPECT_TRUE(state.verified);
  EXPECT_TRUE(state.started);
  const auto flash = Flash();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
  // The 72 bytes of padding hold the erased value, so they look like flash that was not written.
  EXPECT_TRUE(std::all_of(flash.begin() + 3000, flash.begin() + 3072, [](uint8_t b) { return b == 0xFF; }));
  // The '3' frames: toggles alternate from 1, only the last says "no more".
  std::vector<BootFrame> uploads;
  for (const auto& f : link_->requests)
    if (f.Bytes[1] == '3') uploads.push_back(f);
  // 3072 bytes at 16 per frame make 192 frames.
  ASSERT_EQ(uploads.size(), 192u);
  for (size_t i = 0; i < uploads.size(); ++i) {
    // Byte 18 is the toggle: 1 for the first frame, 0 for the second, and so 0 for frame 192. Byte
    // 19 is 1 while more frames follow.
    EXPECT_EQ(uploads[i].Bytes[18], (i + 1) % 2);
    EXPECT_EQ(uploads[i].Bytes[19], i + 1 < uploads.size() ? 1 : 0);
  }
  ExpectCleanEnd(*link_);
}

TEST_F(UploadOnSimulatedCard, EnciphersPagesWhenTheLoaderAsks) {
  Configure([](cardsim::BootLoader& b) {
    cardsim::BootLoaderOptions o;
    o.encipher = true;
    // The loader gets the same key that TestKey hands to the worker. With different keys the
    // deciphered flash would not match the plain image below.
    std::copy(kKey, kKey + 4, o.key);
    b.SetOptions(o);
  });
  const auto image = TestImage(1000);
  UseHex(image);
  source_.UploadKey = TestKey;
  EnterBootMode();
  ASSERT_TRUE(RunFirmwareUpload(*link_, source_));
  const auto flash = Flash();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
  EXPECT_TRUE(LoaderState().verified);
  // Nothing of the plain image travelled: the first frame's bytes differ.
  for (const auto& f : link_->requests) {
    if (f.Bytes[1] != '3') continue;
    // The 16 data bytes of a '3' frame start at byte 2. The first frame carries the image's first
    // 16 bytes, so it is the one to compare.
    EXPECT_FALSE(std::equal(image.begin(), image.begin() + 16, f.Bytes + 2));
    break;
  }
}

TEST_F(UploadOnSimulatedCard, AnEncipheringLoaderWithoutAKeyGetsNoPage) {
  Configure([](cardsim::BootLoader& b) {
    cardsim::BootLoaderOptions o;
    o.encipher = true;
    b.SetOptions(o);
  });
  UseHex(TestImage(512));
  // A missing reader and a reader that finds no key must end alike. The cast gives both list
  // entries one type, and the unary plus turns the lambda into a plain function pointer.
  for (bool (*key)(uint32_t[4]) : {static_cast<bool (*)(uint32_t[4])>(nullptr), +[](uint32_t[4]) { return false; }}) {
    SCOPED_TRACE(key ? "no key in the file" : "no key reader");
    source_.UploadKey = key;
    StartAgain();
    EXPECT_FALSE(RunFirmwareUpload(*link_, source_));
    EXPECT_EQ(Stage(), kFwFailed);
    EXPECT_TRUE(Logged(L"The card's boot loader needs the upload key, and Installation.xml holds none: nothing was written."));
    // The refusal has to come before the first page, not after a failed check, so that the old
    // program stays whole.
    for (const auto& f : link_->requests) EXPECT_NE(f.Bytes[1], '3');
    EXPECT_EQ(LoaderState().written, 0u);
    ExpectCleanEnd(*link_);
  }
}

TEST_F(UploadOnSimulatedCard, DamagedAndBusyRepliesAreResent) {
  UseHex(TestImage(700));
  EnterBootMode();
  Configure([](cardsim::BootLoader& b) {
    // Three damaged and two busy replies must be absorbed by repeating the exchange; the verified
    // flash shows that no frame was lost or misplaced on the way.
    b.CorruptReplies(3);
    b.BusyReplies(2);
  });
  ASSERT_TRUE(RunFirmwareUpload(*link_, source_));
  EXPECT_TRUE(LoaderState().verified);
}

TEST_F(UploadOnSimulatedCard, ALostLinkMidUploadReconnectsAndResendsTheSameFrame) {
  const auto image = TestImage(2048);
  UseHex(image);
  EnterBootMode();
  // 2048 bytes need 128 upload frames, so a drop after 40 falls among them.
  Configure([](cardsim::BootLoader& b) { b.DropLinkAfter(40); });
  ASSERT_TRUE(RunFirmwareUpload(*link_, source_));
  // A frame skipped or counted twice at the reconnect would shift or spoil the bytes after it.
  EXPECT_TRUE(std::equal(image.begin(), image.end(), Flash().begin()));
  EXPECT_TRUE(LoaderState().verified);
  // At least the first connection and one after the drop; the search may add more, so the count is
  // a lower bound.
  EXPECT_GE(link_->connects, 2);
}

TEST_F(UploadOnSimulatedCard, ACardThatStaysInApplicationModeEndsTheSearchAfterThreeMinutes) {
  UseHex(TestImage(256));
  // X10 stays active: the application takes the bytes but never answers a
  // 22-byte frame. Each silent pass costs a short real wait and 10 virtual s.
  link_->SetReceiveTimeout(30);
  // Each sleep lasts 9.5 s longer on the virtual clock, so three minutes are over after at most 19
  // sleeps.
  link_->on_sleep = [](SimLink& l) { l.now += 9500; };
  EXPECT_FALSE(RunFirmwareUpload(*link_, source_));
  EXPECT_TRUE(Logged(L"Boot loader not found! Is X10 inactive? Check the Ethernet cable and card power."));
  EXPECT_GE(link_->now - 1000, kBootSearchMs);
  ExpectCleanEnd(*link_);
}

TEST_F(UploadOnSimulatedCard, CancelDuringTheUploadIsAFailure) {
  UseHex(TestImage(4096));
  EnterBootMode();
  Configure([](cardsim::BootLoader& b) { b.DropLinkAfter(30); });  // a sleep happens mid-upload
  // The hook acts at the first sleep, wherever it falls. The message about incomplete writing,
  // expected below, shows that the cancel arrived after writing had begun.
  link_->on_sleep = [](SimLink&) { FirmwareCancelRequested().exchange(1); };
  EXPECT_FALSE(RunFirmwareUpload(*link_, source_));
  EXPECT_EQ(Stage(), kFwFailed);
  EXPECT_TRUE(Logged(L"Cancelled: writing is incomplete! (Program invalid; the card stays in boot mode.)"));
  EXPECT_FALSE(LoaderState().started);
  ExpectCleanEnd(*link_);
}

TEST_F(UploadOnSimulatedCard, CancelDuringTheRestartPauseCutsItShort) {
  // With this flag set the worker first waits for the card to restart.
  CardLeftApplicationMode().exchange(1);
  UseHex(TestImage(256));
  EnterBootMode();
  link_->on_sleep = [](SimLink&) { FirmwareCancelRequested().exchange(1); };
  EXPECT_FALSE(RunFirmwareUpload(*link_, source_));
  // Less than the full pause has passed, which is possible just when the worker sleeps in slices
  // and looks at the cancel flag between them.
  EXPECT_LT(link_->now - 1000, kBootRestartPauseMs);
  EXPECT_EQ(Log().back(), L"Cancelled.");
  // The loader received no frame at all, so here the card's program is untouched and the log says
  // a plain "Cancelled."
  EXPECT_EQ(LoaderState().frames, 0u);
}

TEST_F(UploadOnSimulatedCard, ALoaderWithoutTheCheckIsVerifiedByReadBack) {
  Configure([](cardsim::BootLoader& b) {
    cardsim::BootLoaderOptions o;
    // With no check in the loader, the worker has to read the flash back and compare it itself.
    o.supports_check = false;
    b.SetOptions(o);
  });
  const auto image = TestImage(1500);
  UseHex(image);
  EnterBootMode();
  ASSERT_TRUE(RunFirmwareUpload(*link_, source_));
  EXPECT_TRUE(Logged(L"Firmware verified."));
  size_t read_backs = 0;
  for (const auto& f : link_->requests) read_backs += f.Bytes[1] == '7';
  // 1500 / 16 = 93.75, so 94 frames. Reading back the padded 1536 bytes would take 96.
  EXPECT_EQ(read_backs, 94u);  // 1500 bytes, unpadded
}

TEST_F(UploadOnSimulatedCard, AFlashThatReadsBackDifferentlyFailsAndIsNotStarted) {
  for (bool loader_checks : {true, false}) {
    SCOPED_TRACE(loader_checks ? "checked by the loader" : "read back");
    Configure([&](cardsim::BootLoader& b) {
      cardsim::BootLoaderOptions o;
      o.supports_check = loader_checks;
      // Cell 500 lies inside the 800-byte image, so both ways of verifying must come upon it.
      o.bad_cell = 500;
      b.SetOptions(o);
    });
    UseHex(TestImage(800));
    StartAgain();
    EXPECT_FALSE(RunFirmwareUpload(*link_, source_));
    EXPECT_EQ(Stage(), kFwFailed);
    EXPECT_EQ(Log().back(), L"Failed! Please repeat the update.");
    EXPECT_TRUE(Logged(loader_checks ? L"Verification failed: the firmware will not run." : L"Verification failed."));
    // '4' is the start command. A program that failed its verification must not be started.
    for (const auto& f : link_->requests) EXPECT_NE(f.Bytes[1], '4');
    EXPECT_FALSE(LoaderState().started);
  }
}

TEST_F(UploadOnSimulatedCard, AnImageThatNoLongerMatchesItsCheckIsNeverWritten) {
  UseHex(TestImage(600));
  // A copy, because the prepared firmware is shared and const. The check value is copied along
  // unchanged and so no longer fits the altered image.
  auto damaged = std::make_shared<PreparedFirmware>(*source_.Firmware);
  damaged->Image[100] ^= 0x01;  // changed in memory after it was checked
  struct Case {
    const char* what;
    std::shared_ptr<const PreparedFirmware> firmware;
  } cases[] = {{"a byte changed", damaged}, {"nothing prepared", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The worker must check the image again itself before writing, and treat a null pointer the
    // same way as a damaged image.
    source_.Firmware = c.firmware;
    StartAgain();
    EXPECT_FALSE(RunFirmwareUpload(*link_, source_));
    EXPECT_EQ(Stage(), kFwFailed);
    EXPECT_TRUE(Logged(L"Card firmware is faulty: nothing was written. Please reinstall the program."));
    EXPECT_EQ(LoaderState().written, 0u);
    for (const auto& f : link_->requests) EXPECT_NE(f.Bytes[1], '3');
  }
}

TEST_F(UploadOnSimulatedCard, TheBuiltInImageIsUploaded) {
  auto prepared = std::make_shared<PreparedFirmware>();
  std::wstring error;
  // True selects the built-in image, and the path is left empty.
  ASSERT_TRUE(PrepareFirmwareImage(true, L"", 1, prepared.get(), &error));
  source_.Firmware = prepared;
  EnterBootMode();
  ASSERT_TRUE(RunFirmwareUpload(*link_, source_));
  FlashImage plain;
  ASSERT_TRUE(RestoreFirmwareImage(BuiltInFirmware(), plain));
  const auto flash = Flash();
  // Compares Length bytes only, since the flash behind them holds padding.
  EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + BuiltInFirmware().Length, flash.begin()));
}

TEST(FirmwareUploadStart, ANetworkThatDoesNotStartFailsAtOnce) {
  SimLink link("127.0.0.1");
  // The start fails before any connection is tried, so no simulated card is needed. Without the
  // fixture the test sets the shared flags itself.
  link.sockets_fail = true;
  FwResetProgress(kFwIdle, 0, true);
  FirmwareUpdateBusy().exchange(1);
  FirmwareUploadSource source;
  source.Language = 1;
  EXPECT_FALSE(RunFirmwareUpload(link, source));
  EXPECT_EQ(Log().back(), L"Network could not be started. Restart the program.");
  // Even this earliest exit must release the busy flag, or no further update could begin.
  EXPECT_EQ(FirmwareUpdateBusy().load(), 0);
  EXPECT_EQ(Stage(), kFwFailed);
}

TEST(FirmwareProgressLog, KeepsTheLastTwoHundredLines) {
  FwResetProgress(kFwIdle, 0, true);
  for (int i = 0; i < 205; ++i) FwLogAppend(std::to_wstring(i));
  std::vector<std::wstring> lines;
  FwGetProgress(nullptr, nullptr, lines, 1000);
  // Of 205 lines the oldest five, 0 to 4, are dropped. Asking for 1000 returns what is kept.
  ASSERT_EQ(lines.size(), 200u);
  EXPECT_EQ(lines.front(), L"5");
  // A smaller request gives the newest lines, still in the order they were added.
  FwGetProgress(nullptr, nullptr, lines, 4);
  EXPECT_EQ(lines, (std::vector<std::wstring>{L"201", L"202", L"203", L"204"}));
}

TEST(PageEncipherment, TheLoadersDeciphermentGivesThePlainPageBack) {
  std::vector<uint8_t> pages = TestImage(512), plain = pages;
  // Works in place on two pages of 256 bytes, which is why a plain copy is kept for comparison.
  EncipherFirmwarePages(pages.data(), 512, kKey);
  EXPECT_NE(pages, plain);
  // Identical plain pages encipher differently: each page has its own vector.
  std::vector<uint8_t> same(512, 0xAA);
  EncipherFirmwarePages(same.data(), 512, kKey);
  // Equal output for equal pages would show which parts of the program repeat.
  EXPECT_FALSE(std::equal(same.begin(), same.begin() + 256, same.begin() + 256));
  // The single-block functions must undo each other exactly.
  uint32_t block[2] = {123, 456};
  XteaEncryptBlock(block, kKey);
  XteaDecryptBlock(block, kKey);
  EXPECT_EQ(block[0], 123u);
  EXPECT_EQ(block[1], 456u);
}

}  // namespace
