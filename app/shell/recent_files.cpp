// The recent-files list and RecentFiles.xml. Owns RecentFileList, the
// pending backup of a stored file that the list could not take whole, and
// the clock. The file is written whole through the atomic
// writer; a broken stored file is never replaced before a copy of it is
// kept. No Win32 calls beyond the file system: the boxes and the loader are
// the caller's. GUI thread only.
#include "recent_files.h"

#include "atomic_file.h"
#include "config_format.h"
#include "data_paths.h"
#include "ui_texts.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Keeps a short list of files, newest first, and mirrors it in an XML file. LoadRecentFilesXml
// parses the stored file into the list and notes whether it came through intact;
// SaveRecentFilesXml writes the whole list back, after the backup that this note may ask for.
// Adding, clearing and dropping a missing file change the list in memory first and then save. All
// of them share one RecentState, so loading has to come before the first change, or the save
// replaces entries that were never read. Paths are wide text in memory and escaped UTF-8 in the
// file.
constexpr std::string_view kHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<RecentFiles>\r\n";
constexpr std::string_view kTail = "</RecentFiles>\r\n";
constexpr uint32_t kReplacement = 0xFFFD;
constexpr bool kWide16 = sizeof(wchar_t) == 2;  // UTF-16 (Windows) or UTF-32 code units

struct RecentState {
  std::vector<RecentFileEntry> list;          // RecentFileList, newest first, at most 5
  bool (*probe)(const std::wstring&) = nullptr;  // tests: the look at a chosen entry's file
  bool backup_pending = false;  // the stored file holds more than the list: copy it before replacing
  RecentFilesClock clock;       // null members: the system clock
  fs::path path_override;       // tests only
};

// Built on first use and returned by reference, so every function here works on the same state.
RecentState& State() {
  static RecentState state;
  return state;
}

fs::path FilePath() {
  const RecentState& s = State();
  return s.path_override.empty() ? RecentFilesPath() : s.path_override;
}

int64_t SystemNowSeconds() {
  using namespace std::chrono;
  return static_cast<int64_t>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

bool SystemToLocal(int64_t seconds, RecentLocalTime* out) {
  // The upper limit matters where time_t is narrower than 64 bits: the cast below would cut the
  // value and yield a wrong date instead of a failure.
  if (seconds < 0 || static_cast<uint64_t>(seconds) > static_cast<uint64_t>(std::numeric_limits<std::time_t>::max()))
    return false;
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
#ifdef _WIN32
  // Takes its arguments in the opposite order to localtime_r below and reports success as 0.
  if (localtime_s(&parts, &t) != 0) return false;
#else
  if (localtime_r(&t, &parts) == nullptr) return false;
#endif
  // tm counts years from 1900 and months from 0. YearDay stays zero-based, which IsDayBefore
  // depends on.
  out->Year = parts.tm_year + 1900;
  out->YearDay = parts.tm_yday;
  out->Month = parts.tm_mon + 1;
  out->Day = parts.tm_mday;
  out->Hour = parts.tm_hour;
  out->Minute = parts.tm_min;
  return true;
}

int64_t NowSeconds() {
  const RecentFilesClock& c = State().clock;
  // Each clock member falls back on its own, so a test may replace just one of them.
  return c.NowSeconds ? c.NowSeconds() : SystemNowSeconds();
}

bool ToLocal(int64_t seconds, RecentLocalTime* out) {
  const RecentFilesClock& c = State().clock;
  return c.ToLocal ? c.ToLocal(seconds, out) : SystemToLocal(seconds, out);
}

// Upper case of the letters that have a one-to-one simple mapping in the
// blocks named in the header. U+0130 and U+0131 keep their own form: folding
// them with 'i' or 'I' could merge two different Turkish file names.
uint32_t FoldCase(uint32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
  // 0xF7 is the division sign; without the exception it would fold to 0xD7, the multiplication
  // sign.
  if (c >= 0xE0 && c <= 0xFE) return c == 0xF7 ? c : c - 0x20;
  // The capital of this letter lies outside its own block.
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // These have no partner under the even-odd rule below, or, like 0x178, are already the
    // capital.
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x178 || c == 0x17F) return c;
    // In these two ranges the capital is the odd code, so 0x13A folds to 0x139; elsewhere it is
    // the even one, so 0x101 folds to 0x100.
    const bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (odd_upper) return (c & 1u) ? c : c - 1;
    return c & ~1u;
  }
  // Final sigma 0x3C2 and ordinary sigma 0x3C3 both become 0x3A3, so they compare as equal.
  if (c >= 0x3B1 && c <= 0x3C9) return c == 0x3C2 ? 0x3A3 : c - 0x20;
  if (c == 0x3AC) return 0x386;
  // The accented Greek letters sit at other distances from their capitals: 0x3AD goes to 0x388
  // here, and 0x3CD to 0x38E below.
  if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  // The second Cyrillic row has its capitals 0x50 lower, not 0x20: 0x451 goes to 0x401.
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

bool IsHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The code point at text[*i], stepping *i past it; U+FFFD (and *broken) for
// a unit that is no character on its own.
uint32_t NextCodePoint(const std::wstring& text, size_t* i, bool* broken) {
  const uint32_t c = static_cast<uint32_t>(text[*i]);
  ++*i;
  if (kWide16) {
    // The size check comes first, so a high surrogate at the very end of the text is not paired
    // with a unit past it.
    if (IsHighSurrogate(c) && *i < text.size() && IsLowSurrogate(static_cast<uint32_t>(text[*i]))) {
      const uint32_t low = static_cast<uint32_t>(text[*i]);
      ++*i;
      // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    }
    if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      *broken = true;
      return kReplacement;
    }
    return c;
  }
  // With 32-bit units a surrogate is never half of a pair, so every one of them counts as broken.
  if (IsHighSurrogate(c) || IsLowSurrogate(c) || c > 0x10FFFF) {
    *broken = true;
    return kReplacement;
  }
  return c;
}

// Expects a value as NextCodePoint returns it, at most 0x10FFFF and no surrogate; nothing is
// checked here. 0x131 becomes C4 B1.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The inverse of the pairing in NextCodePoint: 0x1F600 minus 0x10000 is 0xF600, which splits into
// D83D and DE00.
void AppendWide(std::wstring& out, uint32_t c) {
  if (kWide16 && c >= 0x10000) {
    c -= 0x10000;
    out += static_cast<wchar_t>(0xD800 + (c >> 10));
    out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
  } else {
    out += static_cast<wchar_t>(c);
  }
}

bool IsRegularFile(const std::wstring& path) {
  std::error_code ec;
  // A file system error gives a status that is not a regular file, so a path that cannot be looked
  // at counts as missing, as does a folder.
  return fs::is_regular_file(fs::status(RecentPathToFsPath(path), ec));
}

// Keeps the stored file as "<name>.bak"; true when it is kept or there is none.
bool BackUpStoredFile(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  // Only a definite "not found" skips the copy; any other doubt goes on to copy_file, whose
  // failure then holds back the save.
  if (st.type() == fs::file_type::not_found) return true;
  // The status call may have left an error here, and the result must speak for the copy alone.
  ec.clear();
  fs::copy_file(path, AtomicBackupPath(path), fs::copy_options::overwrite_existing, ec);
  return !ec;
}

// Pads with zeros but never cuts: 7 at width 2 gives 07, while 123 stays whole. A negative value
// prints as 0.
void AppendDigits(std::wstring& out, int value, int width) {
  std::wstring digits;
  unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
  do {
    digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + v % 10));
    v /= 10;
  } while (v != 0);
  if (static_cast<int>(digits.size()) < width) out.append(static_cast<size_t>(width) - digits.size(), L'0');
  out += digits;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The calendar day before now's day. Counting back 86,400 s from now would
// miss it in the first hour after a change to summer time.
bool IsDayBefore(const RecentLocalTime& entry, const RecentLocalTime& now) {
  if (entry.Year == now.Year) return entry.YearDay + 1 == now.YearDay;
  // Over New Year the entry must fall on the last day of its year, zero-based 364 or, in a leap
  // year, 365: day 365 of 2024 comes before day 0 of 2025.
  if (entry.Year + 1 == now.Year && now.YearDay == 0) return entry.YearDay == (IsLeapYear(entry.Year) ? 365 : 364);
  return false;
}

std::wstring ClockText(const wchar_t* word, const RecentLocalTime& t) {
  std::wstring out = word;
  out += L' ';
  AppendDigits(out, t.Hour, 2);
  out += L':';
  AppendDigits(out, t.Minute, 2);
  return out;
}

// Gives 0 for a missing, unreadable or too large time. The entry is still kept, and
// FormatRecentFileTime shows no text for it.
int64_t ReadTime(std::string_view line) {
  std::string text;
  if (!ReadXmlStringAttribute(line, "T", &text)) return 0;
  const std::optional<uint64_t> v = ReadConfigUint64(text);
  if (!v || *v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return 0;
  return static_cast<int64_t>(*v);
}

bool InList(const std::vector<RecentFileEntry>& list, const std::wstring& path) {
  for (const RecentFileEntry& e : list)
    if (RecentPathsEqual(e.Path, path)) return true;
  return false;
}

}  // namespace

// --- Text pieces ---

std::string XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Going byte by byte is fine for UTF-8, because bytes of multi-byte characters are all 0x80 or
  // above and cannot match these four.
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c; break;
    }
  }
  return out;
}

std::string XmlUnescape(std::string_view text) {
  struct Entity {
    std::string_view name;
    char value;
  };
  static constexpr Entity kEntities[] = {{"&quot;", '"'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}};
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  // One pass that never looks at its own output again, so "&amp;lt;" becomes "&lt;" and not "<".
  while (i < text.size()) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const Entity& e : kEntities) {
        if (text.substr(i, e.name.size()) == e.name) {
          out += e.value;
          i += e.name.size();
          replaced = true;
          break;
        }
      }
    }
    // A bare '&' or an entity not in the table is kept as it stands.
    if (!replaced) out += text[i++];
  }
  return out;
}

// The value is copied as FindXmlAttribute finds it; unescaping is left to the caller. On false,
// value is untouched.
bool ReadXmlStringAttribute(std::string_view line, std::string_view name, std::string* value) {
  const std::optional<std::string_view> found = FindXmlAttribute(line, name);
  if (!found) return false;
  value->assign(*found);
  return true;
}

std::string RecentWideToUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  bool broken = false;
  // The broken flag is dropped here: a lone surrogate is written as U+FFFD. RecentPathStorable
  // keeps such paths out of the list beforehand.
  for (size_t i = 0; i < text.size();) AppendUtf8(out, NextCodePoint(text, &i, &broken));
  return out;
}

std::wstring RecentUtf8ToWide(std::string_view text, bool* repaired) {
  std::wstring out;
  out.reserve(text.size());
  bool any_broken = false;
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t b0 = static_cast<uint8_t>(text[i]);
    if (b0 < 0x80) {
      out += static_cast<wchar_t>(b0);
      ++i;
      continue;
    }
    // The lead byte gives the length and the range of the second byte that
    // excludes overlong forms, surrogates and values above U+10FFFF.
    int length = 0;
    uint32_t c = 0;
    // Limits for the next continuation byte. The lead byte may narrow them for the second byte;
    // later bytes get the full range back.
    uint8_t low = 0x80, high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
      c = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      c = b0 & 0x0Fu;
      if (b0 == 0xE0) low = 0xA0;
      if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      c = b0 & 0x07u;
      if (b0 == 0xF0) low = 0x90;
      if (b0 == 0xF4) high = 0x8F;
    }
    size_t j = i + 1;
    // Length is still 0 for lead bytes 80 to C1 and F5 to FF, so such a byte is replaced on its
    // own.
    bool ok = length > 0;
    for (int k = 1; ok && k < length; ++k) {
      const uint8_t b = j < text.size() ? static_cast<uint8_t>(text[j]) : 0;
      if (j >= text.size() || b < low || b > high) {
        ok = false;
        break;
      }
      // Each continuation byte adds 6 bits: C4 B1 starts with 4 and gives (4 << 6) | 0x31 = 0x131.
      c = (c << 6) | (b & 0x3Fu);
      ++j;
      low = 0x80;
      high = 0xBF;
    }
    if (ok) {
      AppendWide(out, c);
    } else {
      // One replacement for the lead byte and the continuation bytes that fitted.
      out += static_cast<wchar_t>(kReplacement);
      any_broken = true;
    }
    // j rests on the byte that did not fit, which is then read as a new lead byte: E2 82 41 gives
    // one U+FFFD and then 'A'.
    i = j;
  }
  if (repaired) *repaired = any_broken;
  return out;
}

fs::path RecentPathToFsPath(const std::wstring& path) {
#ifdef _WIN32
  return fs::path(path);
#else
  // On other systems paths are byte strings, so the wide text goes in as UTF-8.
  return fs::path(RecentWideToUtf8(path));
#endif
}

bool RecentPathsEqual(const std::wstring& a, const std::wstring& b) {
  // Folding maps unit to unit and never changes the length, so unequal lengths settle it at once.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(static_cast<uint32_t>(a[i])) != FoldCase(static_cast<uint32_t>(b[i]))) return false;
  return true;
}

bool RecentPathStorable(const std::wstring& path) {
  // The length counts wchar_t units, so a character outside the 16-bit range takes two of them on
  // Windows.
  if (path.empty() || path.size() > kRecentPathMaxChars) return false;
  bool broken = false;
  for (size_t i = 0; i < path.size();) {
    // A control character would break the line of the file (or cut the path at a NUL).
    if (NextCodePoint(path, &i, &broken) < 0x20) return false;
  }
  // Broken text is refused because it would return from the file as U+FFFD and name a different
  // file.
  return !broken;
}

// Each entry must stay on a line of its own, since ParseRecentFilesText reads line by line.
// Control characters in a path would break that, which is why RecentPathStorable refuses them.
std::string FormatRecentFilesText(const std::vector<RecentFileEntry>& list) {
  std::string out(kHead);
  for (const RecentFileEntry& e : list) {
    out += "    <File T=\"";
    out += std::to_string(e.Time);
    out += "\" P=\"";
    out += XmlEscape(RecentWideToUtf8(e.Path));
    out += "\" />\r\n";
  }
  out += kTail;
  return out;
}

RecentLoadReport ParseRecentFilesText(std::string_view text, std::vector<RecentFileEntry>* list) {
  RecentLoadReport report;
  report.Status = RecentFileStatus::Read;
  list->clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline still counts; start then moves past the end and the loop
    // stops.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // The XML head, the root tags and blank lines are passed over here without counting as
    // dropped.
    if (line.size() <= 5 || line.find("<File ") == std::string_view::npos) continue;

    std::string escaped;
    if (!ReadXmlStringAttribute(line, "P", &escaped) || escaped.empty()) {
      ++report.Dropped;
      continue;
    }
    bool repaired = false;
    RecentFileEntry entry;
    entry.Path = RecentUtf8ToWide(XmlUnescape(escaped), &repaired);
    entry.Time = ReadTime(line);
    // Of two equal paths the first is kept, which in a newest-first file is the newer one. Entries
    // beyond the limit count as dropped, so the report shows the list is not the whole file.
    if (list->size() >= kRecentFileCount || !RecentPathStorable(entry.Path) || InList(*list, entry.Path)) {
      ++report.Dropped;
      continue;
    }
    // Counted only for entries that are taken; U+FFFD is an ordinary character, so a repaired path
    // can pass the check above.
    if (repaired) ++report.Repaired;
    list->push_back(std::move(entry));
  }
  report.Taken = static_cast<int>(list->size());
  return report;
}

// --- The list ---

const std::vector<RecentFileEntry>& RecentFileList() { return State().list; }

RecentLoadReport LoadRecentFilesXml() {
  RecentState& s = State();
  // Emptied before reading, so a failed load leaves an empty list and not the old one.
  s.list.clear();
  s.backup_pending = false;
  RecentLoadReport report;
  const fs::path path = FilePath();
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (st.type() == fs::file_type::not_found) {
    report.Status = RecentFileStatus::Missing;
  } else {
    std::string text;
    if (ReadWholeFile(path, &text, kRecentFilesMaxBytes)) {
      report = ParseRecentFilesText(text, &s.list);
    } else {
      // The read does not say why it failed, so the size is asked for separately to tell a file
      // that is too big from one that cannot be read.
      std::error_code size_ec;
      const uintmax_t size = fs::file_size(path, size_ec);
      report.Status = (!size_ec && size > kRecentFilesMaxBytes) ? RecentFileStatus::Oversized
                                                                : RecentFileStatus::Unreadable;
    }
  }
  // Makes the next save copy the stored file before replacing it.
  s.backup_pending = !report.Intact();
  return report;
}

RecentFilesResult SaveRecentFilesXml() {
  RecentState& s = State();
  const fs::path path = FilePath();
  // If the copy fails, nothing is written and the flag stays set, so the next save tries again;
  // the list in memory keeps its change.
  if (s.backup_pending) {
    // Replacing a file that could not be read whole without a copy of it would lose what it held.
    if (!BackUpStoredFile(path)) return RecentFilesResult::WriteFailed;
    // Cleared once the copy exists; otherwise a later save would overwrite that copy with the
    // shortened list.
    s.backup_pending = false;
  }
  return WriteFileAtomically(path, FormatRecentFilesText(s.list), false) == AtomicWriteResult::Ok
             ? RecentFilesResult::Ok
             : RecentFilesResult::WriteFailed;
}

// Refused leaves the list as it was. WriteFailed means the entry is in the list but not in the
// file.
RecentFilesResult AddRecentFile(const std::wstring& path) {
  if (!RecentPathStorable(path)) return RecentFilesResult::Refused;
  RecentState& s = State();
  const auto same = std::find_if(s.list.begin(), s.list.end(),
                                 [&](const RecentFileEntry& e) { return RecentPathsEqual(e.Path, path); });
  // Removing the old entry first moves a reopened file to the front without a duplicate, with its
  // new spelling and time.
  if (same != s.list.end()) s.list.erase(same);
  s.list.insert(s.list.begin(), RecentFileEntry{path, NowSeconds()});
  // The list is newest first, so cutting the end drops the oldest.
  if (s.list.size() > kRecentFileCount) s.list.resize(kRecentFileCount);
  return SaveRecentFilesXml();
}

RecentFilesResult ClearRecentFileList() {
  State().list.clear();
  // Still goes through the backup check, so clearing after an incomplete load keeps a copy of the
  // stored file.
  return SaveRecentFilesXml();
}

RecentOpenDecision OpenRecentFile(int index, bool card_connected) {
  RecentState& s = State();
  RecentOpenDecision d;
  // An index outside the list returns the default decision and changes nothing.
  if (index < 0 || static_cast<size_t>(index) >= s.list.size()) return d;
  // A copy, because the erase below destroys the entry while the caller still needs its path for
  // the message.
  d.Path = s.list[static_cast<size_t>(index)].Path;
  // Checked before the card, so a missing file leaves the list even when no card is connected.
  if (!(s.probe ? s.probe(d.Path) : IsRegularFile(d.Path))) {
    s.list.erase(s.list.begin() + index);
    // The entry is gone from memory whether or not this save works; Saved tells the caller which.
    d.Saved = SaveRecentFilesXml();
    d.Action = RecentOpenAction::RemovedMissing;
    return d;
  }
  d.Action = card_connected ? RecentOpenAction::Load : RecentOpenAction::CardNotConnected;
  return d;
}

// --- Texts ---

std::wstring FormatRecentFileTime(int64_t time) {
  if (time <= 0) return {};
  RecentLocalTime entry, now;
  if (!ToLocal(time, &entry) || !ToLocal(NowSeconds(), &now)) return {};
  // Compares local calendar days, not elapsed time: at 00:10 a file opened at 23:50 already reads
  // as yesterday. A time from a later day gets the plain date.
  if (entry.Year == now.Year && entry.YearDay == now.YearDay) return ClockText(UiPick(L"bugün", L"today"), entry);
  if (IsDayBefore(entry, now)) return ClockText(UiPick(L"dün", L"yesterday"), entry);
  std::wstring out;
  AppendDigits(out, entry.Day, 2);
  out += L'.';
  AppendDigits(out, entry.Month, 2);
  out += L'.';
  AppendDigits(out, entry.Year, 4);
  return out;
}

const wchar_t* RecentFilesCaption() { return UiPick(L"Son dosyalar", L"Recent files"); }

std::wstring RecentFileMissingText(const std::wstring& path) {
  std::wstring text = UiPick(L"Dosya bulunamadı (taşınmış ya da silinmiş), listeden çıkarıldı:\n\n",
                             L"File not found (moved or deleted), removed from the list:\n\n");
  text += path;
  return text;
}

const wchar_t* RecentFileNotConnectedText() {
  return UiPick(L"Kart bağlı değil: dosya yüklenemez.", L"Card is not connected: the file cannot be loaded.");
}

// --- Clock and tests ---

void SetRecentFilesClock(const RecentFilesClock& clock) { State().clock = clock; }

void SetRecentFilesPathForTest(const fs::path& path) { State().path_override = path; }

void SetRecentFileProbeForTest(bool (*is_regular_file)(const std::wstring& path)) { State().probe = is_regular_file; }

// Leaves path_override alone, so a test that redirected the file keeps its path across resets.
void ResetRecentFilesForTest() {
  RecentState& s = State();
  s.list.clear();
  s.backup_pending = false;
  s.clock = {};
  s.probe = nullptr;
}
