// The program loader: brings a G-code file into the operator program. Reads
// the file's text for the listing, has the card library parse it, copies
// its program records and card blocks one record at a time, computes the
// extents, names the job and puts the file on the recent-files list. Owns
// what it writes of the loaded program (LoadedProgram, ProgramBlocks,
// CardBlocks, CurrentProgramFile, ProgramLines, ProgramExtents, JobName).
// It shows nothing: the result says what the Win32 side is to show. The
// file dialog and the system code page live in program_loader_win.*.
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// --- The system code page -------------------------------------------------

// How the 8-bit texts of this system's code page meet wide strings. The
// Win32 side installs the code page's own; null members (and native builds)
// take UTF-8 for paths and Latin-1 for text bytes.
struct SystemCodePage {
  // The path as GCODE_PARSER takes it; false when the path holds a character
  // the code page lacks (no best-fit replacement: that could name another file).
  bool (*PathToNarrow)(const std::wstring& path, std::string* narrow) = nullptr;
  // Bytes that are not UTF-8, read in the code page.
  std::wstring (*BytesToWide)(std::string_view bytes) = nullptr;
};
void SetSystemCodePage(const SystemCodePage& codePage);

// --- Loading --------------------------------------------------------------

// Why the library refused a file, as GCODE_PARSE_ERROR reports it.
struct ParseErrorReport {
  int32_t Line = 0;  // 0-based file line, empty lines counted
  int32_t Code = 0;  // the library's error code, 0 none
  double Value = 0;  // what the code refers to (a column, a G number, ...)
};

enum class LoadOutcome {
  Loaded,            // a program with card blocks is loaded
  Refused,           // a program runs, the card is not connected or the path is empty: nothing changed
  PathUnusable,      // the path cannot be passed to the card library: nothing changed
  NothingBuilt,      // no card block (no motion, file not readable): nothing loaded, no message
  ParseRefused,      // the library refused the file: nothing loaded, show ParseErrorText
  InvalidFile,       // an exception during the load: nothing loaded, show the invalid-file box
  ToolUnknown,       // the tool down is not known (a cancelled change): nothing changed, show ToolUnknownText
};

struct ProgramLoadResult {
  LoadOutcome Outcome = LoadOutcome::Refused;
  ParseErrorReport ParseError;    // ParseRefused only
  int32_t TravelWarningAxis = -1;  // Loaded only: 0 X, 1 Y, 2 Z exceeds its travel; -1 none
  bool Loaded() const { return Outcome == LoadOutcome::Loaded; }
};

// Loads path: refuses while a program runs or starts (RunState not idle or
// the card executing), while the card is not connected, for an empty path
// and for a path the code page cannot carry. Otherwise clears the line
// counter, the old program, the resume state, StartTool, ConfirmKind and the
// start acknowledgements, refills ProgramLines, sends the tool setup, parses
// and copies. A drawing larger than the travel stays loaded with a warning.
// A loaded program asks the preview to frame it (PreviewRefitRequest).
ProgramLoadResult LoadGcodeFile(const std::wstring& path);

// Refills ProgramLines from the file (one entry per file line as the card
// library counts them: split at line feeds, empty lines counted, one CR
// before the line feed and a UTF-8 byte-order mark dropped; each line read
// as UTF-8, else in the system code page) and increments
// ProgramTextGeneration. False, changing nothing, when it cannot be read.
bool LoadProgramText(const std::wstring& path);

// The splitting and conversion of LoadProgramText over bytes in memory.
void SplitProgramText(std::string_view bytes, std::vector<std::wstring>* lines);

// Strict UTF-8 (no overlong forms, surrogates or values above U+10FFFF);
// false when the bytes are not UTF-8.
bool DecodeUtf8Strict(std::string_view bytes, std::wstring* out);

// --- The loaded file as it was loaded ---------------------------------------

// What a program run starts from must be the file the operator loaded and
// sees: its size, modification time and content hash are kept at the load,
// and every START, resume and re-parse checks them first.
struct LoadedFileIdentity {
  bool Known = false;      // the file could be read at the load
  uint64_t Size = 0;       // bytes
  int64_t Modified = 0;    // last write time, file clock ticks
  uint64_t Hash = 0;       // FNV-1a 64 over the bytes
};
const LoadedFileIdentity& LoadedFile();

// FNV-1a 64 over bytes.
uint64_t ProgramTextHash(std::string_view bytes);

enum class LoadedFileCheck {
  Same,       // size, time (and content when asked) as at the load
  Changed,    // the file differs from the one loaded, or is gone
  Unknown,    // no file was loaded, or it could not be read at the load
};

// Compares the file of the loaded program with what the load kept: its
// size and time always, its content too when withContent (what a re-parse
// reads). Anything but Same marks the program as changed until the next
// load (LoadedFileChangedSinceLoad).
LoadedFileCheck CheckLoadedFileUnchanged(bool withContent);

// A check found the file changed since it was loaded: START, resume and
// every re-parse are refused until the file is loaded again.
bool LoadedFileChangedSinceLoad();

// No file loaded, nothing changed (tests).
void ResetLoadedFileForTest();

// "the file has changed since it was loaded: load it again" (by UiLanguage).
const wchar_t* LoadedFileChangedText();

// The run and view state of the previous program: the program panel's
// current line to 0, the simulation stopped, the line selection cleared,
// the program-finished flag cleared.
void ResetRunStateForLoad();

// --- Texts (by UiLanguage: 1 English, else Turkish) -------------------------

const wchar_t* InvalidFileCaption();   // "WARNING..! INVALID FILE"
const wchar_t* InvalidFileText();      // "INVALID OPERATION\n\nPLEASE TRY AGAIN!"
std::wstring ParseErrorText(const ParseErrorReport& error);  // with the 1-based line
const wchar_t* TravelWarningCaption();                       // "WARNING!"
const wchar_t* TravelWarningText(int32_t axis);              // "X drawing size exceeds the table"
const wchar_t* OpenFileCaption();                            // "Open File"
// The card library parses with the tool down: not while it is not known.
const wchar_t* ToolUnknownText();
std::wstring PathUnusableText(const std::wstring& path);

// Largest program text read, bytes.
constexpr size_t kProgramTextMaxBytes = 512u * 1024u * 1024u;
// Records copied of each array.
constexpr uint32_t kProgramRecordMax = 1000000;
