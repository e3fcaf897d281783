/*
 * Sends a firmware image to the card's boot loader and keeps the progress record the page shows.
 * PrepareFirmwareImage first turns the built-in image or a HEX file into bytes, length and
 * checksum. RunFirmwareUpload then drives one UploadRun: find the loader, fetch the page key if it
 * wants one, check the image again, upload, verify and start. The worker reports into a record
 * guarded by a mutex, which FwGetProgress copies out, while a notifier asks for repaints.
 * Cancelling and the busy state travel in atomic flags.
 */
#include "firmware_upload.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "crc_xtea.h"
#include "firmware_image.h"

namespace {

struct ProgressRecord {
  int stage = kFwIdle;
  int percent = 0;
  std::deque<std::wstring> log;
  // Time of the last refresh sent by SetProgressAt; the 100 ms spacing is measured from it.
  uint32_t last_notify_tick = 0;
};

// Created on first use and never deleted: the worker may still report
// while the program shuts down.
std::mutex& ProgressLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
ProgressRecord& Progress() {
  static ProgressRecord* record = new ProgressRecord;
  return *record;
}

void (*g_notify)() = nullptr;
uint32_t (*g_progress_clock)() = nullptr;

uint32_t ProgressNow() { return g_progress_clock ? g_progress_clock() : 0; }

struct Texts {
  int32_t language;
  std::wstring operator()(const wchar_t* english, const wchar_t* turkish) const {
    return language == 1 ? english : turkish;
  }
};

}  // namespace

void SetFirmwareRefreshNotifier(void (*notify)()) { g_notify = notify; }
void SetFirmwareProgressClock(uint32_t (*now_ms)()) { g_progress_clock = now_ms; }
void NotifyFirmwareRefresh() {
  if (g_notify) g_notify();
}

void FwLogAppend(const std::wstring& line) {
  {
    // The lock covers only the record and is released before the notifier runs: the mutex is not
    // recursive, so a notifier that led back to FwGetProgress on this thread would otherwise hang.
    // Log lines are not held to the 100 ms spacing.
    std::lock_guard<std::mutex> hold(ProgressLock());
    Progress().log.push_back(line);
    while (Progress().log.size() > kFirmwareLogMaxLines) Progress().log.pop_front();
  }
  NotifyFirmwareRefresh();
}

namespace {

// The notification rule with a clock: the worker's own, handed in.
void SetProgressAt(int stage, int percent, uint32_t now) {
  bool stage_changed, percent_changed = false;
  uint32_t last;
  {
    std::lock_guard<std::mutex> hold(ProgressLock());
    ProgressRecord& p = Progress();
    stage_changed = p.stage != stage;
    // A negative percent leaves the stored one alone, for a caller that changes only the stage.
    if (percent >= 0 && percent != p.percent) {
      p.percent = percent;
      percent_changed = true;
    }
    p.stage = stage;
    last = p.last_notify_tick;
  }
  // A stage change is announced at once, a percent change at most every 100 ms. After a refresh at
  // 5000, a change at 5060 is only stored, and one at 5100 is announced. Unsigned subtraction
  // survives the clock's wrap: last 0xFFFFFFF0 and now 0x60 give 112.
  if (stage_changed || (percent_changed && now - last >= 100)) {
    {
      std::lock_guard<std::mutex> hold(ProgressLock());
      Progress().last_notify_tick = now;
    }
    NotifyFirmwareRefresh();
  }
}

}  // namespace

void FwSetProgress(int stage, int percent) { SetProgressAt(stage, percent, ProgressNow()); }

void FwGetProgress(int* stage, int* percent, std::vector<std::wstring>& lines, int max_lines) {
  std::lock_guard<std::mutex> hold(ProgressLock());
  const ProgressRecord& p = Progress();
  if (stage) *stage = p.stage;
  if (percent) *percent = p.percent;
  lines.clear();
  // Takes the newest lines and keeps them oldest first: with 40 stored and max_lines 10, entries
  // 30 to 39 are copied. A negative max_lines counts as 0, and a shorter log is returned whole.
  const size_t n = std::min(p.log.size(), static_cast<size_t>(std::max(max_lines, 0)));
  lines.assign(p.log.end() - static_cast<std::ptrdiff_t>(n), p.log.end());
}

// Changes the record without notifying, so a caller that wants it on screen asks for the refresh
// itself. A negative percent keeps the old value.
void FwResetProgress(int stage, int percent, bool clear_log) {
  std::lock_guard<std::mutex> hold(ProgressLock());
  Progress().stage = stage;
  if (percent >= 0) Progress().percent = percent;
  if (clear_log) Progress().log.clear();
}

// The worker polls this between steps; a frame exchange already under way is not interrupted by
// it.
std::atomic<int32_t>& FirmwareCancelRequested() {
  static std::atomic<int32_t> flag{0};
  return flag;
}
std::atomic<int32_t>& FirmwareUpdateBusy() {
  static std::atomic<int32_t> flag{0};
  return flag;
}
std::atomic<int32_t>& CardLeftApplicationMode() {
  static std::atomic<int32_t> flag{0};
  return flag;
}

// Returns false with a text for the user in error; out counts only after true, since it may be
// partly filled by then. A built-in image brings its own length and checksum. For a HEX file the
// checksum is computed here over the first Length bytes, and UploadRun::PrepareImage compares
// against it just before sending.
bool PrepareFirmwareImage(bool use_embedded, const std::wstring& hex_path, int32_t language, PreparedFirmware* out,
                          std::wstring* error) {
  const Texts t{language};
  if (use_embedded) {
    const EmbeddedFirmwareImage embedded = BuiltInFirmware();
    if (!RestoreFirmwareImage(embedded, out->Image)) {
      *error = t(L"Card firmware is faulty: nothing was written. Please reinstall the program.",
                 L"Kart yazılımı hatalı: yükleme yapılmadı. Lütfen programı yeniden kurun.");
      return false;
    }
    out->Length = embedded.Length;
    out->Crc32 = embedded.Crc32;
    return true;
  }
  if (!ReadIntelHexImage(hex_path, out->Image, out->Length, *error, language)) return false;
  out->Crc32 = Crc32(out->Image.data(), out->Length);
  return true;
}

// Runs the 32 XTEA rounds backwards, undoing v1 before v0. The sum starts at kDelta * 32 modulo
// 2^32, which is 0xC6EF3720, and is back at 0 after the last round.
void XteaDecryptBlock(uint32_t block[2], const uint32_t key[4]) {
  constexpr uint32_t kDelta = 0x9E3779B9u;
  uint32_t v0 = block[0], v1 = block[1], sum = kDelta * 32u;
  for (int i = 0; i < 32; ++i) {
    v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
    sum -= kDelta;
    v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
  }
  block[0] = v0;
  block[1] = v1;
}

// Enciphers in place, chaining the 8-byte blocks within a page: each block is XORed with the
// enciphered one before it. The chain starts afresh on every page, so a page can be deciphered
// without its neighbours. Bytes after the last whole page stay plain, so the length must be a
// multiple of the page size; Upload pads for that.
void EncipherFirmwarePages(uint8_t* bytes, uint32_t length, const uint32_t key[4]) {
  for (uint32_t p = 0; p + kFirmwarePageBytes <= length; p += kFirmwarePageBytes) {
    // The page's offset and its complement, passed through the block decryption, seed the chain:
    // the page at 0 starts from {0, 0xFFFFFFFF}. Equal pages at different offsets therefore come
    // out different.
    uint32_t prev[2] = {p, ~p};
    XteaDecryptBlock(prev, key);
    for (uint32_t b = 0; b < kFirmwarePageBytes; b += 8) {
      uint8_t* at = bytes + p + b;
      uint32_t v[2] = {GetU32Le(at) ^ prev[0], GetU32Le(at + 4) ^ prev[1]};
      XteaEncryptBlock(v, key);
      PutU32Le(at, v[0]);
      PutU32Le(at + 4, v[1]);
      prev[0] = v[0];
      prev[1] = v[1];
    }
  }
}

namespace {

// The boot loader's page key for one run, on the worker's stack only and
// cleared when the run ends.
struct PageKey {
  uint32_t words[4] = {};
  PageKey() = default;
  // A copy would leave the key in a second place in memory.
  PageKey(const PageKey&) = delete;
  PageKey& operator=(const PageKey&) = delete;
  ~PageKey() {
    // Written through volatile, because the compiler could otherwise drop the clearing of an array
    // that is not read again.
    volatile uint32_t* w = words;
    for (int i = 0; i < 4; ++i) w[i] = 0;
  }
};

// One upload from search to start. It holds references to the link and the source, so both must
// outlive it, but sends from its own copy of the image.
class UploadRun {
 public:
  UploadRun(FirmwareUploadLink& link, const FirmwareUploadSource& source)
      : link_(link), source_(source), t_{source.Language} {}

  bool Run();

 private:
  bool Cancelled() const { return FirmwareCancelRequested().load() != 0; }
  void Log(const wchar_t* english, const wchar_t* turkish) { FwLogAppend(t_(english, turkish)); }
  void Stage(int stage, int percent) { SetProgressAt(stage, percent, link_.NowMs()); }
  bool FindBootLoader(bool* encipher);
  bool PrepareImage();
  // key: the page key when the loader asked for enciphered pages, else null.
  bool Upload(const uint32_t* key);
  // One frame with its attempts and reconnects; the reply's echo must be command.
  // With echo null any usable reply counts (the '8' reply may carry another byte).
  bool SendWithAttempts(BootFrame& request, BootFrame& reply, const BootCommand* echo);
  bool Verify();

  FirmwareUploadLink& link_;
  const FirmwareUploadSource& source_;
  Texts t_;
  FlashImage image_;
  uint32_t length_ = 0;
  uint32_t crc_ = 0;
};

// Tries until the loader answers, the user cancels or kBootSearchMs has passed. An attempt counts
// only when Probe and then Ready are echoed. On success the link stays open for the upload; an
// attempt that connected but failed closes it before the pause.
bool UploadRun::FindBootLoader(bool* encipher) {
  const uint32_t t0 = link_.NowMs();
  uint32_t last_reminder = t0;
  int last_error = 0;
  while (!Cancelled() && link_.NowMs() - t0 < kBootSearchMs) {
    int error = 0;
    if (!link_.Connect(&error)) {
      // Logged only when the error code differs from the last one logged; a pulled cable would
      // otherwise add a line on each pass.
      if (error != last_error) {
        Log(L"Cannot reach the card (Ethernet / power / X10)...", L"Karta ulaşılamıyor (Ethernet / enerji / X10)...");
        last_error = error;
      }
    } else {
      BootFrame probe = MakeBootRequest(BootCommand::Probe), reply;
      if (!link_.Exchange(probe, reply, BootExchangeMode::Ordinary) || !BootReplyEchoes(reply, BootCommand::Probe)) {
        link_.Close();
      } else {
        BootFrame attach = MakeBootRequest(BootCommand::Attach);
        // The outcome of Attach is not examined; the echo of Ready below decides.
        link_.Exchange(attach, reply, BootExchangeMode::Ordinary);
        BootFrame ready = MakeReadyRequest();
        if (link_.Exchange(ready, reply, BootExchangeMode::Ordinary) && BootReplyEchoes(reply, BootCommand::Ready)) {
          *encipher = ReadyReplyWantsEncipheredPages(reply);
          return true;
        }
        Log(L"Card not ready yet (is X10 INACTIVE?)...", L"Kart henüz hazır değil (X10 PASİF mi?)...");
        link_.Close();
      }
    }
    link_.SleepMs(500);
    const uint32_t now = link_.NowMs();
    if (now - last_reminder >= 15000) {
      last_reminder = now;
      const uint32_t elapsed = now - t0;
      // A slow connect can carry elapsed past the limit, where the unsigned subtraction would wrap
      // to a huge number, so it is held at 0. Division rounds down: 30500 ms left shows as 30 s.
      const uint32_t left = elapsed >= kBootSearchMs ? 0 : (kBootSearchMs - elapsed) / 1000;
      if (source_.Language == 1) {
        FwLogAppend(L"Still waiting... Is X10 inactive? (" + std::to_wstring(left) + L" s left)");
      } else {
        FwLogAppend(L"Hâlâ bekleniyor... X10 pasif mi? (kalan " + std::to_wstring(left) + L" sn)");
      }
    }
  }
  return false;
}

bool UploadRun::PrepareImage() {
  // The image was read and checked before boot mode; it is checked again
  // here, as it is about to be sent.
  const PreparedFirmware* f = source_.Firmware.get();
  // The order matters: the pointer, the size and the length are tested before Crc32 reads Length
  // bytes.
  if (!f || f->Image.size() != kFlashImageSize || f->Length == 0 || f->Length > kApplicationAreaSize ||
      Crc32(f->Image.data(), f->Length) != f->Crc32) {
    Log(L"Card firmware is faulty: nothing was written. Please reinstall the program.",
        L"Kart yazılımı hatalı: yükleme yapılmadı. Lütfen programı yeniden kurun.");
    return false;
  }
  image_ = f->Image;
  length_ = f->Length;
  crc_ = f->Crc32;
  return true;
}

// Makes up to kFrameAttempts tries with the same request, so a repeated upload block carries the
// same toggle. Between tries it pauses 300 ms and connects again, with 500 ms more if that fails.
// False means either cancelled or out of tries; callers that care ask Cancelled().
bool UploadRun::SendWithAttempts(BootFrame& request, BootFrame& reply, const BootCommand* echo) {
  for (int attempt = 0; attempt < kFrameAttempts; ++attempt) {
    if (Cancelled()) return false;
    if (link_.Exchange(request, reply, BootExchangeMode::Ordinary) && (!echo || BootReplyEchoes(reply, *echo))) {
      return true;
    }
    link_.SleepMs(300);
    int error = 0;
    if (!link_.Connect(&error)) link_.SleepMs(500);
  }
  return false;
}

bool UploadRun::Upload(const uint32_t* key) {
  // Rounds up to whole pages: one byte more than two pages gives three. The end of the last page
  // is filled from image_ beyond length_.
  const uint32_t pages = (length_ + kFirmwarePageBytes - 1) / kFirmwarePageBytes;
  const uint32_t padded = pages * kFirmwarePageBytes;
  // Enciphering changes a copy, since Verify compares the card's bytes with the plain image_.
  std::vector<uint8_t> copy(image_.begin(), image_.begin() + padded);
  if (key) EncipherFirmwarePages(copy.data(), padded, key);
  uint8_t toggle = 0;
  for (uint32_t offset = 0; offset < padded; offset += kBootUploadBytes) {
    // The toggle alternates 1, 0, 1 from block to block, starting at 1. The last argument below is
    // true while another block follows and false on the final one.
    toggle ^= 1;
    BootFrame request = MakeUploadRequest(copy.data() + offset, toggle, offset + kBootUploadBytes < padded), reply;
    static constexpr BootCommand kUpload = BootCommand::Upload;
    if (!SendWithAttempts(request, reply, &kUpload)) {
      if (!Cancelled()) Log(L"Upload error. Please try again.", L"Yükleme hatası. Lütfen tekrar deneyin.");
      return false;
    }
    // Reported only at multiples of 1024 bytes; offset 51200 of 204800 gives 25. The value stays
    // below 100 here, and Run sets 100 once all blocks are through.
    if (offset % 1024 == 0) Stage(kFwWriting, static_cast<int>(uint64_t(offset) * 100 / padded));
    if (offset + kBootUploadBytes < padded && Cancelled()) return false;
  }
  return true;
}

// Asks the loader to check length and checksum itself. Only if the reply says it does not support
// that is the image read back and compared block by block.
bool UploadRun::Verify() {
  BootFrame check = MakeImageCheckRequest(length_, crc_), reply;
  if (!SendWithAttempts(check, reply, nullptr)) {
    Log(L"No answer from the card.", L"Karttan cevap alınamadı.");
    return false;
  }
  switch (ReadImageCheckReply(reply)) {
    case ImageCheckVerdict::Verified:
      Log(L"Firmware verified.", L"Firmware doğrulandı.");
      return true;
    case ImageCheckVerdict::Failed:
      Log(L"Verification failed: the firmware will not run.", L"Doğrulama başarısız: firmware çalıştırılmayacak.");
      return false;
    case ImageCheckVerdict::NotSupported:
      break;
  }
  Log(L"Card is checking...", L"Kart kontrol ediyor...");
  // Starting from 2 makes the first request carry 3, then 2, 3 and so on.
  uint8_t toggle = 2;
  for (uint32_t offset = 0; offset < length_; offset += kReadBackDataBytes) {
    if (Cancelled()) break;
    toggle = toggle == 2 ? 3 : 2;
    BootFrame request = MakeReadBackRequest(toggle);
    // The request carries no offset: the comparison relies on replies coming in order from the
    // start of the image. One failed exchange ends the check.
    if (!link_.Exchange(request, reply, BootExchangeMode::ReadBack)) {
      Log(L"No answer from the card.", L"Karttan cevap alınamadı.");
      return false;
    }
    // The last block may be shorter; what the card returns beyond length_ is not compared.
    const uint32_t n = std::min<uint32_t>(kReadBackDataBytes, length_ - offset);
    if (!std::equal(reply.Bytes, reply.Bytes + n, image_.begin() + offset)) {
      Log(L"Verification failed.", L"Doğrulama başarısız.");
      return false;
    }
    if (offset % 1024 == 0) Stage(kFwVerifying, static_cast<int>(uint64_t(offset) * 100 / length_));
  }
  // The break above leads here too, so a read-back that was cut short is not reported as verified.
  if (Cancelled()) {
    Log(L"Cancelled.", L"İptal edildi.");
    return false;
  }
  Log(L"Firmware verified.", L"Firmware doğrulandı.");
  return true;
}

bool UploadRun::Run() {
  if (!link_.StartSockets()) {
    Log(L"Network could not be started. Restart the program.", L"Ağ başlatılamadı. Programı yeniden açın.");
    return false;
  }
  Stage(kFwWaitingForBootMode, 0);
  Log(L"Waiting for the card... (set X10 INACTIVE)", L"Kart bekleniyor... (X10'u PASİF yapın)");
  // With this flag set, the search is held back by kBootRestartPauseMs. The pause is slept in
  // slices of 100 ms, so a cancel is noticed quickly.
  if (CardLeftApplicationMode().load() == 1) {
    for (uint32_t slept = 0; slept < kBootRestartPauseMs && !Cancelled(); slept += 100) link_.SleepMs(100);
  }
  bool encipher = false;
  const bool found = FindBootLoader(&encipher);
  // Tested before found, so a cancel that arrives just as the loader answers still ends the run
  // with nothing written.
  if (Cancelled()) {
    Log(L"Cancelled.", L"İptal edildi.");
    return false;
  }
  if (!found) {
    Log(L"Boot loader not found! Is X10 inactive? Check the Ethernet cable and card power.",
        L"Boot yükleyici bulunamadı! X10 pasif mi? Ethernet kablosu ve kart enerjisini kontrol edin.");
    return false;
  }
  Log(L"Card is ready.", L"Kart hazır.");
  // The key is asked for as soon as the loader says it wants one, so a
  // missing key ends the run before a page is sent.
  PageKey key;
  // A loader that takes plain pages gets past this without the key being read, so such a card
  // needs none in the installation.
  if (encipher && (!source_.UploadKey || !source_.UploadKey(key.words))) {
    Log(L"The card's boot loader needs the upload key, and Installation.xml holds none: nothing was written.",
        L"Kartın boot yükleyicisi yükleme anahtarı istiyor, Installation.xml'de anahtar yok: yükleme yapılmadı.");
    return false;
  }
  Stage(kFwPreparing, 0);
  if (!PrepareImage()) return false;
  FwLogAppend(source_.VersionLabel);
  Log(L"Firmware prepared.", L"Firmware hazırlandı.");
  Stage(kFwWriting, 0);
  Log(L"Uploading to the card...", L"Karta yükleniyor...");
  const bool uploaded = Upload(encipher ? key.words : nullptr);
  // From here a cancel may have left the card partly written, hence a different message from the
  // one before the upload.
  if (Cancelled()) {
    Log(L"Cancelled: writing is incomplete! (Program invalid; the card stays in boot mode.)",
        L"İptal edildi: yazma yarım kaldı! (Program geçersiz; kart boot modunda kalır.)");
    return false;
  }
  if (!uploaded) return false;
  Stage(kFwWriting, 100);
  Log(L"Upload complete.", L"Yükleme tamamlandı.");
  Stage(kFwVerifying, 0);
  Log(L"Card is checking...", L"Kart kontrol ediyor...");
  const bool verified = Verify();
  Stage(kFwVerifying, 100);
  if (!verified) {
    Log(L"Failed! Please repeat the update.", L"Hatalı bitiş! İşlemi tekrarlayın.");
    return false;
  }
  // Sent only after verification. A missing echo does not fail the run: the image is already
  // verified, and the text asks the user to start the card through X10 instead.
  BootFrame start = MakeBootRequest(BootCommand::Start), reply;
  if (link_.Exchange(start, reply, BootExchangeMode::Ordinary) && BootReplyEchoes(reply, BootCommand::Start)) {
    Log(L"Completed successfully!", L"Başarılı bitiş!");
    Log(L">>> Now set input X10 (APP/BOOT) ACTIVE again <<<", L">>> Şimdi X10 (APP/BOOT) girişini tekrar AKTİF yapın <<<");
  } else {
    Log(L"Firmware verified. Set X10 ACTIVE; the card will start.", L"Firmware doğrulandı. X10'u AKTİF yapın; kart açılacaktır.");
  }
  return true;
}

}  // namespace

// Closes the link and cleans up the sockets whatever the run's result, including when the sockets
// did not start.
bool RunFirmwareUpload(FirmwareUploadLink& link, const FirmwareUploadSource& source) {
  bool ok = false;
  {
    UploadRun run(link, source);
    ok = run.Run();
  }
  link.Close();
  link.CleanUpSockets();
  const int final_stage = ok ? kFwSucceeded : kFwFailed;
  bool changed;
  {
    std::lock_guard<std::mutex> hold(ProgressLock());
    changed = Progress().stage != final_stage;
    // Only the stage is set; the percent stays where the run left it.
    Progress().stage = final_stage;
  }
  if (changed) NotifyFirmwareRefresh();
  // Cleared last, after the sockets are gone and the final stage is stored, so whoever sees it at
  // 0 finds the result in place. The notification after it is needed because an earlier refresh
  // may have been handled while the flag was still set.
  FirmwareUpdateBusy().exchange(0);
  NotifyFirmwareRefresh();
  return ok;
}
