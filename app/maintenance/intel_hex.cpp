// Intel HEX reading over the file's text, its message table, and the file
// loading in front of it. Owns no state; every record is decoded into a
// fixed buffer and never read past its line. Any thread.
#include "intel_hex.h"

#include "atomic_file.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr size_t kMinRecordChars = 11;  // ":" + count, offset, type and checksum of an empty record
constexpr uint32_t kSegmentBytes = 0x10000;  // what one record's 16-bit offset reaches

enum class FileLoad { Ok, NotOpened, TooLarge };

// The whole file as 8-bit text, refused above kMaxHexFileBytes so that a
// wrong file picked by mistake cannot take the memory.
FileLoad LoadHexText(const std::wstring& path, std::string* text) {
  fs::path file;
  try {
    file = fs::path(path);
  } catch (...) {  // a name the platform cannot spell is a file that cannot be opened
    return FileLoad::NotOpened;
  }
  const auto too_large = [&file] {
    std::error_code ec;
    const uintmax_t size = fs::file_size(file, ec);
    return !ec && size > kMaxHexFileBytes;
  };
  if (too_large()) return FileLoad::TooLarge;
  if (ReadWholeFile(file, text, kMaxHexFileBytes)) return FileLoad::Ok;
  return too_large() ? FileLoad::TooLarge : FileLoad::NotOpened;  // it may have grown meanwhile
}

// The next line of text at *pos, as a line reader gives them: split at line
// feeds, a last line without one still counts, nothing after a final one.
bool NextLine(std::string_view text, size_t* pos, std::string_view* line) {
  if (*pos >= text.size()) return false;
  size_t end = text.find('\n', *pos);
  if (end == std::string_view::npos) end = text.size();
  *line = text.substr(*pos, end - *pos);
  *pos = end + 1;
  return true;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The byte of the digit pair at text[i], text[i + 1]; -1 when either is no digit.
int HexPairValue(std::string_view text, size_t i) {
  const int high = HexDigitValue(text[i]);
  const int low = HexDigitValue(text[i + 1]);
  if (high < 0 || low < 0) return -1;
  return high * 16 + low;
}

// Whether the line has the shape of a record: a colon, at least an empty
// record's characters, and whole digit pairs after the colon.
bool HasRecordShape(std::string_view line) {
  return !line.empty() && line[0] == ':' && line.size() >= kMinRecordChars && line.size() % 2 == 1;
}

struct HexRecord {
  uint8_t bytes[kHexRecordMaxBytes];  // count, offset high, offset low, type, data..., checksum

  uint8_t Count() const { return bytes[0]; }
  uint32_t Offset() const { return static_cast<uint32_t>(bytes[1]) << 8 | bytes[2]; }
  uint8_t Type() const { return bytes[3]; }
  const uint8_t* Data() const { return bytes + 4; }
};

// Decodes one trimmed, non-empty line into record.
HexReadError DecodeRecord(std::string_view line, HexRecord* record) {
  if (!HasRecordShape(line)) return HexReadError::CorruptLine;
  const size_t size = (line.size() - 1) / 2;
  if (size > kHexRecordMaxBytes) return HexReadError::CorruptLine;
  uint8_t sum = 0;
  for (size_t k = 0; k < size; ++k) {
    const int value = HexPairValue(line, 1 + 2 * k);
    if (value < 0) return HexReadError::CorruptLine;
    record->bytes[k] = static_cast<uint8_t>(value);
    sum = static_cast<uint8_t>(sum + value);
  }
  if (size != static_cast<size_t>(record->Count()) + 5 || sum != 0) return HexReadError::ChecksumFailed;
  return HexReadError::None;
}

std::string_view TrimRecordLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
  return line;
}

// Which flash bytes some record has written, one bit each; a written 0xFF
// must be told apart from an erased one.
class WrittenMap {
 public:
  WrittenMap() : bits_(kFlashImageSize / 8, 0) {}
  bool Has(uint32_t address) const { return (bits_[address >> 3] >> (address & 7)) & 1; }
  void Mark(uint32_t address) { bits_[address >> 3] = static_cast<uint8_t>(bits_[address >> 3] | 1u << (address & 7)); }

 private:
  std::vector<uint8_t> bits_;
};

// Places a data record at address (already known to fit the flash). A byte
// written again with the same value is a harmless repeat; with another
// value the file says two things about one address, and neither is trusted.
bool PlaceData(const HexRecord& record, uint32_t address, FlashImage& image, WrittenMap& written) {
  const uint8_t* data = record.Data();
  for (uint32_t i = 0; i < record.Count(); ++i) {
    if (written.Has(address + i) && image[address + i] != data[i]) return false;
  }
  for (uint32_t i = 0; i < record.Count(); ++i) {
    image[address + i] = data[i];
    written.Mark(address + i);
  }
  return true;
}

std::wstring WithLine(const wchar_t* text, uint32_t line) { return text + std::to_wstring(line); }

}  // namespace

HexReadResult ParseIntelHexImage(std::string_view text, FlashImage& image, uint32_t& length) {
  image.assign(kFlashImageSize, kErasedFlashByte);
  length = 0;
  WrittenMap written;
  HexRecord record;
  uint64_t base = 0;  // from the last extended address record; up to 0xFFFF0000
  bool end_seen = false;
  uint32_t n = 0;
  size_t pos = 0;
  std::string_view line;
  while (NextLine(text, &pos, &line)) {
    ++n;
    line = TrimRecordLine(line);
    if (line.empty()) continue;
    if (end_seen) return {HexReadError::DataAfterEnd, n};
    const HexReadError decoded = DecodeRecord(line, &record);
    if (decoded != HexReadError::None) return {decoded, n};

    const uint8_t type = record.Type();
    if (type == 0x00) {
      // An empty data record places nothing, so it neither extends the image
      // over bytes no record wrote nor counts as data.
      if (record.Count() == 0) continue;
      // Readers differ on whether such a record wraps inside its segment or
      // runs on into the next one; either reading may be what was meant.
      if (record.Offset() + record.Count() > kSegmentBytes) return {HexReadError::SegmentCrossing, n};
      const uint64_t address = base + record.Offset();
      const uint64_t end = address + record.Count();
      if (end > kFlashImageSize) return {HexReadError::AddressOutsideFlash, n};
      if (!PlaceData(record, static_cast<uint32_t>(address), image, written))
        return {HexReadError::OverlappingData, n};
      if (end > length) length = static_cast<uint32_t>(end);
    } else if (type == 0x01) {
      if (record.Count() != 0) return {HexReadError::CorruptLine, n};
      end_seen = true;
    } else if ((type == 0x02 || type == 0x04) && record.Count() == 2) {
      const uint64_t upper = static_cast<uint64_t>(record.Data()[0]) << 8 | record.Data()[1];
      base = type == 0x02 ? upper << 4 : upper << 16;
    }
  }
  if (!end_seen) return {HexReadError::EndRecordMissing, 0};
  if (length == 0) return {HexReadError::NoData, 0};
  if (length > kApplicationAreaSize) return {HexReadError::DoesNotFit, 0};
  return {};
}

std::wstring HexReadErrorText(const HexReadResult& result, int32_t language) {
  const bool en = language == 1;
  switch (result.Error) {
    case HexReadError::None:
      return L"";
    case HexReadError::FileNotOpened:
      return en ? L"HEX file could not be opened." : L"HEX dosyası açılamadı.";
    case HexReadError::FileTooLarge:
      return en ? L"HEX file is too large." : L"HEX dosyası çok büyük.";
    case HexReadError::CorruptLine:
      return WithLine(en ? L"Corrupt HEX line: " : L"Bozuk HEX satırı: ", result.Line);
    case HexReadError::ChecksumFailed:
      return WithLine(en ? L"HEX line checksum failed: " : L"HEX satır sağlaması tutmadı: ", result.Line);
    case HexReadError::AddressOutsideFlash:
      return WithLine(en ? L"HEX address outside flash: line " : L"HEX adresi flash dışında: satır ", result.Line);
    case HexReadError::OverlappingData:
      return WithLine(en ? L"HEX data overwrites earlier data: line " : L"HEX verisi önceki veriyle çakışıyor: satır ",
                      result.Line);
    case HexReadError::SegmentCrossing:
      return WithLine(en ? L"HEX record crosses a 64 KiB segment: line " : L"HEX kaydı 64 KiB bölüm sınırını aşıyor: satır ",
                      result.Line);
    case HexReadError::DataAfterEnd:
      return en ? L"Data found after the end record." : L"Bitiş kaydından sonra veri var.";
    case HexReadError::EndRecordMissing:
      return en ? L"File incomplete: HEX end record (:00000001FF) missing."
                : L"Dosya eksik: HEX bitiş kaydı (:00000001FF) yok.";
    case HexReadError::NoData:
      return en ? L"No data in the HEX file." : L"HEX dosyasında veri yok.";
    case HexReadError::DoesNotFit:
      return en ? L"The program does not fit the application area." : L"Program uygulama alanına sığmıyor.";
  }
  return L"";
}

bool ReadIntelHexImage(const std::wstring& path, FlashImage& image, uint32_t& length, std::wstring& error,
                       int32_t language) {
  image.assign(kFlashImageSize, kErasedFlashByte);
  length = 0;
  std::string text;
  const FileLoad load = LoadHexText(path, &text);
  if (load != FileLoad::Ok) {
    const HexReadError e = load == FileLoad::TooLarge ? HexReadError::FileTooLarge : HexReadError::FileNotOpened;
    error = HexReadErrorText({e, 0}, language);
    return false;
  }
  const HexReadResult result = ParseIntelHexImage(text, image, length);
  if (result.Error == HexReadError::None) return true;
  error = HexReadErrorText(result, language);
  return false;
}
