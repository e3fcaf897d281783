// Program file reader: line splitting (LF ends a line, a CR just before it
// is part of the line end), the repeated-line rule, classification, the
// refusal of lines this system cannot run as written, and the line parser
// with its modal state. Writes only the ProgramImage it is given; any thread.
#include "program_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "word_scanner.h"

namespace {

// Carried values of the line parser for one read.
struct ModalState {
  uint8_t motion = 255;  // 0..3 G0..G3, 255 before the first
  double x = 0, y = 0, z = 0;  // mm, program coordinates
  double feed = 10.0;          // mm/min
  double spindle = 0;          // rpm
  uint8_t plane = 0;           // 17, 18, 19 once a plane word was seen, else 0 (inferred)
  bool moved = false;          // a motion record was read
  int32_t last_tool = 0;       // last T word above 0
};

bool IsAcceptedG(int32_t tenths) {
  switch (tenths) {
    case 0: case 10: case 20: case 30: case 40:
    case 170: case 180: case 190: case 210:
    case 400: case 430: case 490:
    case 540: case 550: case 560: case 570: case 580: case 590:
    case 610: case 640: case 800: case 900: case 911: case 940:
      return true;
    default:
      return false;
  }
}

// Codes refused even without axis words: units, positioning and arc-centre
// modes, cutter compensation, feed modes, returns to reference points, and
// modal motions or transforms that would turn the axis words of the lines
// after them into something other than straight moves and arcs.
bool IsRefusedAnywhere(int32_t tenths) {
  const int32_t number = tenths / 10;
  switch (number) {
    case 5: case 16: case 20: case 28: case 30: case 33: case 38:
    case 41: case 42: case 51: case 68: case 91: case 93: case 95:
      return number != 91 || tenths == 910;
    case 90:
      return tenths == 901;
    default:
      return number >= 73 && number <= 89 && number != 80;
  }
}

bool IsG92(const CodeWord& w) { return w.number == 92; }

// The parse-error code of a refused G code, and the value it shows.
int RefusedGCode(const CodeWord& c, double* value) {
  const int32_t number = c.number;
  *value = c.tenths >= 0 ? c.tenths / 10.0 : number;
  if (c.tenths == 200) return kErrorInches;
  if (c.tenths == 910) return kErrorIncremental;
  if (c.tenths == 530) return kErrorMachineCoordinates;
  if (number == 41 || number == 42) return kErrorCutterCompensation;
  if (number >= 73 && number <= 89) return kErrorCannedCycle;
  return kErrorUnsupportedG;
}

// Modal groups: a line may name one code of each. Only the codes that
// pass the refusals above need a group.
constexpr int kGroups = 12;
int GroupOfG(int32_t tenths) {
  switch (tenths) {
    case 40: case 920: return 0;                     // G4, G92: non-modal
    case 0: case 10: case 20: case 30: return 1;     // motion
    case 170: case 180: case 190: return 2;          // plane
    case 900: return 3;                              // distance
    case 911: return 4;                              // arc centre distance
    case 940: return 5;                              // feed mode
    case 210: return 6;                              // units
    case 400: return 7;                              // cutter compensation
    case 430: case 490: return 8;                    // tool length
    case 800: return 9;                              // canned cycle cancel
    case 540: case 550: case 560: case 570: case 580: case 590: return 10;  // work coordinates
    case 610: case 640: return 11;                   // path control
    default: return -1;
  }
}
int GroupOfM(int32_t tenths) {
  switch (tenths) {
    case 20: case 300: return 0;           // program end
    case 30: case 40: case 50: return 1;   // spindle
    case 60: return 2;                     // tool change
    default: return -1;
  }
}

// Whether `c` is a second, different code of a group already named; notes it.
bool SecondOfGroup(int group, const CodeWord& c, int32_t* named) {
  if (group < 0) return false;
  if (named[group] >= 0 && named[group] != c.tenths) return true;
  named[group] = c.tenths;
  return false;
}

constexpr uint32_t Bit(char letter) { return 1u << (letter - 'A'); }

// 0 when the words of the line are ones this system runs as written, else
// the parse-error code (and its value).
int RefusalOf(const LineWords& w, bool has_axis_word, bool moved, double* value) {
  *value = 0;
  if (w.codes_overflow) return kErrorTooManyCodes;
  bool g92 = false;
  int32_t named[kGroups];
  for (int32_t& n : named) n = -1;
  for (int i = 0; i < w.g_count; ++i) {
    const CodeWord& c = w.g[i];
    if (IsG92(c)) {
      g92 = true;
    } else if (c.tenths < 0) {
      if (has_axis_word) return RefusedGCode(c, value);
      continue;
    } else {
      if (IsRefusedAnywhere(c.tenths)) return RefusedGCode(c, value);
      if (has_axis_word && !IsAcceptedG(c.tenths)) return RefusedGCode(c, value);
    }
    if (SecondOfGroup(GroupOfG(c.tenths), c, named)) {
      *value = c.tenths / 10.0;
      return kErrorSameGroupG;
    }
  }
  for (int32_t& n : named) n = -1;
  for (int i = 0; i < w.m_count; ++i) {
    const CodeWord& c = w.m[i];
    if (c.number == 0 || c.number == 1) return kErrorProgramPause;
    // A subprogram call or return: the builder reads the file straight
    // through, so the moves would not be the ones the program makes.
    if (c.number == 98 || c.number == 99) {
      *value = c.number;
      return kErrorSubprogram;
    }
    if (SecondOfGroup(GroupOfM(c.tenths), c, named)) {
      *value = c.tenths / 10.0;
      return kErrorSameGroupM;
    }
  }
  if (w.present & Bit('T')) {
    // The card holds tools 1..5; T0 names none (the tool in the spindle).
    const double t = w.Value('T');
    if (!(t >= 0 && t <= 5 && t == static_cast<int>(t))) {
      *value = t;
      return kErrorToolNumber;
    }
  }
  if (g92) {
    // Setting the position is harmless only where it changes nothing: before
    // the first move (the position is the origin then) and to zero.
    if (moved) return kErrorPositionSet;
    for (char a : {'X', 'Y', 'Z'}) {
      if (w.Has(a) && w.Value(a) != 0.0) return kErrorPositionSet;
    }
    for (int code = 0; code <= 3; ++code) {
      if (w.HasG(code)) return kErrorPositionSet;
    }
  }
  return 0;
}

// The error code of a line that cannot be read.
int ReadErrorCode(WordError e) {
  switch (e) {
    case WordError::Repeated: return kErrorRepeatedWord;
    case WordError::UnknownAxis: return kErrorMissingAxis;
    case WordError::UnclosedComment: return kErrorUnclosedComment;
    default: return kErrorBadNumber;
  }
}

inline int32_t TruncateToI32(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (!(v < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

constexpr uint32_t kAxisBits = Bit('X') | Bit('Y') | Bit('Z') | Bit('I') | Bit('J') | Bit('K');
// Words kept in a LineExtra.
constexpr uint32_t kExtraBits = Bit('I') | Bit('J') | Bit('K') | Bit('R') | Bit('H') | Bit('D');
// Words that the refusals look at even on a plain motion line.
constexpr uint32_t kCheckedBits = Bit('T');

}  // namespace

ParseResult ReadProgramText(std::string_view text, double initial_spindle, ProgramImage& image,
                            ReadDiagnostics* diagnostics, uint32_t line_capacity, LineSink* sink) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  image.Lines.Clear();
  image.Extras.Clear();
  image.LineIndex.Clear();
  for (double& e : image.Extents) e = 0;
  double extents[6] = {0, 0, 0, 0, 0, 0};

  ModalState modal;
  modal.spindle = initial_spindle;
  uint32_t tool_changes = 0;
  std::string_view last_processed;
  bool have_last = false;
  uint32_t last_index = 0;  // file line of last_processed
  LineWords w;
  auto fail = [&](ParseResult r, uint32_t line, int code, double value = 0) {
    if (diagnostics) *diagnostics = {line, code, value};
    return r;
  };

  const char* p = begin;
  // A byte-order mark is no part of the program.
  if (end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
  uint32_t i = 0;
  for (; p < end; ++i) {
    if (i >= line_capacity) return fail(ParseResult::TooManyLines, i, kErrorTooLarge);
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* line_end = lf ? lf : end;
    size_t length = static_cast<size_t>(line_end - p);
    if (lf && length > 0 && line_end[-1] == '\r') --length;
    std::string_view line(p, length);
    p = lf ? lf + 1 : end;

    ProgramLine& r = image.Lines.Append();
    r = ProgramLine{};
    if (line.size() > kMaxLineLength) return fail(ParseResult::LineTooLong, i, kErrorLineTooLong);
    if (line.empty()) continue;
    // A straight move repeated is a move to where the tool already stands;
    // an arc repeated is another arc from its end.
    if (have_last && line == last_processed) {
      const ProgramLine& last = image.Lines[last_index];
      if (!(last.Kind == 1 && last.Mode >= 2)) continue;
    }
    last_processed = line;
    last_index = i;
    have_last = true;

    ScanLine(line, w);
    if (w.error != WordError::None) {
      const ParseResult why = w.error == WordError::OutOfRange    ? ParseResult::NumberOutOfRange
                              : w.error == WordError::UnknownAxis ? ParseResult::UnsupportedWord
                                                                  : ParseResult::Malformed;
      return fail(why, i, ReadErrorCode(w.error), w.error_column + 1.0);
    }

    const bool has_axis_word = (w.present & kAxisBits) != 0;
    if (w.g_count > 1 || w.m_count != 0 || !w.g_plain || (w.present & kCheckedBits)) {
      double value;
      const int refusal = RefusalOf(w, has_axis_word, modal.moved, &value);
      if (refusal != 0) return fail(ParseResult::UnsupportedWord, i, refusal, value);
    }

    // Classification: the first matching test decides.
    bool counts = false;
    bool motion_code = false;
    uint8_t kind = 0;
    if (w.g_count != 0 || w.m_count != 0) {
      bool plane_line = false;
      if (w.HasG(92)) {
        kind = 10;  // its axis words set the position (to 0, see RefusalOf); it never moves
        modal.x = modal.y = modal.z = 0;
        counts = true;
      } else if (w.HasG(0) || w.HasG(1) || w.HasG(2) || w.HasG(3)) {
        kind = 1;
        modal.motion = w.HasG(0) ? 0 : w.HasG(1) ? 1 : w.HasG(2) ? 2 : 3;
        counts = true;
        motion_code = true;
      } else if (w.HasG(4)) {
        // A dwell for this line only: the motion mode stays in force.
        kind = 2;
        r.Mode = 4;
        counts = true;
      } else if (w.HasG(17) || w.HasG(18) || w.HasG(19)) {
        plane_line = true;
      }
      if (kind == 0 && !plane_line) {
        if (w.HasM(3) || w.HasM(4) || w.HasM(5) || w.HasM(30)) {
          kind = 3;
          r.MCode = w.HasM(3) ? 3 : w.HasM(4) ? 4 : w.HasM(5) ? 5 : 30;
          counts = true;
        } else if (w.HasM(6)) {
          kind = 6;
          r.MCode = 6;
          counts = true;
        }
      }
      // The plane is modal from the line that names it.
      if (w.HasG(17) || w.HasG(18) || w.HasG(19)) {
        for (int k = 0; k < w.g_count; ++k) {
          const int32_t t = w.g[k].tenths;
          if (t == 170 || t == 180 || t == 190) modal.plane = static_cast<uint8_t>(t / 10);
        }
      }
    }
    // Axis words move the machine on their own line or the file is refused:
    // stored for a later line, they would move it where no line says.
    if (has_axis_word && kind != 10) {
      if (kind == 2) return fail(ParseResult::UnsupportedWord, i, kErrorAxisWordsOnDwell);
      if (modal.motion > 3) return fail(ParseResult::UnsupportedWord, i, kErrorNoMotionMode);
      kind = 1;
      counts = true;
    }
    // One line gives one record: a tool change that the line's other words
    // would turn into something else would be lost.
    if (kind != 6 && w.m_count != 0 && w.HasM(6)) return fail(ParseResult::UnsupportedWord, i, kErrorToolChangeLine);
    r.Parsed = 1;
    r.Kind = kind;
    if (motion_code || kind == 1) r.Mode = modal.motion;

    // Line parser.
    r.X = w.Has('X') ? w.Value('X') : modal.x;
    r.Y = w.Has('Y') ? w.Value('Y') : modal.y;
    r.Z = w.Has('Z') ? w.Value('Z') : modal.z;
    const LineExtra* extra = nullptr;
    double ci = 0, cj = 0, ck = 0;
    if (w.present & kExtraBits) {
      LineExtra& x = image.Extras.Append();
      x.A = x.B = kAbsentWord;  // the machine has no such axes: a line with one is refused
      x.I = ci = w.Has('I') ? w.Value('I') : 0.0;
      x.J = cj = w.Has('J') ? w.Value('J') : 0.0;
      x.K = ck = w.Has('K') ? w.Value('K') : 0.0;
      x.Radius = w.Has('R') ? w.Value('R') : 0.0;
      x.LengthOffset = w.Has('H') ? TruncateToI32(w.Value('H')) : 0;
      x.DiameterOffset = w.Has('D') ? TruncateToI32(w.Value('D')) : 0;
      r.Extra = image.Extras.size();
      extra = &x;
    }
    if (modal.plane != 0) {
      r.Plane = modal.plane;
    } else if (ci != 0 && cj != 0) {
      r.Plane = 17;
    } else if (ci != 0 && ck != 0) {
      r.Plane = 18;
    } else if (cj != 0 && ck != 0) {
      r.Plane = 19;
    } else if (ck != 0) {
      r.Plane = 18;
    } else {
      r.Plane = 17;
    }
    if (w.Has('T')) r.Tool = TruncateToI32(w.Value('T'));
    if (w.Has('M')) r.MCode = static_cast<uint8_t>(TruncateToI32(w.Value('M')));
    const double s = w.Has('S') ? w.Value('S') : modal.spindle;
    // A speed the 16-bit field cannot hold would wrap to another speed.
    if (!(s > -1.0 && s < 65536.0)) return fail(ParseResult::BadSpindleSpeed, i, kErrorSpindleSpeed, s);
    r.Spindle = static_cast<uint16_t>(s);
    r.Feed = w.Has('F') ? w.Value('F') : modal.feed;
    if (kind == 1 && r.Mode != 0 && !(r.Feed > 0)) return fail(ParseResult::UnsupportedWord, i, kErrorNoFeed, r.Feed);
    modal.x = r.X;
    modal.y = r.Y;
    modal.z = r.Z;
    modal.spindle = r.Spindle;
    modal.feed = r.Feed;
    if (kind == 1) modal.moved = true;

    // Tool carry: M6 without a T word changes to the last T named.
    if (r.Tool > 0) modal.last_tool = r.Tool;
    else if (kind == 6) r.Tool = modal.last_tool;
    if (kind == 6) ++tool_changes;

    // The ranges start at 0, so they always contain it.
    extents[0] = std::min(extents[0], r.X);
    extents[1] = std::max(extents[1], r.X);
    extents[2] = std::min(extents[2], r.Y);
    extents[3] = std::max(extents[3], r.Y);
    extents[4] = std::min(extents[4], r.Z);
    extents[5] = std::max(extents[5], r.Z);
    if (counts) image.LineIndex.push_back(static_cast<int32_t>(i));
    if (sink && (kind == 1 || kind == 6)) {
      const ParseResult emitted = sink->OnLine(i, r, extra);
      if (emitted != ParseResult::Built) return emitted;
    }
  }
  for (int k = 0; k < 6; ++k) image.Extents[k] = extents[k];
  image.LineCount = i;
  image.ToolChangeLines = tool_changes;
  image.FinalSpindle = modal.spindle;
  return ParseResult::Built;
}
