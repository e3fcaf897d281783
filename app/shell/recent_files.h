// The recent-files list: the five program files loaded last, newest first,
// kept in RecentFiles.xml in the working directory. Owns the list and the
// file; the side menu draws from it and the program loader adds to it. No
// entry's file is looked at until the operator chooses that entry: a path
// on a network share that does not answer would hold up the screen.
// Message boxes, the card and the loader stay with the Win32 side: the
// functions here say what to show or load. GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

constexpr size_t kRecentFileCount = 5;  // entries kept and shown

// Longest path taken, in wide-character units: the Windows path limit.
// Every list of storable paths fits in kRecentFilesMaxBytes.
constexpr size_t kRecentPathMaxChars = 32767;

// A stored list larger than this is not read (it is kept as the backup).
constexpr size_t kRecentFilesMaxBytes = 1024u * 1024u;

struct RecentFileEntry {
  std::wstring Path;  // full path as loaded
  int64_t Time = 0;   // last successful load, s since 1970-01-01 UTC; 0 when unknown
};

enum class RecentFilesResult {
  Ok,
  Refused,      // the path cannot be stored (empty, too long, control characters, broken UTF-16)
  WriteFailed,  // the file was not written; the stored one is unchanged, memory holds the change
};

// What the start-up read found of the stored file.
enum class RecentFileStatus {
  Missing,     // no file: an empty list
  Read,        // read (possibly with lines not taken, see the report)
  Unreadable,  // exists but could not be read: an empty list
  Oversized,   // larger than kRecentFilesMaxBytes: an empty list
};

struct RecentLoadReport {
  RecentFileStatus Status = RecentFileStatus::Missing;
  int Taken = 0;     // entries now in the list
  int Dropped = 0;   // entry lines not taken: no path, bad path, a duplicate, or beyond the fifth
  int Repaired = 0;  // taken paths whose broken UTF-8 became replacement characters
  // True when the list holds the file exactly (the next save loses nothing).
  bool Intact() const {
    return (Status == RecentFileStatus::Read || Status == RecentFileStatus::Missing) && Dropped == 0 &&
           Repaired == 0;
  }
};

// --- The list ---

// RecentFileList, newest first, at most 5.
const std::vector<RecentFileEntry>& RecentFileList();

// Start-up: empties the list and reads the stored file (see RecentLoadReport).
// A file the list does not hold exactly is copied
// to "RecentFiles.xml.bak" before the first save replaces it, and that save
// is refused when the copy fails.
RecentLoadReport LoadRecentFilesXml();

// Writes the whole list to the file (atomically).
RecentFilesResult SaveRecentFilesXml();

// After a successful load: the path goes to the top with the current time,
// replacing an entry for the same file (RecentPathsEqual), the sixth entry
// drops out; list saved. Refused leaves the list as it was.
RecentFilesResult AddRecentFile(const std::wstring& path);

// The side menu's Clear list: empties the list and saves.
RecentFilesResult ClearRecentFileList();

// What a click on recent row index asks of the Win32 side.
enum class RecentOpenAction {
  None,              // index outside the list: nothing
  RemovedMissing,    // the file is gone: entry removed, list saved; show the missing box
  CardNotConnected,  // nothing loaded; show the not-connected box
  Load,              // LoadGcodeFile(Path), then ResetRunStateForLoad, whatever the load gives
};

struct RecentOpenDecision {
  RecentOpenAction Action = RecentOpenAction::None;
  std::wstring Path;                               // the entry's path (not for None)
  RecentFilesResult Saved = RecentFilesResult::Ok;  // RemovedMissing only: the save's result
};

// A click on recent row index, with the card's connection as it is now. The
// chosen entry's file is the only one looked at: it must be an existing
// regular file (a folder, a device or an unreachable path counts as gone).
RecentOpenDecision OpenRecentFile(int index, bool card_connected);

// --- Texts (the current UiLanguage: 1 English, else Turkish) ---

// A row's time text: "today HH:MM", "yesterday HH:MM" or "DD.MM.YYYY" in
// local time; empty for 0 or below or a time that has no local time.
std::wstring FormatRecentFileTime(int64_t time);

// The boxes of OpenRecentFile.
const wchar_t* RecentFilesCaption();
std::wstring RecentFileMissingText(const std::wstring& path);  // warning icon
const wchar_t* RecentFileNotConnectedText();                   // information icon

// --- Pieces, also for the side menu ---

// The same file for the list: equal after folding letter case (ASCII,
// Latin-1, Latin Extended-A, Greek and Cyrillic). The Turkish dotted and
// dotless i are not folded, so two distinct files never become one entry.
bool RecentPathsEqual(const std::wstring& a, const std::wstring& b);

// Whether a path can be stored and read back unchanged.
bool RecentPathStorable(const std::wstring& path);

// The file's bytes for a list.
std::string FormatRecentFilesText(const std::vector<RecentFileEntry>& list);

// Reads a text as the file: at most 5 entries into *list (emptied first).
RecentLoadReport ParseRecentFilesText(std::string_view text, std::vector<RecentFileEntry>* list);

// & " < > as entities; every other byte as it is (the apostrophe too).
std::string XmlEscape(std::string_view text);
// The inverse of XmlEscape: &quot; &lt; &gt; &amp; back, each once; any other '&' stays.
std::string XmlUnescape(std::string_view text);
// The text after the first ' name="' in line up to the next quote, not
// unescaped; false when the pattern or the closing quote is missing.
bool ReadXmlStringAttribute(std::string_view line, std::string_view name, std::string* value);

// UTF-8 of a wide string; a broken surrogate becomes U+FFFD.
std::string RecentWideToUtf8(const std::wstring& text);
// Wide string of UTF-8; each broken sequence becomes U+FFFD (*repaired set when one did).
std::wstring RecentUtf8ToWide(std::string_view text, bool* repaired = nullptr);

// The file-system path of a list path (wide on Windows, UTF-8 elsewhere).
std::filesystem::path RecentPathToFsPath(const std::wstring& path);

// --- Clock and tests ---

// A moment in local time.
struct RecentLocalTime {
  int Year = 1970;   // four digits
  int YearDay = 0;   // 0..365
  int Month = 1;     // 1..12
  int Day = 1;       // 1..31
  int Hour = 0;      // 0..23
  int Minute = 0;    // 0..59
};

struct RecentFilesClock {
  int64_t (*NowSeconds)() = nullptr;                             // s since 1970-01-01 UTC
  bool (*ToLocal)(int64_t seconds, RecentLocalTime* out) = nullptr;  // false: no local time
};

// Replaces the clock (null members: the system's).
void SetRecentFilesClock(const RecentFilesClock& clock);

// The file's place: DataPaths' RecentFilesPath() unless a test overrides it (empty: back to that).
void SetRecentFilesPathForTest(const std::filesystem::path& path);

// Replaces the look at an entry's file (null: the file system's); tests count the looks.
void SetRecentFileProbeForTest(bool (*is_regular_file)(const std::wstring& path));

// Back to the start-up state: empty list, no pending backup, system clock and probe.
void ResetRecentFilesForTest();
