/*
 * Tests the list of recently loaded files: its text pieces, its file on disk, opening an entry and
 * the texts shown to the user. Adding puts an entry on top, drops a duplicate or a sixth entry,
 * and saves at once; loading reads the same file back as far as it is sound. List, clock, probe
 * and path are shared by the process, so the fixture gives each test its own folder and a fresh
 * state. Resetting and loading again within a test stands for a restart of the program. Times come
 * from a fake clock with its own calendar arithmetic, which keeps the results independent of the
 * machine's time zone.
 */
#include "recent_files.h"

#include "atomic_file.h"
#include "ui_texts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <ctime>
#include <fstream>
#include <limits>
#include <random>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February are counted to the year before. The leap day then falls at the end of the
  // shifted year and does not move any other month.
  y -= m <= 2;
  // Division in C++ rounds towards zero, so negative years are moved down first to get the floor.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day within a year that starts on 1 March. The factor 153 / 5 reproduces the run of 31 and 30
  // day months: March gives 0, April 31, May 61.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and 719468 days lie between 1 March of year 0 and 1 January 1970.
  // For 1 March 2024 the era is 5 and doe is 8766, so the result is 730485 + 8766 - 719468 =
  // 19783.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

int64_t Utc(int y, int mo, int d, int h, int mi) {
  return DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60;
}

// Local time as UTC plus an offset, computed without the C library so the
// tests do not depend on the machine's time zone.
RecentLocalTime Civil(int64_t seconds) {
  // Rounds down for times before 1970 too: second -1 belongs to day -1 and leaves 86399 seconds,
  // where plain division would give day 0 and a negative rest.
  const int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  const int64_t secs = seconds - days * 86400;
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365; without this the last days of a long era would
  // be counted to a later year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  RecentLocalTime t;
  t.Day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.Month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Undoes the shift of January and February made by the March-based year.
  t.Year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (t.Month <= 2));
  // Counted from 0, so 1 January is day 0 and 31 December is 364, or 365 in a leap year.
  t.YearDay = static_cast<int>(days - DaysFromCivil(t.Year, 1, 1));
  t.Hour = static_cast<int>(secs / 3600);
  t.Minute = static_cast<int>(secs % 3600 / 60);
  return t;
}

// The fake clock reads these four variables at each call, so a test can move time between two adds
// without setting the clock again. SetUp puts them back to their defaults.
int64_t g_now = 0;
int64_t g_summer_from = std::numeric_limits<int64_t>::max();  // offset +3 h from here, else +2 h
bool g_fixed_offset = true;                                    // plain UTC
int64_t g_no_local_time = -1;                                  // this moment has no local time

int64_t FakeNow() { return g_now; }

// Turns UTC seconds into local fields. Returning false is how a clock reports that a moment has no
// local form.
bool FakeLocal(int64_t seconds, RecentLocalTime* out) {
  if (seconds == g_no_local_time) return false;
  // The change is compared in UTC, before the offset is added, so each moment has exactly one
  // local time.
  const int64_t offset = g_fixed_offset ? 0 : (seconds >= g_summer_from ? 3 : 2) * 3600;
  *out = Civil(seconds + offset);
  return true;
}

// Gives a path in the wide form the list holds. On Windows that is the native form, elsewhere the
// path bytes are decoded as UTF-8.
std::wstring Wide(const fs::path& p) {
#ifdef _WIN32
  return p.wstring();
#else
  return RecentUtf8ToWide(p.string());
#endif
}

// Gives each test an empty folder of its own and a list file in it that does not exist yet. The
// tests start at 10:00 on 15 March 2024, in English.
class RecentFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter separates tests within one process and the random number separates processes, so
    // tests can run side by side.
    static std::atomic<int> serial{0};
    dir_ = fs::temp_directory_path() /
           ("orvik_recent_" + std::to_string(std::random_device{}()) + "_" + std::to_string(serial++) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = dir_ / "RecentFiles.xml";
    SetRecentFilesPathForTest(path_);
    // Reset comes before the clock is set. Tests that reset in the middle and then add an entry
    // set the clock again in the same order.
    ResetRecentFilesForTest();
    g_now = Utc(2024, 3, 15, 10, 0);
    g_fixed_offset = true;
    g_summer_from = std::numeric_limits<int64_t>::max();
    g_no_local_time = -1;
    SetRecentFilesClock({FakeNow, FakeLocal});
    ApplyUiLanguage(1);
  }
  void TearDown() override {
    ApplyUiLanguage(0);
    ResetRecentFilesForTest();
    SetRecentFilesPathForTest({});
    std::error_code ec;
    // With an error code a folder that cannot be removed does not throw out of the clean-up.
    fs::remove_all(dir_, ec);
  }

  std::string FileText(const fs::path& p) const {
    std::string text;
    ReadWholeFile(p, &text);
    return text;
  }
  std::string FileText() const { return FileText(path_); }
  void WriteText(const std::string& text) const {
    // Binary mode keeps CR LF as it stands; text mode on Windows would write CR CR LF.
    std::ofstream out(path_, std::ios::binary);
    out << text;
  }
  // An existing file in the test folder; its path as the list holds it.
  std::wstring MakeFile(const fs::path& relative) const {
    const fs::path p = dir_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << "G0 X0\n";
    return Wide(p);
  }
  std::vector<std::wstring> Paths() const {
    std::vector<std::wstring> out;
    for (const RecentFileEntry& e : RecentFileList()) out.push_back(e.Path);
    return out;
  }

  fs::path dir_, path_;
};

}  // namespace

// --- Text pieces ---

TEST(RecentFilesText, EscapeAndUnescapeAreExactInverses) {
  struct Case {
    std::string text, escaped;
  };
  // The ampersand is escaped as well, so a path that happens to contain "&amp;" comes back as
  // typed. The apostrophe may stay, because attribute values stand in double quotes.
  const Case cases[] = {
      {"", ""},
      {"C:\\CNC\\plain.nc", "C:\\CNC\\plain.nc"},
      {"a&b", "a&amp;b"},
      {"\"q\"", "&quot;q&quot;"},
      {"<x>", "&lt;x&gt;"},
      {"it's", "it's"},
      {"&amp;", "&amp;amp;"},
      {"&lt;", "&amp;lt;"},
      {"&&\"\"<<>>", "&amp;&amp;&quot;&quot;&lt;&lt;&gt;&gt;"},
      {"\xC4\xB0\xC5\x9F", "\xC4\xB0\xC5\x9F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(XmlEscape(c.text), c.escaped);
    EXPECT_EQ(XmlUnescape(c.escaped), c.text);
  }
}

TEST(RecentFilesText, UnescapeReplacesEachKnownReferenceOnce) {
  struct Case {
    std::string text, plain;
  };
  // One pass over the text, without reading the result again: "&amp;lt;" becomes "&lt;" and not
  // "<". References that are unknown or lack the semicolon are left as they are.
  const Case cases[] = {
      {"&amp;lt;", "&lt;"},   {"&amp;amp;", "&amp;"}, {"&lt;&gt;", "<>"},  {"&quot", "&quot"},
      {"&apos;", "&apos;"},   {"&#38;", "&#38;"},     {"&", "&"},         {"a&&amp;", "a&&"},
      {"&am", "&am"},         {"x&gt", "x&gt"},       {"&&quot;", "&\""},
  };
  for (const Case& c : cases) EXPECT_EQ(XmlUnescape(c.text), c.plain) << c.text;
}

TEST(RecentFilesText, AttributeNeedsBlankNameEqualsAndQuote) {
  struct Case {
    std::string line, name;
    bool found;
    std::string value;
  };
  const std::string good = "    <File T=\"5\" P=\"C:\\a.nc\" />";
  // A name counts only after a blank and directly before an equals sign and a quote, so P is not
  // found in XP. The value is returned still escaped, as the "a&amp;b" case shows, and the first
  // of two equal names wins.
  const Case cases[] = {
      {good, "P", true, "C:\\a.nc"},
      {good, "T", true, "5"},
      {"P=\"x\" />", "P", false, ""},
      {"<File XP=\"x\" />", "P", false, ""},
      {"<File P = \"x\" />", "P", false, ""},
      {"<File P=x />", "P", false, ""},
      {"<File P=\"unterminated", "P", false, ""},
      {"<File P=\"\" />", "P", true, ""},
      {"<File P=\"a&amp;b\" />", "P", true, "a&amp;b"},
      {"<File P=\"first\" P=\"second\" />", "P", true, "first"},
      {"<File T=\"1\"P=\"x\" />", "P", false, ""},
      {"<File p=\"x\" />", "P", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + " / " + c.name);
    std::string value = "unchanged";
    EXPECT_EQ(ReadXmlStringAttribute(c.line, c.name, &value), c.found);
    // The output is compared on success only; after a failure the test demands nothing of it.
    if (c.found) {
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST(RecentFilesText, Utf8DecodingReplacesEachBrokenSequence) {
  struct Case {
    std::string bytes;
    std::wstring wide;
    bool repaired;
  };
  const std::wstring r(1, static_cast<wchar_t>(0xFFFD));
  // Bytes that could still have become a character share one replacement, bytes that never could
  // get one each. So the cut E2 82 gives one mark, but ED A0 80 gives three. An intact character
  // after a broken sequence must survive. The literals are split before letters such as "a", which
  // a hex escape would otherwise swallow.
  const Case cases[] = {
      {"", L"", false},
      {"abc", L"abc", false},
      {"\xC4\xB0\xC5\x9F", L"\u0130\u015F", false},
      {"par\xC3\xA7" "a", L"par\u00E7a", false},
      {"\xE2\x82\xAC", L"\u20AC", false},
      {"\xF0\x9F\x98\x80", L"\U0001F600", false},
      {"\xFF", r, true},
      {"a\xC0\xAF" "b", L"a" + r + r + L"b", true},      // overlong '/'
      {"\xED\xA0\x80", r + r + r, true},                   // an encoded surrogate
      {"\xE2\x82", r, true},                               // cut at the end
      {"\xE2\x82" "A", r + L"A", true},                    // cut before a character
      {"\xF4\x90\x80\x80", r + r + r + r, true},           // above U+10FFFF
      {"\x80", r, true},                                   // a lone continuation byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    // Starts as the opposite of the expected result, so the check fails if the function leaves the
    // flag unwritten.
    bool repaired = !c.repaired;
    EXPECT_EQ(RecentUtf8ToWide(c.bytes, &repaired), c.wide);
    EXPECT_EQ(repaired, c.repaired);
    // Encoding back is compared for intact input only, since the original bytes of a repaired text
    // are gone.
    if (!c.repaired) {
      EXPECT_EQ(RecentWideToUtf8(c.wide), c.bytes);
    }
  }
}

TEST(RecentFilesText, BrokenUtf16BecomesReplacementOnEncoding) {
  // D800 is the first half of a surrogate pair, and the "b" after it cannot complete the pair. It
  // is built by a cast because a literal cannot name a surrogate.
  const std::wstring lone = L"a" + std::wstring(1, static_cast<wchar_t>(0xD800)) + L"b";
  EXPECT_EQ(RecentWideToUtf8(lone), "a\xEF\xBF\xBD" "b");
  EXPECT_FALSE(RecentPathStorable(lone));
}

TEST(RecentFilesText, SameFileIgnoresLetterCaseButNotTheTurkishI) {
  struct Case {
    std::wstring a, b;
    bool equal;
  };
  // Upper and lower case do not lie at one fixed distance: Ş is even and ş odd, while Ĺ is odd and
  // ĺ even, and ÿ is far from Ÿ. × and ÷ are 32 apart like the letters around them, yet are no
  // pair. Comparison goes character by character, so ß does not equal the two letters SS.
  const Case cases[] = {
      {L"C:\\CNC\\Part.NC", L"c:\\cnc\\part.nc", true},
      {L"C:\\İŞ\\PARÇA.NC", L"c:\\İş\\parça.nc", true},
      {L"ğüşöç", L"ĞÜŞÖÇ", true},
      {L"i", L"İ", false},
      {L"ı", L"I", false},
      {L"ı", L"i", false},
      {L"İ", L"ı", false},
      {L"a", L"ab", false},
      {L"файл", L"ФАЙЛ", true},
      {L"αρχείο", L"ΑΡΧΕΊΟ", true},
      {L"ς", L"Σ", true},
      {L"ÿ", L"Ÿ", true},
      {L"ž", L"Ž", true},
      {L"ĺ", L"Ĺ", true},
      {L"ß", L"SS", false},
      {L"×", L"÷", false},
      {L"a.nc", L"b.nc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(RecentWideToUtf8(c.a) + " / " + RecentWideToUtf8(c.b));
    EXPECT_EQ(RecentPathsEqual(c.a, c.b), c.equal);
    // Swapped arguments must give the same answer, or the result would depend on which path was
    // stored first.
    EXPECT_EQ(RecentPathsEqual(c.b, c.a), c.equal);
  }
}

TEST(RecentFilesText, StorablePaths) {
  struct Case {
    const char* name;
    std::wstring path;
    bool storable;
  };
  // Each entry takes one line of the file, so a path with a line break could not be read back. The
  // length limit itself is still allowed. The NUL case passes its length of 9, without which the
  // string would end after "C:\a" and be storable.
  const Case cases[] = {
      {"plain", L"C:\\a.nc", true},
      {"turkish", L"C:\\İş\\parça.nc", true},
      {"brackets and quotes", L"C:\\<a> & \"b\".nc", true},
      {"longest", std::wstring(kRecentPathMaxChars, L'a'), true},
      {"one too long", std::wstring(kRecentPathMaxChars + 1, L'a'), false},
      {"empty", L"", false},
      {"line feed", L"C:\\a\nb.nc", false},
      {"carriage return", L"C:\\a\rb.nc", false},
      {"tab", L"C:\\a\tb.nc", false},
      {"nul inside", std::wstring(L"C:\\a\0b.nc", 9), false},
      {"astral", L"C:\\\U0001F600.nc", true},
  };
  for (const Case& c : cases) EXPECT_EQ(RecentPathStorable(c.path), c.storable) << c.name;
}

// --- The file ---

TEST_F(RecentFiles, SavedFileHasTheFixedLayout) {
  g_now = 1700000000;
  ASSERT_EQ(AddRecentFile(L"C:\\CNC\\a.nc"), RecentFilesResult::Ok);
  g_now = 1700000100;
  ASSERT_EQ(AddRecentFile(L"C:\\İş\\parça & <1>.nc"), RecentFilesResult::Ok);
  // The newest entry comes first. Ampersand and angle brackets are escaped, while Turkish letters
  // are written as UTF-8.
  EXPECT_EQ(FileText(),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
            "<RecentFiles>\r\n"
            "    <File T=\"1700000100\" P=\"C:\\\xC4\xB0\xC5\x9F\\par\xC3\xA7" "a &amp; &lt;1&gt;.nc\" />\r\n"
            "    <File T=\"1700000000\" P=\"C:\\CNC\\a.nc\" />\r\n"
            "</RecentFiles>\r\n");
  // The temporary file used for saving must be gone once the save is done.
  EXPECT_FALSE(fs::exists(AtomicTempPath(path_)));

  // Clearing saves too and leaves a file with an empty root, so the old entries do not come back
  // at the next start.
  ASSERT_EQ(ClearRecentFileList(), RecentFilesResult::Ok);
  EXPECT_TRUE(RecentFileList().empty());
  EXPECT_EQ(FileText(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<RecentFiles>\r\n</RecentFiles>\r\n");
}

TEST_F(RecentFiles, PathsRoundTripThroughTheFileUnchanged) {
  const std::wstring paths[] = {
      L"C:\\CNC\\a&b <c> \"d\".nc",
      L"C:\\x\\&amp; file.nc",
      L"C:\\x\\&lt;&quot;.nc",
      L"C:\\İş\\parça.nc",
      L"D:\\it's.nc",
      L"C:\\\U0001F600\\smile.nc",
      L"\\\\server\\share\\ĞÜŞÖÇ.nc",
  };
  for (const std::wstring& path : paths) {
    SCOPED_TRACE(RecentWideToUtf8(path));
    // Empties the list in memory and leaves the file of the previous round in place. The add below
    // then writes a file with just its own entry, as nothing was loaded before it.
    ResetRecentFilesForTest();
    SetRecentFilesClock({FakeNow, FakeLocal});
    ASSERT_EQ(AddRecentFile(path), RecentFilesResult::Ok);
    // Drops the list again, so what is compared below can come from the file alone.
    ResetRecentFilesForTest();
    const RecentLoadReport report = LoadRecentFilesXml();
    EXPECT_TRUE(report.Intact());
    ASSERT_EQ(RecentFileList().size(), 1u);
    EXPECT_EQ(RecentFileList()[0].Path, path);
    EXPECT_EQ(RecentFileList()[0].Time, g_now);
  }
}

TEST_F(RecentFiles, LongestPathsStillFitTheReadLimit) {
  // Quotes grow most when escaped; five longest paths of them must read back whole.
  std::vector<RecentFileEntry> list;
  // Each quote takes six bytes as "&quot;", so a path grows to nearly six times its length. The
  // differing last digit keeps the five from being dropped as duplicates.
  for (int i = 0; i < 5; ++i)
    list.push_back({std::wstring(kRecentPathMaxChars - 1, L'"') + static_cast<wchar_t>(L'1' + i), 1});
  const std::string text = FormatRecentFilesText(list);
  EXPECT_LE(text.size(), kRecentFilesMaxBytes);
  WriteText(text);
  const RecentLoadReport report = LoadRecentFilesXml();
  EXPECT_TRUE(report.Intact());
  ASSERT_EQ(RecentFileList().size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(RecentFileList()[static_cast<size_t>(i)].Path, list[static_cast<size_t>(i)].Path);
}

// --- Adding ---

TEST_F(RecentFiles, SameFileInOtherCaseMovesToTopWithNewSpellingAndTime) {
  g_now = 100;
  AddRecentFile(L"C:\\İş\\parça.nc");
  g_now = 200;
  AddRecentFile(L"C:\\CNC\\b.nc");
  g_now = 300;
  // Equal to the first entry but for letter case, so it replaces that one instead of becoming a
  // third. The new spelling and the time 300 are kept.
  ASSERT_EQ(AddRecentFile(L"c:\\İŞ\\PARÇA.NC"), RecentFilesResult::Ok);
  ASSERT_EQ(RecentFileList().size(), 2u);
  EXPECT_EQ(RecentFileList()[0].Path, L"c:\\İŞ\\PARÇA.NC");
  EXPECT_EQ(RecentFileList()[0].Time, 300);
  EXPECT_EQ(RecentFileList()[1].Path, L"C:\\CNC\\b.nc");

  // The dotted capital I is another letter than i: another file, another entry.
  AddRecentFile(L"c:\\iŞ\\PARÇA.NC");
  EXPECT_EQ(RecentFileList().size(), 3u);
}

TEST_F(RecentFiles, SixthLoadDropsTheOldestAndTheFileFollows) {
  for (int i = 1; i <= 6; ++i) {
    g_now = 1000 + i;
    ASSERT_EQ(AddRecentFile(L"C:\\CNC\\" + std::to_wstring(i) + L".nc"), RecentFilesResult::Ok);
  }
  const std::vector<std::wstring> expected = {L"C:\\CNC\\6.nc", L"C:\\CNC\\5.nc", L"C:\\CNC\\4.nc",
                                              L"C:\\CNC\\3.nc", L"C:\\CNC\\2.nc"};
  EXPECT_EQ(Paths(), expected);
  // From here on the list has to come from the file, which shows that the sixth add was saved with
  // the drop.
  ResetRecentFilesForTest();
  LoadRecentFilesXml();
  EXPECT_EQ(Paths(), expected);
  // The times were 1001 to 1006. Entry 1 is gone, so the last one left carries 1002.
  EXPECT_EQ(RecentFileList()[4].Time, 1002);
}

TEST_F(RecentFiles, UnstorablePathIsRefusedAndChangesNothing) {
  ASSERT_EQ(AddRecentFile(L"C:\\CNC\\keep.nc"), RecentFilesResult::Ok);
  const std::string stored = FileText();
  // One path for each kind of refusal: empty, line break, NUL, too long, and half a surrogate
  // pair. A refused add must touch neither the list nor the file, which is compared after each
  // one.
  const std::wstring refused[] = {
      L"",
      L"C:\\a\nb.nc",
      std::wstring(L"C:\\a\0b.nc", 9),
      std::wstring(kRecentPathMaxChars + 1, L'a'),
      L"C:\\" + std::wstring(1, static_cast<wchar_t>(0xDC00)) + L".nc",
  };
  for (const std::wstring& path : refused) {
    EXPECT_EQ(AddRecentFile(path), RecentFilesResult::Refused) << RecentWideToUtf8(path).substr(0, 20);
    EXPECT_EQ(Paths(), std::vector<std::wstring>{L"C:\\CNC\\keep.nc"});
    EXPECT_EQ(FileText(), stored);
  }
}

TEST_F(RecentFiles, FileThatCannotBeWrittenKeepsTheListInMemory) {
  // The parent folder does not exist, so writing fails, and the save must not create the folder
  // either. The entry stays usable for the running program.
  SetRecentFilesPathForTest(dir_ / "no such folder" / "RecentFiles.xml");
  EXPECT_EQ(AddRecentFile(L"C:\\CNC\\a.nc"), RecentFilesResult::WriteFailed);
  EXPECT_EQ(Paths(), std::vector<std::wstring>{L"C:\\CNC\\a.nc"});
  EXPECT_FALSE(fs::exists(dir_ / "no such folder"));
}

// --- Reading ---

TEST_F(RecentFiles, StoredListsReadAsFarAsTheyAreSound) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::wstring> paths;
    std::vector<int64_t> times;
    int dropped;
    int repaired;
  };
  const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<RecentFiles>\r\n";
  const std::string tail = "</RecentFiles>\r\n";
  // Wraps attributes into a line as the writer lays it out, so a case spells out just the part it
  // is about.
  auto line = [](const std::string& attrs) { return "    <File " + attrs + " />\r\n"; };
  std::string seven;
  for (int i = 1; i <= 7; ++i) seven += line("T=\"" + std::to_string(i) + "\" P=\"C:\\" + std::to_string(i) + ".nc\"");
  // A line that starts an entry but gives none counts as dropped, as does one beyond the fifth.
  // With two bad lines before seven good ones that makes 2 + 2 = 4. Lines of another kind are not
  // counted at all. A bad time costs the entry its time only: "12ab" gives 12, while "abc", -5 and
  // a number too large for 64 bits give 0.
  const Case cases[] = {
      {"seven entries give the first five", head + seven + tail,
       {L"C:\\1.nc", L"C:\\2.nc", L"C:\\3.nc", L"C:\\4.nc", L"C:\\5.nc"}, {1, 2, 3, 4, 5}, 2, 0},
      {"no time", head + line("P=\"C:\\a.nc\"") + tail, {L"C:\\a.nc"}, {0}, 0, 0},
      {"time forms",
       head + line("T=\"12ab\" P=\"C:\\a.nc\"") + line("T=\"abc\" P=\"C:\\b.nc\"") +
           line("T=\"-5\" P=\"C:\\c.nc\"") + line("T=\"99999999999999999999\" P=\"C:\\d.nc\"") +
           line("T=\" 7\" P=\"C:\\e.nc\"") + tail,
       {L"C:\\a.nc", L"C:\\b.nc", L"C:\\c.nc", L"C:\\d.nc", L"C:\\e.nc"}, {12, 0, 0, 0, 7}, 0, 0},
      {"no path, empty path, unterminated path",
       head + line("T=\"1\"") + line("T=\"2\" P=\"\"") + "    <File T=\"3\" P=\"C:\\cut.nc\r\n" +
           line("T=\"4\" P=\"C:\\ok.nc\"") + tail,
       {L"C:\\ok.nc"}, {4}, 3, 0},
      {"a duplicate in other case keeps the first",
       head + line("T=\"9\" P=\"C:\\CNC\\Part.nc\"") + line("T=\"8\" P=\"c:\\cnc\\PART.NC\"") + tail,
       {L"C:\\CNC\\Part.nc"}, {9}, 1, 0},
      {"control characters in a path",
       head + line("T=\"1\" P=\"C:\\a\tb.nc\"") + line("T=\"2\" P=\"C:\\a\0b.nc\""s) +
           line("T=\"3\" P=\"C:\\ok.nc\"") + tail,
       {L"C:\\ok.nc"}, {3}, 2, 0},
      {"broken UTF-8 is repaired", head + line("T=\"1\" P=\"C:\\\xFFz.nc\"") + tail,
       {L"C:\\\uFFFDz.nc"}, {1}, 0, 1},
      {"bad lines do not take a place of the five",
       head + line("P=\"\"") + line("T=\"1\"") + seven + tail,
       {L"C:\\1.nc", L"C:\\2.nc", L"C:\\3.nc", L"C:\\4.nc", L"C:\\5.nc"}, {1, 2, 3, 4, 5}, 4, 0},
      {"other lines are not entries",
       "<FileX P=\"C:\\x.nc\" />\n<File>\n<Files P=\"C:\\y.nc\"/>\nP=\"C:\\z.nc\"\n" +
           std::string("<File P=\"C:\\lf.nc\" />\n"),
       {L"C:\\lf.nc"}, {0}, 0, 0},
      {"empty text", "", {}, {}, 0, 0},
      {"a path too long",
       head + line("P=\"" + std::string(kRecentPathMaxChars + 1, 'a') + "\"") + line("P=\"C:\\ok.nc\"") + tail,
       {L"C:\\ok.nc"}, {0}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RecentFileEntry> list;
    const RecentLoadReport report = ParseRecentFilesText(c.text, &list);
    // Reading from a text always reports Read, even for an empty text; the other states come from
    // loading the file.
    EXPECT_EQ(report.Status, RecentFileStatus::Read);
    std::vector<std::wstring> paths;
    std::vector<int64_t> times;
    for (const RecentFileEntry& e : list) {
      paths.push_back(e.Path);
      times.push_back(e.Time);
    }
    EXPECT_EQ(paths, c.paths);
    EXPECT_EQ(times, c.times);
    EXPECT_EQ(report.Taken, static_cast<int>(c.paths.size()));
    EXPECT_EQ(report.Dropped, c.dropped);
    EXPECT_EQ(report.Repaired, c.repaired);
    // Intact means nothing dropped and nothing repaired. A replaced time does not count against
    // it, as the case of the time forms shows.
    EXPECT_EQ(report.Intact(), c.dropped == 0 && c.repaired == 0);
  }
}

TEST_F(RecentFiles, EntryWithoutTimeShowsNoTimeText) {
  WriteText("<RecentFiles>\r\n    <File P=\"C:\\a.nc\" />\r\n</RecentFiles>\r\n");
  LoadRecentFilesXml();
  ASSERT_EQ(RecentFileList().size(), 1u);
  EXPECT_EQ(FormatRecentFileTime(RecentFileList()[0].Time), L"");
}

TEST_F(RecentFiles, MissingFileGivesAnEmptyListAndIsCreatedOnFirstSave) {
  const RecentLoadReport report = LoadRecentFilesXml();
  // A missing file counts as intact because it holds nothing that a save could destroy. So the
  // first save makes the file without a backup.
  EXPECT_EQ(report.Status, RecentFileStatus::Missing);
  EXPECT_TRUE(report.Intact());
  EXPECT_TRUE(RecentFileList().empty());
  ASSERT_EQ(AddRecentFile(L"C:\\a.nc"), RecentFilesResult::Ok);
  EXPECT_TRUE(fs::exists(path_));
  EXPECT_FALSE(fs::exists(AtomicBackupPath(path_)));
}

TEST_F(RecentFiles, IntactFileIsReplacedWithoutBackup) {
  AddRecentFile(L"C:\\a.nc");
  // The reset and the load stand for a second start, after which the save replaces a file that was
  // read whole.
  ResetRecentFilesForTest();
  SetRecentFilesClock({FakeNow, FakeLocal});
  EXPECT_TRUE(LoadRecentFilesXml().Intact());
  AddRecentFile(L"C:\\b.nc");
  EXPECT_FALSE(fs::exists(AtomicBackupPath(path_)));
}

// When loading could not take everything, the next save would destroy the rest for good. The old
// file is therefore copied aside once, at the first save and not while reading.
TEST_F(RecentFiles, FileNotTakenWholeIsKeptAsBackupBeforeTheFirstSave) {
  struct Case {
    const char* name;
    std::string text;
    RecentFileStatus status;
    size_t taken;
  };
  std::string seven = "<RecentFiles>\r\n";
  for (int i = 1; i <= 7; ++i) seven += "    <File T=\"1\" P=\"C:\\" + std::to_string(i) + ".nc\" />\r\n";
  std::string oversized = seven;
  // Blanks after good entries bring the text one byte over the limit, so the size alone is the
  // reason for taking none of them.
  oversized.resize(kRecentFilesMaxBytes + 1, ' ');
  const Case cases[] = {
      {"more than five entries", seven, RecentFileStatus::Read, 5},
      {"broken UTF-8", "<File P=\"C:\\\xC3(.nc\" />\r\n", RecentFileStatus::Read, 1},
      {"oversized", oversized, RecentFileStatus::Oversized, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetRecentFilesForTest();
    SetRecentFilesClock({FakeNow, FakeLocal});
    std::error_code ec;
    // Removes the backup of the previous case, which would otherwise satisfy or spoil the checks
    // below.
    fs::remove(AtomicBackupPath(path_), ec);
    WriteText(c.text);

    const RecentLoadReport report = LoadRecentFilesXml();
    EXPECT_EQ(report.Status, c.status);
    EXPECT_FALSE(report.Intact());
    EXPECT_EQ(RecentFileList().size(), c.taken);
    EXPECT_EQ(FileText(), c.text) << "reading changes nothing";
    EXPECT_FALSE(fs::exists(AtomicBackupPath(path_)));

    ASSERT_EQ(AddRecentFile(L"C:\\new.nc"), RecentFilesResult::Ok);
    EXPECT_EQ(FileText(AtomicBackupPath(path_)), c.text);
    EXPECT_EQ(RecentFileList()[0].Path, L"C:\\new.nc");
    // The file on disk is now the program's own. A second copy would overwrite the user's original
    // with it.
    ASSERT_EQ(AddRecentFile(L"C:\\newer.nc"), RecentFilesResult::Ok);
    EXPECT_EQ(FileText(AtomicBackupPath(path_)), c.text) << "later saves leave the backup";
  }
}

TEST_F(RecentFiles, UnreadableStoredFileIsNeverReplaced) {
  // A folder in the file's place cannot be read, copied or replaced.
  fs::create_directories(path_);
  // With a file inside, the folder cannot be swapped for a file by a rename, and the text shows
  // afterwards whether anything was touched.
  std::ofstream(path_ / "inside.txt") << "keep";
  const RecentLoadReport report = LoadRecentFilesXml();
  EXPECT_EQ(report.Status, RecentFileStatus::Unreadable);
  EXPECT_TRUE(RecentFileList().empty());
  // The write is refused, but the entry still enters the list in memory, as with the missing
  // folder above.
  EXPECT_EQ(AddRecentFile(L"C:\\a.nc"), RecentFilesResult::WriteFailed);
  EXPECT_EQ(Paths(), std::vector<std::wstring>{L"C:\\a.nc"});
  EXPECT_EQ(FileText(path_ / "inside.txt"), "keep");
  EXPECT_EQ(ClearRecentFileList(), RecentFilesResult::WriteFailed);
  EXPECT_TRUE(fs::is_directory(path_));
}

// --- Flags and opening ---

// Counts every look at an entry's file, as the file system answers it.
int g_probes = 0;
std::vector<std::wstring> g_probed;
// Stands in for the usual check and keeps the paths in the order asked. The error code turns a
// failing look into false instead of an exception, and a folder gives false too.
bool CountingProbe(const std::wstring& path) {
  ++g_probes;
  g_probed.push_back(path);
  std::error_code ec;
  return fs::is_regular_file(RecentPathToFsPath(path), ec);
}

TEST_F(RecentFiles, OnlyTheChosenEntrysFileIsLookedAt) {
  SetRecentFileProbeForTest(CountingProbe);
  g_probes = 0;
  g_probed.clear();
  const std::wstring kept = MakeFile("kept.nc");
  // A share that does not answer would stall a look at it; none may come.
  const std::wstring share = L"\\\\fileserver\\cnc\\part.nc";
  const std::wstring gone = Wide(dir_ / "gone.nc");
  // Added from the bottom up, so the finished list reads kept, gone, share.
  AddRecentFile(share);
  AddRecentFile(gone);
  AddRecentFile(kept);
  ResetRecentFilesForTest();
  // Set again after the reset, so that the looks made while loading and saving are counted as
  // well.
  SetRecentFileProbeForTest(CountingProbe);
  LoadRecentFilesXml();
  ASSERT_EQ(Paths(), (std::vector<std::wstring>{kept, gone, share}));
  SaveRecentFilesXml();
  EXPECT_EQ(g_probes, 0) << "adding, reading and saving the list look at no file";

  // The missing file is found when it is chosen, and only then.
  const RecentOpenDecision d = OpenRecentFile(1, true);
  EXPECT_EQ(d.Action, RecentOpenAction::RemovedMissing);
  EXPECT_EQ(g_probed, std::vector<std::wstring>{gone});
  EXPECT_EQ(Paths(), (std::vector<std::wstring>{kept, share}));
  // With row 1 removed, row 0 is still the kept file. Opening it adds the second and last look,
  // and clearing the list adds none.
  EXPECT_EQ(OpenRecentFile(0, true).Action, RecentOpenAction::Load);
  EXPECT_EQ(g_probed, (std::vector<std::wstring>{gone, kept}));
  ClearRecentFileList();
  EXPECT_EQ(g_probes, 2);
}

TEST_F(RecentFiles, OpeningARowDecidesWhatToShowOrLoad) {
  struct Case {
    const char* name;
    int index;
    bool connected;
    RecentOpenAction action;
    int removed;  // index of the entry removed, -1 none
  };
  // The file is looked at before the connection: a missing one is removed even with the card off,
  // while an existing one then stays in the list. A folder of that name counts as missing. An
  // index outside the list does nothing.
  const Case cases[] = {
      {"below the list", -1, true, RecentOpenAction::None, -1},
      {"past the list", 3, true, RecentOpenAction::None, -1},
      {"far past", 1000, false, RecentOpenAction::None, -1},
      {"existing, card off", 0, false, RecentOpenAction::CardNotConnected, -1},
      {"existing, card on", 0, true, RecentOpenAction::Load, -1},
      {"missing, card on", 1, true, RecentOpenAction::RemovedMissing, 1},
      {"missing, card off", 1, false, RecentOpenAction::RemovedMissing, 1},
      {"a folder", 2, true, RecentOpenAction::RemovedMissing, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetRecentFilesForTest();
    SetRecentFilesClock({FakeNow, FakeLocal});
    // The list file of the previous case goes away; in the first round there is none, and remove
    // accepts that.
    fs::remove(path_);
    fs::create_directories(dir_ / u8"klasör");
    const std::vector<std::wstring> rows = {MakeFile(fs::path(u8"İş") / u8"parça.nc"), Wide(dir_ / "gone.nc"),
                                            Wide(dir_ / u8"klasör")};
    // Runs backwards because each add goes on top, which leaves rows[0] first. The test sits
    // before the decrement, so the unsigned index ends at 0 without wrapping.
    for (size_t i = rows.size(); i-- > 0;) AddRecentFile(rows[i]);
    ASSERT_EQ(Paths(), rows);

    const RecentOpenDecision d = OpenRecentFile(c.index, c.connected);
    EXPECT_EQ(d.Action, c.action);
    std::vector<std::wstring> left = rows;
    // For None the index may lie outside rows, so it must not be used to look up a path.
    if (c.action != RecentOpenAction::None) {
      EXPECT_EQ(d.Path, rows[static_cast<size_t>(c.index)]);
    }
    if (c.removed >= 0) left.erase(left.begin() + c.removed);
    EXPECT_EQ(Paths(), left);
    if (c.removed >= 0) {
      // Saved already, before the caller shows its box.
      EXPECT_EQ(d.Saved, RecentFilesResult::Ok);
      std::vector<RecentFileEntry> stored;
      // Reads the file itself, not the list in memory, to prove that the removal has reached the
      // disk.
      ParseRecentFilesText(FileText(), &stored);
      ASSERT_EQ(stored.size(), left.size());
      for (size_t i = 0; i < left.size(); ++i) EXPECT_EQ(stored[i].Path, left[i]);
    }
  }
}

// --- Texts ---

TEST_F(RecentFiles, TimeTextByDayInBothLanguages) {
  struct Case {
    int64_t now, time;
    const wchar_t* english;
    const wchar_t* turkish;
  };
  const int64_t mid_march = Utc(2024, 3, 15, 10, 0);
  // The day is told by year and day of year together. 15 March 2023 is day 73 and 15 March 2024 is
  // day 74, so without the year it would pass for yesterday. On 1 January yesterday is day 364 or
  // 365 of the year before, and 31 December two years back must not match. Times of 0 and below
  // mean unknown and give no text, while 1 is a real date.
  const Case cases[] = {
      {mid_march, Utc(2024, 3, 15, 0, 30), L"today 00:30", L"bugün 00:30"},
      {mid_march, Utc(2024, 3, 14, 23, 50), L"yesterday 23:50", L"dün 23:50"},
      {mid_march, Utc(2024, 3, 14, 0, 0), L"yesterday 00:00", L"dün 00:00"},
      {mid_march, Utc(2024, 3, 13, 23, 59), L"13.03.2024", L"13.03.2024"},
      {mid_march, Utc(2023, 3, 15, 10, 0), L"15.03.2023", L"15.03.2023"},
      {mid_march, Utc(2023, 3, 14, 10, 0), L"14.03.2023", L"14.03.2023"},
      {mid_march, Utc(2024, 3, 15, 22, 5), L"today 22:05", L"bugün 22:05"},  // clock set back since
      {mid_march, Utc(2024, 3, 16, 9, 0), L"16.03.2024", L"16.03.2024"},
      {mid_march, 0, L"", L""},
      {mid_march, -5, L"", L""},
      {mid_march, 1, L"01.01.1970", L"01.01.1970"},
      {Utc(2024, 1, 1, 8, 0), Utc(2023, 12, 31, 23, 50), L"yesterday 23:50", L"dün 23:50"},
      {Utc(2025, 1, 1, 0, 10), Utc(2024, 12, 31, 12, 0), L"yesterday 12:00", L"dün 12:00"},
      {Utc(2025, 1, 1, 0, 10), Utc(2024, 12, 30, 12, 0), L"30.12.2024", L"30.12.2024"},
      {Utc(2024, 3, 1, 9, 0), Utc(2024, 2, 29, 9, 0), L"yesterday 09:00", L"dün 09:00"},
      {Utc(2023, 3, 1, 9, 0), Utc(2023, 2, 28, 9, 0), L"yesterday 09:00", L"dün 09:00"},
      {Utc(2024, 1, 1, 9, 0), Utc(2022, 12, 31, 9, 0), L"31.12.2022", L"31.12.2022"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    g_now = c.now;
    // Language 1 is English and 0 is Turkish. The text is built at each call, so a switch shows at
    // once.
    ApplyUiLanguage(1);
    EXPECT_EQ(FormatRecentFileTime(c.time), c.english);
    ApplyUiLanguage(0);
    EXPECT_EQ(FormatRecentFileTime(c.time), c.turkish);
  }
}

TEST_F(RecentFiles, YesterdayIsTheCalendarDayAcrossASummerTimeChange) {
  // Local time is UTC+2, UTC+3 from 03:00 local on 30 March: that day has 23 hours.
  g_fixed_offset = false;
  // 01:00 UTC is the moment when the clock reads 03:00 at the old offset.
  g_summer_from = Utc(2024, 3, 30, 1, 0);
  g_now = Utc(2024, 3, 30, 21, 30);  // 00:30 local on 31 March
  // Taking 24 hours from now gives 23:30 local on 29 March, because 30 March is an hour short.
  // Code that found yesterday that way would skip the 30th, so the calendar day must decide.
  EXPECT_EQ(FormatRecentFileTime(Utc(2024, 3, 30, 9, 0)), L"yesterday 12:00");
  // Still UTC+2 at this moment, so it is 23:00 on the 29th, two calendar days before now.
  EXPECT_EQ(FormatRecentFileTime(Utc(2024, 3, 29, 21, 0)), L"29.03.2024");
  EXPECT_EQ(FormatRecentFileTime(Utc(2024, 3, 30, 21, 0)), L"today 00:00");
}

TEST_F(RecentFiles, TimeWithoutLocalFormGivesNoText) {
  g_no_local_time = 12345;
  EXPECT_EQ(FormatRecentFileTime(12345), L"");
  // Now the entry's time can be converted but the present cannot. Without today's date there is
  // nothing to compare with, so no text is given.
  g_no_local_time = g_now;
  EXPECT_EQ(FormatRecentFileTime(Utc(2024, 3, 15, 9, 0)), L"");
}

TEST_F(RecentFiles, SystemClockStampsAndShowsALoadOfNowAsToday) {
  SetRecentFilesClock({});
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  ASSERT_EQ(AddRecentFile(L"C:\\a.nc"), RecentFilesResult::Ok);
  const int64_t stamp = RecentFileList()[0].Time;
  EXPECT_GE(stamp, before);
  // One second of slack, as the stamp may come from another clock call that rounds differently.
  EXPECT_LE(stamp, static_cast<int64_t>(std::time(nullptr)) + 1);
  EXPECT_EQ(FormatRecentFileTime(stamp).substr(0, 6), L"today ");
  // 2^62 seconds are well over a hundred billion years, more than an int can hold as a year.
  EXPECT_EQ(FormatRecentFileTime(int64_t{1} << 62), L"") << "a time beyond the calendar";
}

TEST_F(RecentFiles, BoxTextsInBothLanguages) {
  const std::wstring path = L"C:\\İş\\parça.nc";
  ApplyUiLanguage(1);
  EXPECT_STREQ(RecentFilesCaption(), L"Recent files");
  // The path stands on its own after an empty line and is shown as stored, without the escaping
  // used in the file.
  EXPECT_EQ(RecentFileMissingText(path), L"File not found (moved or deleted), removed from the list:\n\nC:\\İş\\parça.nc");
  EXPECT_STREQ(RecentFileNotConnectedText(), L"Card is not connected: the file cannot be loaded.");
  ApplyUiLanguage(0);
  EXPECT_STREQ(RecentFilesCaption(), L"Son dosyalar");
  EXPECT_EQ(RecentFileMissingText(path),
            L"Dosya bulunamadı (taşınmış ya da silinmiş), listeden çıkarıldı:\n\nC:\\İş\\parça.nc");
  EXPECT_STREQ(RecentFileNotConnectedText(), L"Kart bağlı değil: dosya yüklenemez.");
}
