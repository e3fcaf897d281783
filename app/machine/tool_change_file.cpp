// ToolChange.xml: owns ProbeSettings and the file's text layout, reader and
// writer. The reader trusts nothing: encodings, cut files, bad numbers and
// odd lines are found and reported line by line, and only whole, good
// values are taken. The writer goes through the shell's atomic file write.
// Numbers are read and written locale-free. GUI thread only.
#include "tool_change_file.h"

#include "atomic_file.h"
#include "config_format.h"
#include "data_paths.h"
#include "ui_texts.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The writer ends its lines with this, but reading does not depend on it: ParseToolChangeText also
// ends a line at a lone LF or CR.
constexpr std::string_view kLineEnd = "\r\n";

// LoadToolChangeXml has the reader write straight into probe and tool_known, and SaveToolChangeXml
// writes both out again. A probe field the load could not take is therefore saved with the value
// it held before the load.
struct FileState {
  ProbeSettings probe;
  ToolFileWriteResult last_write = ToolFileWriteResult::Ok;
  ToolFileStatus file_status = ToolFileStatus::Intact;  // of the last load; Intact before one and after a save
  bool tool_known = true;  // false: a change was cancelled half way, the tool down is not known
  fs::path path_override;  // tests only
};

// The static is built on the first call, so the start-up order of other files does not matter.
// References into it, such as the one CurrentProbeSettings gives out, stay good until the program
// ends, since the test reset assigns to the object in place.
FileState& State() {
  static FileState state;
  return state;
}

// Worked out anew for a load and for a save, so a changed override counts from the next of them.
fs::path FilePath() {
  const FileState& s = State();
  return s.path_override.empty() ? ToolChangePath() : s.path_override;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// One number and nothing else but blanks around it: a value cut short or
// written with a decimal comma ("1,5") must not pass as a smaller number.
bool ParseNumber(std::string_view text, double* value) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  // std::from_chars takes a minus but no leading plus, so the plus is stepped over here. The test
  // for a second sign stops "+-5" from passing as -5.
  if (b < e && text[b] == '+') {
    ++b;
    if (b < e && (text[b] == '-' || text[b] == '+')) return false;
  }
  // An empty value, blanks alone or a single "+" is no number, so an attribute written as X=""
  // counts as Bad and not as 0.
  if (b == e) return false;
  double v = 0.0;
  const auto r = std::from_chars(text.data() + b, text.data() + e, v, std::chars_format::general);
  // For "1,5" the conversion succeeds with 1 and stops at the comma, so the end pointer has to be
  // compared as well. from_chars also accepts "inf" and "nan", which isfinite refuses. The
  // caller's value is written only after these tests and keeps its old content on failure.
  if (r.ec != std::errc() || r.ptr != text.data() + e || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// A value truncated toward zero when it lies in [lo, hi], else false.
bool TruncatedIn(double v, int32_t lo, int32_t hi, int32_t* out) {
  // The range is tested as a double first because casting a double that does not fit into int32_t
  // is undefined; the negated form also refuses NaN. With lo 1 and hi 5, 5.9 passes and becomes 5,
  // 6.0 fails here, and 0.5 passes here but truncates to 0 and is refused by the second test.
  if (!(v > lo - 1.0 && v < hi + 1.0)) return false;
  const int32_t t = static_cast<int32_t>(v);
  if (t < lo || t > hi) return false;
  *out = t;
  return true;
}

struct Reader {
  ToolChangeLoadResult result;

  // The count goes on after the list is full. The file's status and the "more" figure of
  // ToolChangeLoadText come from IssueCount, so neither may be taken from the size of Issues.
  void Issue(ToolFileIssueKind kind, int32_t line) {
    ++result.IssueCount;
    if (result.Issues.size() < kToolFileIssuesKept) result.Issues.push_back({kind, line});
  }
};

// --- Encoding ---

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t extra = 0;
    // The lead byte gives the number of continuation bytes. 0x80 to 0xBF cannot begin a character,
    // 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 upward lies past the last Unicode
    // code point, so these are refused.
    if (c < 0x80) extra = 0;
    else if (c >= 0xC2 && c <= 0xDF) extra = 1;
    else if (c >= 0xE0 && c <= 0xEF) extra = 2;
    else if (c >= 0xF0 && c <= 0xF4) extra = 3;
    else return false;
    for (size_t k = 1; k <= extra; ++k) {
      // A sequence cut off by the end of the text is invalid; the test also keeps the read below
      // inside the view.
      if (i + k >= s.size()) return false;
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

// UTF-16 text down to 8 bits: the file's markup and numbers are ASCII, so
// everything else may become '?' without losing a value.
std::string FromUtf16(std::string_view s, bool big_endian) {
  std::string out;
  out.reserve(s.size() / 2);
  // Goes through the text in byte pairs; an odd last byte is dropped. The little-endian pair 3C 00
  // gives hi 0 and lo 0x3C, so '<'. A character stored as a surrogate pair becomes two '?'.
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    const unsigned hi = static_cast<unsigned char>(s[big_endian ? i : i + 1]);
    const unsigned lo = static_cast<unsigned char>(s[big_endian ? i + 1 : i]);
    const unsigned unit = (hi << 8) | lo;
    out += unit < 0x80 ? static_cast<char>(unit) : '?';
  }
  return out;
}

// The text as 8-bit lines: a UTF-8 mark is dropped silently; UTF-16 (with
// or without its mark) is converted; NUL bytes or bytes that are not UTF-8
// are reported but read on.
std::string_view NormaliseEncoding(std::string_view text, std::string* converted, Reader& r) {
  // The view returned points either into text or into *converted, so both must outlive its use.
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  if (text.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) text.remove_prefix(3);
  if (text.size() >= 2) {
    const bool le_mark = byte(0) == 0xFF && byte(1) == 0xFE;
    const bool be_mark = byte(0) == 0xFE && byte(1) == 0xFF;
    // Without a mark, the byte order shows in the first character: markup begins with an ASCII
    // '<', so a zero second byte means little-endian and a zero first byte big-endian.
    const bool le_bare = byte(0) != 0 && byte(1) == 0;
    const bool be_bare = byte(0) == 0 && byte(1) != 0;
    if (le_mark || be_mark || le_bare || be_bare) {
      // The issue alone makes the file Damaged and so costs it its scenarios. The text is still
      // converted so that the active tool and the probe settings can be read from it.
      r.Issue(ToolFileIssueKind::WrongEncoding, 0);
      const bool marked = le_mark || be_mark;
      *converted = FromUtf16(marked ? text.substr(2) : text, be_mark || be_bare);
      return *converted;
    }
  }
  if (text.find('\0') != std::string_view::npos || !IsValidUtf8(text)) r.Issue(ToolFileIssueKind::WrongEncoding, 0);
  return text;
}

// --- Lines ---

constexpr std::string_view kToolChangeMarker = "<ToolChange";
// The blank after the name keeps a longer element name from matching. "<Probe" or "<MStep"
// followed by something else reaches the last branches of ReadLine and is reported there.
constexpr std::string_view kProbeMarker = "<Probe ";
constexpr std::string_view kStepMarker = "<MStep ";
constexpr std::string_view kNoStepsMarker = "<NoSteps";
constexpr std::string_view kClosingLine = "</ToolChange>";

size_t CountOf(std::string_view line, std::string_view marker) {
  size_t n = 0;
  for (size_t at = line.find(marker); at != std::string_view::npos; at = line.find(marker, at + marker.size())) ++n;
  return n;
}

// The element that begins at the marker is closed in this line; a line cut
// short ends before its closing characters.
bool Closed(std::string_view line, std::string_view marker, std::string_view close) {
  // The search for the closing characters begins behind the marker, so a '>' earlier in the line
  // does not make a cut element look complete.
  const size_t at = line.find(marker);
  return at != std::string_view::npos && line.find(close, at + marker.size()) != std::string_view::npos;
}

// The steps are gathered in fresh and not in the caller's lists, because damage may show as late
// as the last line. The seen flags are judged after the loop in ParseToolChangeText.
struct ParseTargets {
  ToolScenarios fresh;       // the file's lists, built line by line
  TableGeometry travel;      // the travel the move steps are checked against
  bool* tool_known = nullptr;  // the ToolKnown attribute goes here, when asked for
  bool closing_seen = false;
  bool tool_change_seen = false;
  bool probe_seen = false;
};

void ReadToolChangeLine(std::string_view line, int32_t n, int32_t* activeTool, Reader& r, ParseTargets& t) {
  // A line cut here changes neither the active tool nor tool_change_seen. If the closing line is
  // present, the file then gets a MissingElement issue on top of this one.
  if (!Closed(line, kToolChangeMarker, ">")) {
    r.Issue(ToolFileIssueKind::MalformedLine, n);
    return;
  }
  t.tool_change_seen = true;
  double v = 0.0;
  int32_t tool = 1;
  // ReadLine comes here only when ActiveTool is present, so the result is Bad or Number. A bad or
  // out-of-range value makes the active tool 1 and does not keep the caller's; "3.7" is taken as
  // 3, while "6" with five tools is reported and gives 1.
  const XmlAttributeRead read = FindXmlNumberAttribute(line, "ActiveTool", &v);
  if (read == XmlAttributeRead::Bad) {
    r.Issue(ToolFileIssueKind::BadNumber, n);
    tool = 1;
  } else if (!TruncatedIn(v, 1, kToolCount, &tool)) {
    r.Issue(ToolFileIssueKind::OutOfRange, n);
    tool = 1;
  }
  *activeTool = tool;
  // Written only while the tool down is not known; a value that is no
  // number keeps it unknown: a doubt about the head must not be dropped.
  double known = 1.0;
  // No attribute gives true, "0" gives false, "1" gives true, and "abc" gives false with an issue.
  // The issue is raised even when the caller did not ask for the flag, so the file's status does
  // not depend on who reads it.
  const XmlAttributeRead known_read = FindXmlNumberAttribute(line, "ToolKnown", &known);
  if (known_read == XmlAttributeRead::Bad) r.Issue(ToolFileIssueKind::BadNumber, n);
  if (t.tool_known) *t.tool_known = known_read == XmlAttributeRead::Absent || (known_read == XmlAttributeRead::Number && known != 0.0);
}

void ReadProbeLine(std::string_view line, int32_t n, ProbeSettings* probe, Reader& r, ParseTargets& t) {
  if (!Closed(line, kProbeMarker, "/>")) {
    r.Issue(ToolFileIssueKind::MalformedLine, n);
    return;
  }
  t.probe_seen = true;
  struct Field {
    const char* name;
    XmlAttributeRead read;
    double value;
  };
  // The code below addresses these entries by index: 0 to 2 the sensor position, 3 and 4 the
  // switching point, then Feed, Travel and NC. A new or moved entry needs those indices changed
  // with it. The names must match the ones FormatToolChangeText writes.
  Field f[] = {{"X", {}, 0}, {"Y", {}, 0}, {"XYValid", {}, 0}, {"D", {}, 0},
               {"DValid", {}, 0}, {"Feed", {}, 0}, {"Travel", {}, 0}, {"NC", {}, 0}};
  for (Field& field : f) field.read = FindXmlNumberAttribute(line, field.name, &field.value);
  auto present = [&](int i) { return f[i].read == XmlAttributeRead::Number; };
  // Fields that belong together are taken together: a sensor position
  // must not be marked valid when one of its coordinates was unreadable.
  auto group_good = [&](int first, int last) {
    // An absent field is no fault and leaves its setting as it was. A group reports one issue at
    // most, as the first bad field ends the loop. With X="10" and Y="abc", neither X, Y nor
    // XYValid is taken, but D and Feed of the same line still can be.
    for (int i = first; i <= last; ++i)
      if (f[i].read == XmlAttributeRead::Bad) {
        r.Issue(ToolFileIssueKind::BadNumber, n);
        return false;
      }
    return true;
  };
  if (group_good(0, 2)) {
    if (present(0)) probe->X = f[0].value;
    if (present(1)) probe->Y = f[1].value;
    if (present(2)) probe->XYValid = f[2].value != 0.0;
  }
  if (group_good(3, 4)) {
    if (present(3)) probe->D = f[3].value;
    if (present(4)) probe->DValid = f[4].value != 0.0;
  }
  if (group_good(5, 5) && present(5)) {
    // A speed outside the range is reported and the setting keeps its earlier value; it is not
    // clamped to the nearest limit.
    if (f[5].value >= 1.0 && f[5].value <= 5000.0) probe->Feed = f[5].value;
    else r.Issue(ToolFileIssueKind::OutOfRange, n);
  }
  if (group_good(6, 6) && present(6)) {
    if (f[6].value >= 1.0 && f[6].value <= 500.0) probe->Travel = f[6].value;
    else r.Issue(ToolFileIssueKind::OutOfRange, n);
  }
  if (group_good(7, 7) && present(7)) probe->NC = f[7].value != 0.0;
}

void ReadStepLine(std::string_view line, int32_t n, Reader& r, ParseTargets& t) {
  // p1 and p2 may be absent and then count as 0 without an issue; t and a are required.
  double tv = 0.0, av = 0.0, p1 = 0.0, p2 = 0.0;
  const XmlAttributeRead t_read = FindXmlNumberAttribute(line, "t", &tv);
  const XmlAttributeRead a_read = FindXmlNumberAttribute(line, "a", &av);
  const XmlAttributeRead p1_read = FindXmlNumberAttribute(line, "p1", &p1);
  const XmlAttributeRead p2_read = FindXmlNumberAttribute(line, "p2", &p2);

  int32_t tool = 0, kind = 0;
  const bool tool_good = t_read == XmlAttributeRead::Number && TruncatedIn(tv, 1, kToolCount, &tool);
  auto skip = [&](ToolFileIssueKind why) { r.Issue(why, n); };

  // The checks run from the line's form to its meaning, and the first that fails gives the step's
  // single issue. A cut line is thus reported as malformed even when its last number was also cut.
  if (!Closed(line, kStepMarker, "/>")) return skip(ToolFileIssueKind::MalformedLine);
  if (t_read == XmlAttributeRead::Absent || a_read == XmlAttributeRead::Absent)
    return skip(ToolFileIssueKind::MalformedLine);
  if (t_read == XmlAttributeRead::Bad || a_read == XmlAttributeRead::Bad || p1_read == XmlAttributeRead::Bad ||
      p2_read == XmlAttributeRead::Bad)
    return skip(ToolFileIssueKind::BadNumber);
  if (!tool_good || !TruncatedIn(av, 0, kStepKindCount - 1, &kind)) return skip(ToolFileIssueKind::OutOfRange);
  const ToolChangeStep step{kind, p1, p2};
  // Comes after the range test, so the check is given a kind between 0 and kStepKindCount - 1.
  // Whether a step is allowed can depend on the travel handed to the parser.
  if (CheckToolChangeStep(step, t.travel) != StepProblem::None) return skip(ToolFileIssueKind::StepNotAllowed);

  // Steps join the tool's list in the order of their lines, so the line order in the file is the
  // order of the scenario. Lines of different tools may be mixed.
  t.fresh[static_cast<size_t>(tool - 1)].push_back(step);
  // Counts lines accepted so far; it stays above zero even when a later issue leaves the scenarios
  // empty.
  ++r.result.StepsTaken;
}

void ReadLine(std::string_view line, int32_t n, int32_t* activeTool, ProbeSettings* probe, Reader& r,
              ParseTargets& t) {
  // Two steps written in one line give a count of 2: the first is read, the second is not, and the
  // issue raised below keeps the shortened scenario from being used. A step sharing its line with
  // the closing element is treated the same way.
  const size_t elements = CountOf(line, kToolChangeMarker) + CountOf(line, kProbeMarker) +
                          CountOf(line, kStepMarker) + CountOf(line, kNoStepsMarker) + CountOf(line, kClosingLine);
  if (line.find(kClosingLine) != std::string_view::npos) t.closing_seen = true;
  // One element per line is the layout; the elements after the first in a
  // line are not read, so whatever they held may be missing.
  if (elements > 1) r.Issue(ToolFileIssueKind::MalformedLine, n);

  // A ToolChange element without ActiveTool is passed over here without an issue of its own.
  // tool_change_seen then stays false, and ParseToolChangeText reports the missing element at the
  // end. Lines with no known marker, such as the XML declaration, pass silently.
  double unused = 0.0;
  if (line.find(kToolChangeMarker) != std::string_view::npos &&
      FindXmlNumberAttribute(line, "ActiveTool", &unused) != XmlAttributeRead::Absent) {
    ReadToolChangeLine(line, n, activeTool, r, t);
  } else if (line.find(kProbeMarker) != std::string_view::npos) {
    ReadProbeLine(line, n, probe, r, t);
  } else if (line.find(kStepMarker) != std::string_view::npos) {
    ReadStepLine(line, n, r, t);
  } else if (line.find(kNoStepsMarker) != std::string_view::npos) {
    if (!Closed(line, kNoStepsMarker, "/>")) r.Issue(ToolFileIssueKind::MalformedLine, n);
  } else if (line.find("<MStep") != std::string_view::npos) {
    // "<MStep" followed by a tab or nothing: a step the reader cannot take.
    r.Issue(ToolFileIssueKind::MalformedLine, n);
  } else if (line.find("<Probe") != std::string_view::npos) {
    r.Issue(ToolFileIssueKind::MalformedLine, n);
  }
}

void AppendInt(std::string& out, std::string_view name, int64_t value) {
  // An int64_t needs at most 20 characters with its sign. to_chars writes no terminating zero, so
  // the length comes from the pointer it returns.
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, value);
  AppendXmlAttribute(out, name, std::string_view(digits, static_cast<size_t>(r.ptr - digits)));
}

// %g: 6 significant digits, no trailing zeros, exponent form when needed.
void AppendGeneral(std::string& out, std::string_view name, double value) {
  char digits[64];
  // Digits past the sixth are rounded away: 1234.5678 is written as 1234.57 and 1000000 as 1e+06,
  // which ParseNumber reads back. A step loaded again can therefore differ slightly from the one
  // saved.
  const auto r = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 6);
  AppendXmlAttribute(out, name, std::string_view(digits, static_cast<size_t>(r.ptr - digits)));
}

// %.4f; the largest double needs 309 digits before the point.
void AppendFixed4(std::string& out, std::string_view name, double value) {
  // Sign, 309 digits, the point and 4 decimals make 315 characters, so to_chars cannot run out of
  // room for a finite value. 50 is written as 50.0000.
  char digits[400];
  const auto r = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 4);
  AppendXmlAttribute(out, name, std::string_view(digits, static_cast<size_t>(r.ptr - digits)));
}

const wchar_t* IssueText(ToolFileIssueKind kind, bool en) {
  switch (kind) {
    case ToolFileIssueKind::Unreadable:
      return en ? L"the file cannot be read" : L"dosya okunam\u0131yor";
    case ToolFileIssueKind::TooLarge:
      return en ? L"the file is too large (over 4 MB)" : L"dosya \u00e7ok b\u00fcy\u00fck (4 MB \u00fczeri)";
    case ToolFileIssueKind::WrongEncoding:
      return en ? L"the text encoding is wrong" : L"metin kodlamas\u0131 hatal\u0131";
    case ToolFileIssueKind::Truncated:
      return en ? L"the file is cut short" : L"dosyan\u0131n sonu eksik";
    case ToolFileIssueKind::MissingElement:
      return en ? L"an element is missing" : L"bir \u00f6\u011fe eksik";
    case ToolFileIssueKind::MalformedLine:
      return en ? L"a line is malformed" : L"bir sat\u0131r bozuk";
    case ToolFileIssueKind::BadNumber:
      return en ? L"a value is not a number" : L"bir de\u011fer say\u0131 de\u011fil";
    case ToolFileIssueKind::StepNotAllowed:
      return en ? L"a step the card cannot play (output, input, delay or move target)"
                : L"kart\u0131n oynatamayaca\u011f\u0131 bir ad\u0131m (\u00e7\u0131k\u0131\u015f, giri\u015f, "
                  L"bekleme ya da hareket hedefi)";
    case ToolFileIssueKind::OutOfRange:
      break;
  }
  return en ? L"a value is out of range" : L"bir de\u011fer aral\u0131k d\u0131\u015f\u0131nda";
}

}  // namespace

ProbeSettings& CurrentProbeSettings() { return State().probe; }

XmlAttributeRead FindXmlNumberAttribute(std::string_view line, const char* name, double* value) {
  const std::optional<std::string_view> found = FindXmlAttribute(line, name);
  if (!found) return XmlAttributeRead::Absent;
  // Because a failed parse leaves *value alone, a caller can put its default there first, as
  // ReadToolChangeLine does with known.
  return ParseNumber(*found, value) ? XmlAttributeRead::Number : XmlAttributeRead::Bad;
}

// Absent and unreadable both give false here; a caller that must tell them apart needs
// FindXmlNumberAttribute.
bool ReadXmlNumberAttribute(const std::string& line, const char* name, double* value) {
  double v = 0.0;
  if (FindXmlNumberAttribute(line, name, &v) != XmlAttributeRead::Number) return false;
  *value = v;
  return true;
}

ToolChangeLoadResult ParseToolChangeText(std::string_view text, ToolScenarios* scenarios, int32_t* activeTool,
                                         ProbeSettings* probe, const TableGeometry& travel, bool* toolKnown) {
  Reader r;
  r.result.FileRead = true;
  // Must live as long as body, which may be a view into it.
  std::string converted;
  const std::string_view body = NormaliseEncoding(text, &converted, r);

  ParseTargets t;
  t.travel = travel;
  t.tool_known = toolKnown;
  int32_t n = 0;
  size_t start = 0;
  while (start < body.size()) {
    // LF, CR LF and a lone CR all end a line.
    size_t end = body.find_first_of("\r\n", start);
    // A last line without a line end is still read.
    if (end == std::string_view::npos) end = body.size();
    ++n;
    ReadLine(body.substr(start, end - start), n, activeTool, probe, r, t);
    start = end + 1;
    if (end < body.size() && body[end] == '\r' && start < body.size() && body[start] == '\n') ++start;
  }

  // A text without its closing line gets this one issue, since missing elements may just be part
  // of the lost end. An empty file also lands here: it is Damaged, not Missing.
  if (!t.closing_seen) {
    r.Issue(ToolFileIssueKind::Truncated, 0);
  } else {
    if (!t.tool_change_seen) r.Issue(ToolFileIssueKind::MissingElement, 0);
    if (!t.probe_seen) r.Issue(ToolFileIssueKind::MissingElement, 0);
  }

  // Has to follow the last possible issue. By now *activeTool and *probe have been written line by
  // line, so a damaged file may have changed them already; the scenarios are replaced here in one
  // go.
  r.result.Status = r.result.IssueCount == 0 ? ToolFileStatus::Intact : ToolFileStatus::Damaged;
  // A damaged file's lists may lack steps or hold steps it never meant: a
  // tool change must not play a part of a scenario. None is taken.
  *scenarios = r.result.Status == ToolFileStatus::Intact ? std::move(t.fresh) : ToolScenarios();
  return r.result;
}

std::string FormatToolChangeText(const ToolScenarios& scenarios, int32_t activeTool, const ProbeSettings& probe,
                                 bool toolKnown) {
  std::string out;
  size_t steps = 0;
  // The total serves twice: for the size estimate below, which is just a reservation the string
  // can outgrow, and for deciding whether the NoSteps line is needed.
  for (const auto& list : scenarios) steps += list.size();
  out.reserve(300 + steps * 48);

  out += "<?xml";
  AppendXmlAttribute(out, "version", "1.0");
  AppendXmlAttribute(out, "encoding", "utf-8");
  out += "?>";
  out += kLineEnd;
  out += "<ToolChange";
  AppendInt(out, "ActiveTool", activeTool);
  // Written in the one case the reader has to be told of; a file without the attribute reads back
  // as known.
  if (!toolKnown) AppendInt(out, "ToolKnown", 0);
  AppendXmlAttribute(out, "Version", "2");
  out += '>';
  out += kLineEnd;

  for (int32_t tool = 1; tool <= kToolCount; ++tool) {
    for (const ToolChangeStep& s : *ScenarioFor(scenarios, tool)) {
      out += "    <MStep";
      AppendInt(out, "t", tool);
      AppendInt(out, "a", s.kind);
      AppendGeneral(out, "p1", s.p1);
      AppendGeneral(out, "p2", s.p2);
      out += " />";
      out += kLineEnd;
    }
  }
  // Without it a file of empty lists would read back as the examples.
  if (steps == 0) {
    out += "    <NoSteps />";
    out += kLineEnd;
  }

  out += "    <Probe";
  AppendFixed4(out, "X", probe.X);
  AppendFixed4(out, "Y", probe.Y);
  AppendInt(out, "XYValid", probe.XYValid ? 1 : 0);
  AppendFixed4(out, "D", probe.D);
  AppendInt(out, "DValid", probe.DValid ? 1 : 0);
  AppendFixed4(out, "Feed", probe.Feed);
  AppendFixed4(out, "Travel", probe.Travel);
  AppendInt(out, "NC", probe.NC ? 1 : 0);
  out += " />";
  out += kLineEnd;
  out += kClosingLine;
  out += kLineEnd;
  return out;
}

ToolChangeLoadResult ReadToolChangeFile(const fs::path& path, ToolScenarios* scenarios, int32_t* activeTool,
                                        ProbeSettings* probe, const TableGeometry& travel, bool* toolKnown) {
  // No file, no scenarios: the examples are for a machine this may not be.
  *scenarios = ToolScenarios();

  ToolChangeLoadResult result;
  // The result still has its initial values here: status Missing, FileRead false and no issues.
  // The active tool, the probe settings and the known flag are not touched.
  if (!PathExists(path)) return result;
  std::string text;
  if (!ReadWholeFile(path, &text, kToolChangeFileMaxBytes)) {
    // The failed read does not say why it failed, so the size is asked for afterwards. If even
    // that fails, the file is reported as unreadable.
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    const bool too_large = !ec && size > kToolChangeFileMaxBytes;
    result.Status = ToolFileStatus::Damaged;
    result.IssueCount = 1;
    result.Issues.push_back({too_large ? ToolFileIssueKind::TooLarge : ToolFileIssueKind::Unreadable, 0});
    return result;
  }
  return ParseToolChangeText(text, scenarios, activeTool, probe, travel, toolKnown);
}

fs::path ToolChangeDamagedCopyPath(const fs::path& path) {
  fs::path p = path;
  // Appends to the whole name and does not replace the extension: ToolChange.xml becomes
  // ToolChange.xml.damaged.
  p += ".damaged";
  return p;
}

ToolFileWriteResult WriteToolChangeFile(const fs::path& path, const ToolScenarios& scenarios, int32_t activeTool,
                                        const ProbeSettings& probe, bool toolKnown) {
  const std::string text = FormatToolChangeText(scenarios, activeTool, probe, toolKnown);
  // Tested before anything on disk is touched, so an oversized text leaves the stored file and its
  // copies as they are.
  if (text.size() > kToolChangeFileMaxBytes) return ToolFileWriteResult::TooLarge;

  ToolFileStatus stored = ToolFileStatus::Missing;
  if (PathExists(path)) {
    // The stored file is read again just to learn its state. The scratch targets keep its old
    // values from overwriting the live settings that are about to be saved.
    ToolScenarios scratch_lists;
    int32_t scratch_tool = 1;
    ProbeSettings scratch_probe;
    stored = ReadToolChangeFile(path, &scratch_lists, &scratch_tool, &scratch_probe, TableGeometry()).Status;
  }
  // What the damaged file holds beyond what reading could take must stay
  // within reach of a repair by hand.
  if (stored == ToolFileStatus::Damaged) {
    std::error_code ec;
    // The copy has to be made before the write below replaces the original. An earlier damaged
    // copy is overwritten; if the copy fails, the save is given up and the damaged file stays in
    // place.
    fs::copy_file(path, ToolChangeDamagedCopyPath(path), fs::copy_options::overwrite_existing, ec);
    if (ec) return ToolFileWriteResult::DamagedNotKept;
  }
  // The last argument is true just for an intact stored file, so a damaged one does not take the
  // place of a good backup.
  const AtomicWriteResult w = WriteFileAtomically(path, text, stored == ToolFileStatus::Intact);
  return w == AtomicWriteResult::Ok ? ToolFileWriteResult::Ok : ToolFileWriteResult::WriteFailed;
}

ToolChangeLoadResult LoadToolChangeXml(int32_t* activeTool) {
  // The travel is taken as it stands at this moment, so the table geometry has to be set before
  // the load if move steps are to be checked against it.
  const ToolChangeLoadResult r = ReadToolChangeFile(FilePath(), &CurrentToolScenarios(), activeTool, &State().probe,
                                                    CurrentTableGeometry(), &State().tool_known);
  State().file_status = r.Status;
  return r;
}

bool SaveToolChangeXml(int32_t activeTool) { return SaveToolChangeXml(activeTool, CurrentToolScenarios()); }

bool SaveToolChangeXml(int32_t activeTool, const ToolScenarios& scenarios) {
  FileState& s = State();
  // The scenarios come from the caller, while the probe settings and the known flag come from the
  // shared state. CurrentToolScenarios() is not changed here; a caller saving its own copy has to
  // store it there itself after success.
  s.last_write = WriteToolChangeFile(FilePath(), scenarios, activeTool, s.probe, s.tool_known);
  // After a failed save the status of the last load stands, so ToolChangeFileNote goes on naming a
  // missing or damaged file.
  if (s.last_write == ToolFileWriteResult::Ok) s.file_status = ToolFileStatus::Intact;
  return s.last_write == ToolFileWriteResult::Ok;
}

ToolFileStatus ToolChangeFileStatus() { return State().file_status; }

// Assigning through the reference changes memory alone; the file learns of it at the next
// SaveToolChangeXml, and a load that can read the file overwrites it.
bool& ActiveToolKnown() { return State().tool_known; }

std::wstring ToolChangeFileNote() {
  // The texts begin with a blank because they are appended to a refusal; an intact file adds
  // nothing.
  switch (State().file_status) {
    case ToolFileStatus::Missing:
      return UiPick(L" (ToolChange.xml yok)", L" (ToolChange.xml is missing)");
    case ToolFileStatus::Damaged:
      return UiPick(L" (ToolChange.xml hasarlı)", L" (ToolChange.xml is damaged)");
    case ToolFileStatus::Intact:
      break;
  }
  return std::wstring();
}

ToolFileWriteResult LastToolChangeWriteResult() { return State().last_write; }

std::wstring ToolChangeLoadText(const ToolChangeLoadResult& result, int32_t language) {
  if (result.Status != ToolFileStatus::Damaged) return {};
  const bool en = language == 1;
  std::wstring text = en ? L"ToolChange.xml is damaged: " : L"ToolChange.xml hasarl\u0131: ";
  if (!result.Issues.empty()) {
    const ToolFileIssue& first = result.Issues.front();
    if (first.Line > 0) {
      text += en ? L"line " : L"sat\u0131r ";
      text += std::to_wstring(first.Line);
      text += L": ";
    }
    text += IssueText(first.Kind, en);
  }
  if (result.IssueCount > 1) {
    text += en ? L" (and " : L" (ve ";
    text += std::to_wstring(result.IssueCount - 1);
    text += en ? L" more)" : L" sorun daha)";
  }
  text += L".\n\n";
  text += en ? L"No tool-change scenario was taken from it: tool changes are refused until the scenarios are "
               L"entered under Settings > TOOLS / M6. Check the probe settings too."
             : L"Dosyadan hi\u00e7bir tak\u0131m de\u011fi\u015fimi senaryosu al\u0131nmad\u0131: senaryolar "
               L"Ayarlar > TAKIM / M6 alt\u0131nda girilene kadar tak\u0131m de\u011fi\u015fimi reddedilir. Prob "
               L"ayarlar\u0131n\u0131 da kontrol edin.";
  text += en ? L"\nThe damaged file is kept as ToolChange.xml.damaged when the file is next saved."
             : L"\nHasarl\u0131 dosya, dosya bir sonraki kay\u0131tta ToolChange.xml.damaged olarak saklan\u0131r.";
  return text;
}

const wchar_t* ToolChangeWriteResultText(ToolFileWriteResult result, int32_t language) {
  const bool en = language == 1;
  switch (result) {
    case ToolFileWriteResult::Ok:
      return en ? L"Saved: ToolChange.xml" : L"Kaydedildi: ToolChange.xml";
    case ToolFileWriteResult::TooLarge:
      return en ? L"ToolChange.xml was not written: the scenarios are too large. The previous file is kept."
                : L"ToolChange.xml yaz\u0131lmad\u0131: senaryolar \u00e7ok b\u00fcy\u00fck. \u00d6nceki dosya korunuyor.";
    case ToolFileWriteResult::DamagedNotKept:
      return en ? L"ToolChange.xml was not written: the damaged file could not be kept as ToolChange.xml.damaged."
                : L"ToolChange.xml yaz\u0131lmad\u0131: hasarl\u0131 dosya ToolChange.xml.damaged olarak "
                  L"saklanamad\u0131.";
    case ToolFileWriteResult::WriteFailed:
      break;
  }
  return en ? L"ToolChange.xml could not be written. The previous file is kept."
            : L"ToolChange.xml yaz\u0131lamad\u0131. \u00d6nceki dosya korunuyor.";
}

void SetToolChangeFilePathForTest(const fs::path& path) { State().path_override = path; }

void ResetToolChangeStateForTest() {
  FileState& s = State();
  // The override outlives the reset, so a test that resets between steps does not fall back to the
  // file in the data folder. Passing an empty path to SetToolChangeFilePathForTest ends it.
  const fs::path keep = s.path_override;
  s = FileState();
  s.path_override = keep;
  // The scenarios are not part of FileState, so they have to be emptied separately.
  CurrentToolScenarios() = ToolScenarios();
}
