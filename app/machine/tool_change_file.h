// The tool-change file ToolChange.xml: the five scenarios, the active tool
// and the tool-length sensor settings (ProbeSettings, owned here). Builds
// and reads the file's text (pure functions), and loads and saves the file
// in the data folder. A damaged file never crashes, is reported with what
// went wrong and where, and loses nothing: no scenario of it is played (a
// part of one could leave the head half exchanged), the probe settings and
// the active tool are taken from their own good lines, a save keeps the
// damaged file aside as "ToolChange.xml.damaged" before replacing it, and a
// failed write leaves the previous file. A missing file gives no scenarios
// either. The active tool belongs to the operator controls and is passed
// in. GUI thread only.
#pragma once

#include "table_geometry.h"
#include "tool_change_scenario.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The tool-length sensor settings.
struct ProbeSettings {
  double X = 0.0;        // sensor X, machine mm
  double Y = 0.0;        // sensor Y, machine mm
  bool XYValid = false;  // X and Y have been set
  double D = 0.0;        // mm: the sensor's switching point above the work Z zero
  bool DValid = false;   // D has been learned
  double Feed = 50.0;    // probing speed, mm/min (1..5000)
  double Travel = 60.0;  // longest search travel, mm (1..500)
  bool NC = true;        // the sensor is normally closed (false: normally open)
};

// The program's probe settings, read and written with the scenarios.
ProbeSettings& CurrentProbeSettings();

// A file beyond this size is not ours: it is not read, and no text this
// large is written (it could not be read back).
constexpr size_t kToolChangeFileMaxBytes = 4u * 1024u * 1024u;

// --- Reading a text ---

enum class XmlAttributeRead {
  Absent,  // no blank + name + =" in the line, or no closing quote
  Bad,     // present, but the value is not a finite number
  Number,  // present with a number
};

// The attribute name="..." preceded by a blank, case-sensitive, first
// occurrence; the value runs to the next double quote and must be one
// number (blanks around it allowed, '.' as decimal point). value is set
// only for Number.
XmlAttributeRead FindXmlNumberAttribute(std::string_view line, const char* name, double* value);

// True when the attribute is present with a number, which goes to value;
// otherwise false and value is untouched (a value that is no number is not
// read as 0).
bool ReadXmlNumberAttribute(const std::string& line, const char* name, double* value);

enum class ToolFileStatus {
  Intact,   // read whole and good
  Missing,  // no file: the defaults stand
  Damaged,  // there, but unreadable or with problems (Issues says which)
};

enum class ToolFileIssueKind {
  Unreadable,      // the file exists but could not be read; nothing was taken
  TooLarge,        // larger than kToolChangeFileMaxBytes; nothing was taken
  WrongEncoding,   // UTF-16, NUL bytes or bytes that are not UTF-8
  Truncated,       // the closing </ToolChange> line is missing
  MissingElement,  // no ToolChange line with ActiveTool, or no Probe line
  MalformedLine,   // an element not closed, a step without t or a, two elements in one line
  BadNumber,       // a value that is not a number; that value was not taken
  OutOfRange,      // a tool, kind, ActiveTool, Feed or Travel outside its range
  StepNotAllowed,  // a step the card cannot play (CheckToolChangeStep)
};

struct ToolFileIssue {
  ToolFileIssueKind Kind = ToolFileIssueKind::MalformedLine;
  int32_t Line = 0;  // 1-based line of the file; 0: the file as a whole
};

constexpr size_t kToolFileIssuesKept = 16;

// What reading a file found.
struct ToolChangeLoadResult {
  ToolFileStatus Status = ToolFileStatus::Missing;
  bool FileRead = false;      // the text was read (the scenario editor then follows ActiveTool)
  int32_t StepsTaken = 0;     // MStep lines taken
  int32_t IssueCount = 0;     // all problems found
  std::vector<ToolFileIssue> Issues;  // the first kToolFileIssuesKept, in file order
};

// Reads a text as ToolChange.xml onto the targets: ActiveTool and the probe
// fields from their lines; every list is replaced by the file's when the
// file is intact, and emptied when it is not. Each step is checked with
// CheckToolChangeStep against travel (a default TableGeometry: the travel is
// not known, moves are not checked). Any bytes; never throws.
// toolKnown (when given) gets the ToolKnown attribute of the ToolChange
// line: false when it is 0 or no number, true when it is absent or not 0.
ToolChangeLoadResult ParseToolChangeText(std::string_view text, ToolScenarios* scenarios, int32_t* activeTool,
                                         ProbeSettings* probe, const TableGeometry& travel = TableGeometry(),
                                         bool* toolKnown = nullptr);

// --- Building a text ---

// The whole file: declaration, ToolChange line, one MStep line per step
// (tools 1 to 5, list order), the Probe line and the closing line, each
// ended by CR LF; with all lists empty a "<NoSteps />" line tells a reader
// not to put the examples back. While the tool down is not known the
// ToolChange line carries ToolKnown="0" (a reader that does not know the
// attribute passes it over).
std::string FormatToolChangeText(const ToolScenarios& scenarios, int32_t activeTool, const ProbeSettings& probe,
                                 bool toolKnown = true);

// --- Files ---

// Every list emptied, then the file at path read onto the targets; a
// missing or unreadable file leaves ActiveTool and probe as they are.
ToolChangeLoadResult ReadToolChangeFile(const std::filesystem::path& path, ToolScenarios* scenarios,
                                        int32_t* activeTool, ProbeSettings* probe,
                                        const TableGeometry& travel = TableGeometry(), bool* toolKnown = nullptr);

enum class ToolFileWriteResult {
  Ok,
  TooLarge,        // the text would exceed kToolChangeFileMaxBytes; nothing written
  DamagedNotKept,  // the stored file is damaged and could not be copied aside; nothing written
  WriteFailed,     // the file could not be written; the previous file stays
};

// Writes the whole file atomically. A good stored file is kept as
// "<name>.bak", a damaged one as "<name>.damaged".
ToolFileWriteResult WriteToolChangeFile(const std::filesystem::path& path, const ToolScenarios& scenarios,
                                        int32_t activeTool, const ProbeSettings& probe, bool toolKnown = true);

// "<name>.damaged" beside path.
std::filesystem::path ToolChangeDamagedCopyPath(const std::filesystem::path& path);

// ToolChange.xml of the data folder into CurrentToolScenarios(), *activeTool
// and CurrentProbeSettings(). The caller shows ToolChangeLoadText when it is
// not empty and, when FileRead, sets the scenario editor's tool to *activeTool.
ToolChangeLoadResult LoadToolChangeXml(int32_t* activeTool);

// Writes ToolChange.xml of the data folder from CurrentToolScenarios(),
// activeTool and CurrentProbeSettings(); false when it was not written (the
// previous file then stays).
bool SaveToolChangeXml(int32_t activeTool);
// The same with other scenarios than CurrentToolScenarios() (the scenario
// editor's copy, which replaces them only once it is written).
bool SaveToolChangeXml(int32_t activeTool, const ToolScenarios& scenarios);

// What the last SaveToolChangeXml found.
ToolFileWriteResult LastToolChangeWriteResult();

// The file as the last load found it; Intact once a save succeeded.
ToolFileStatus ToolChangeFileStatus();

// Whether the tool down (the operator controls' ActiveTool) is known: false
// from a tool change cancelled half way until the operator says which tool
// is down; loaded and saved with the file.
bool& ActiveToolKnown();

// What a refusal for a tool without steps adds while the file was missing
// or damaged: " (ToolChange.xml is missing)" (by UiLanguage); else empty.
std::wstring ToolChangeFileNote();

// The operator's text for a damaged file (empty for Intact and Missing),
// by language (1 English, else Turkish).
std::wstring ToolChangeLoadText(const ToolChangeLoadResult& result, int32_t language);

// The operator's text for a write result other than Ok, by language.
const wchar_t* ToolChangeWriteResultText(ToolFileWriteResult result, int32_t language);

// The file's place: DataPaths' ToolChangePath() unless a test overrides it (empty: back to that).
void SetToolChangeFilePathForTest(const std::filesystem::path& path);

// Back to the start-up state: empty scenarios, initial probe settings (tests).
void ResetToolChangeStateForTest();
