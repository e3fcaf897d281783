// Teach mode's lines, cursor, preview points and file text. The preview
// reads the lines as the card library would for G0/G1: modal G and modal
// X, Y, Z, comments skipped. GUI thread only.
#include "teach_mode.h"

#include "atomic_file.h"
#include "machine_state.h"
#include "operator_number.h"
#include "runtime_settings.h"
#include "ui_texts.h"

namespace {

// points is a snapshot: changes to lines leave it as it was until RebuildTeachPath runs again.
struct TeachState {
  std::vector<std::wstring> lines;
  int32_t cursor = -1;
  std::vector<TeachPathPoint> points;
};

TeachState& State() {
  static TeachState state;
  return state;
}

constexpr char kHeader[] = "(TALVEX Plenar Q7 - Ogrenme Modu)";

wchar_t Upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

void AppendLine(std::string* out, const std::string& line) {
  out->append(line);
  out->append("\r\n");
}

}  // namespace

std::vector<std::wstring>& TeachLines() { return State().lines; }
int32_t& TeachCursor() { return State().cursor; }
const std::vector<TeachPathPoint>& TeachPathPoints() { return State().points; }

void InsertTeachLine(const std::wstring& line) {
  TeachState& s = State();
  // The cursor is handed out by reference, so it may point past the end by now. With three lines
  // and cursor 0 the new line gets index 1; with cursor 7 it is appended at index 3.
  if (s.cursor >= 0 && static_cast<size_t>(s.cursor) < s.lines.size()) {
    s.lines.insert(s.lines.begin() + s.cursor + 1, line);
    ++s.cursor;
  } else {
    s.lines.push_back(line);
    s.cursor = static_cast<int32_t>(s.lines.size()) - 1;
  }
}

void RebuildTeachPath() {
  TeachState& s = State();
  s.points.clear();
  // pos and g live outside the loop, which makes them modal: "G1 X5" followed by "Y3" gives (5, 0,
  // 0) and then (5, 3, 0), both with G 1.
  double pos[3] = {0, 0, 0};
  int32_t g = -1;  // no G0 or G1 yet
  for (size_t n = 0; n < s.lines.size(); ++n) {
    const std::wstring& text = s.lines[n];
    bool has_coordinate = false;
    // Cleared for each line, so an unclosed "(" hides only the rest of its own line.
    bool comment = false;
    size_t i = 0;
    while (i < text.size()) {
      const wchar_t c = text[i];
      if (c == L';') break;
      if (c == L'(') {
        comment = true;
        ++i;
        continue;
      }
      if (c == L')') {
        comment = false;
        ++i;
        continue;
      }
      const wchar_t u = Upper(c);
      double v = 0;
      size_t end = 0;
      // A letter without a readable number is stepped over by one character, and the scan goes on
      // behind it.
      if (comment || (u != L'G' && u != L'X' && u != L'Y' && u != L'Z') || !ReadOperatorNumber(text, i + 1, &v, &end)) {
        ++i;
        continue;
      }
      if (u == L'G') {
        int code = -1;
        // Other codes, G90 for example, leave the modal g alone.
        if (OperatorCodeNumber(v, &code) && (code == 0 || code == 1)) g = code;
      } else {
        pos[u - L'X'] = v;
        has_coordinate = true;
      }
      i = end;
    }
    // Decided after the whole line is read, so "X5 G1" equals "G1 X5". Coordinates before the
    // first G0 or G1 give no point but stay in pos.
    if (has_coordinate && g >= 0) s.points.push_back({pos[0], pos[1], pos[2], g, static_cast<int32_t>(n)});
  }
}

bool TeachRecordPoint(bool rapid, std::wstring& error) {
  if (!CardLinkState().Connected) {
    error = UiPick(L"Kart bağlı değil: konum okunamıyor.", L"Card not connected: position cannot be read.");
    return false;
  }
  const AxisPositions& p = LivePositions();
  // All three axes are written, so the line does not depend on modal values from lines above it.
  InsertTeachLine(std::wstring(rapid ? L"G0" : L"G1") + L" X" + FormatMillimetres3(p.Work[0]) + L" Y" +
                  FormatMillimetres3(p.Work[1]) + L" Z" + FormatMillimetres3(p.Work[2]));
  return true;
}

std::string TeachProgramFileText(const std::vector<std::wstring>& lines) {
  std::string out;
  AppendLine(&out, kHeader);
  // Recorded lines hold positions, not distances, so absolute mode has to come before them.
  AppendLine(&out, "G90");
  for (const std::wstring& line : lines) {
    std::string narrow;
    narrow.reserve(line.size());
    for (wchar_t c : line) narrow.push_back(static_cast<uint32_t>(c) < 0x80 ? static_cast<char>(c) : '?');
    AppendLine(&out, narrow);
  }
  AppendLine(&out, "M30");
  return out;
}

bool WriteTeachProgramFile(const std::filesystem::path& path) {
  return WriteFileAtomically(path, TeachProgramFileText(State().lines), false) == AtomicWriteResult::Ok;
}

void ResetTeachStateForTest() { State() = TeachState(); }
