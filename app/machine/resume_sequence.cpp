// Resume from line: the armed line, the modal scan of the text before it,
// the confirmation boxes, the card library's parse from the line and its
// checks, the approach in run states 20 to 25, its cancellation and the
// whole-program restore. Owns the resume target, the safe height, the
// spin-up tick and the line-index mode; the armed line and the first block
// of the resumed run live in machine_state.h's records. GUI thread only.
#include "resume_sequence.h"

#include "park_sequences.h"  // RestoreWholeProgramParse

#include <charconv>
#include <cmath>
#include <cwctype>
#include <string>
#include <system_error>
#include <vector>
#include <algorithm>

#include "axis_moves.h"
#include "card_calls.h"
#include "machine_inputs.h"
#include "machine_operations.h"
#include "machine_state.h"
#include "number_text.h"
#include "program_loader.h"
#include "run_watch.h"
#include "runtime_settings.h"
#include "start_sequence.h"
#include "table_geometry.h"
#include "tool_setup.h"
#include "ui_texts.h"

namespace {

// One instance lives for the whole process. Target changes meaning on the way:
// ScanProgramModalState fills it from the program text, ResumeFromLine takes the tool offset off
// it, and at the end it becomes the end point of the block before the resumed one, which is where
// the approach goes.
struct ResumeSequenceState {
  ResumePoint Target;             // work mm
  float SafeZ = 0;                // work mm
  uint32_t SpindleTick = 0;       // ms tick
  // Set to -1 as the last checks of ResumeFromLine pass; the code here does not read it, but hands
  // it out by reference through ResumeLineIndexMode.
  int8_t LineIndexMode = 0;       // -1 undecided after a prepared resume
  double SpindleSpeed = 0;        // rpm: the program's S before the line, 0 none
  // Valid only once the prepare state has run; until then it still holds the tick of an earlier
  // approach.
  uint32_t StartTick = 0;         // ms: the approach began (state 20)
};

// Function-local static, so it is built on first use and does not depend on the initialisation
// order of other globals.
ResumeSequenceState& State() {
  static ResumeSequenceState state;
  return state;
}

constexpr double kSafeHeight = 5.0;            // mm above the work zero at least
// Time between switching the spindle on and lowering Z, so that the tool is turning at speed
// before it reaches the material.
constexpr uint32_t kSpinUpMs = 3000;
constexpr uint16_t kZAcceleration = 250;
constexpr uint16_t kZUpVelocity = 500;         // mm/min
constexpr uint16_t kZDownVelocity = 250;       // mm/min
constexpr uint16_t kZDeceleration = 250;
constexpr size_t kLineTextLimit = 60;          // characters shown of the resume line
// 57 characters plus three dots make the 60 of kLineTextLimit: a 60-character line is shown whole,
// one of 61 becomes 57 and "...". Change the two together.
constexpr size_t kLineTextCut = 57;
constexpr double kSameParseTolerance = 0.0001;  // mm: the parse from the line began at block 0
constexpr double kBlockMatchTolerance = 0.001;  // mm
// Used by FindResumeBlockIndex to compare a block's end with the point read from the text. It is
// ten times wider than kBlockMatchTolerance, which compares two parses of the same program.
constexpr double kTargetMatchTolerance = 0.01;  // mm
constexpr double kApproachMatchTolerance = 0.01;  // mm: the blocks' start point against the text's
constexpr double kMachineTopClearance = 0.5;    // mm below machine Z 0 the safe height stays, homed
constexpr uint32_t kApproachTimeoutMs = 300000; // the whole approach, from state 20 to the start

const wchar_t* ResumeCaption() { return UiPick(L"Satırdan Devam", L"Resume From Line"); }

int ResumeBox(const wchar_t* turkish, const wchar_t* english, uint32_t flags) {
  return ShowBox(UiPick(turkish, english), ResumeCaption(), flags);
}
int ResumeBox(const std::wstring& text, uint32_t flags) { return ShowBox(text, ResumeCaption(), flags); }

bool ProgramPathEmpty() { return LoadedProgram().ProgramPathAnsi[0] == '\0'; }

// The limit itself counts as near. A NaN on either side compares false, so it ends up as a
// mismatch and leads to a refusal rather than to a move.
bool Near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

// Two blocks are the same when their end points and Mode agree; the record's other fields, if they
// differ, do not matter here.
bool SameBlock(const BlockRecord& a, const BlockRecord& b, double tolerance) {
  return Near(a.X, b.X, tolerance) && Near(a.Y, b.Y, tolerance) && Near(a.Z, b.Z, tolerance) && a.Mode == b.Mode;
}

// The program text with comments and everything after ';' left out, in
// upper case.
std::wstring CleanLine(const std::wstring& line) {
  // The comment flag starts afresh for each line, so an unclosed '(' hides the rest of its own
  // line and nothing of the next. "g1 x10 (rough) y5 ; z-3" becomes "G1 X10  Y5 ". Upper case lets
  // the scan and ReadNumber test for capital letters alone.
  std::wstring clean;
  bool comment = false;
  for (wchar_t c : line) {
    if (comment) {
      if (c == L')') comment = false;
      continue;
    }
    // Tested after the comment branch, so a ';' inside parentheses does not end the line.
    if (c == L';') break;
    if (c == L'(') {
      comment = true;
      continue;
    }
    clean.push_back(static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c))));
  }
  return clean;
}

// A decimal number at text[at] as a string-to-double conversion reads it
// (leading blanks and a sign allowed), locale-free; the index after it in *next.
bool ReadNumber(const std::wstring& text, size_t at, double* value, size_t* next) {
  size_t j = at;
  while (j < text.size() && (text[j] == L' ' || text[j] == L'\t')) ++j;
  std::string ascii;
  // Needed because ascii and text run out of step: blanks and a leading '+', which from_chars does
  // not accept, are left out of ascii. For "+1.5Y2" ascii is "1.5" and position is 1, 2, 3, 4;
  // three characters taken give *next = 4, the Y.
  std::vector<size_t> position;  // of each character of ascii in text, and the end
  if (j < text.size() && (text[j] == L'+' || text[j] == L'-')) {
    if (text[j] == L'-') {
      ascii.push_back('-');
      position.push_back(j);
    }
    ++j;
  }
  // The first index after the sign. The test j > body below keeps text[j - 1] inside the number,
  // so a letter in front of it is not taken for an exponent.
  const size_t body = j;
  // Gathers whatever could belong to a number and leaves it to from_chars to decide how much does.
  // "1.2.3" is gathered whole, but only "1.2" is taken and *next points at the second dot; in "1E"
  // the 1 is taken and the E is left.
  for (; j < text.size(); ++j) {
    const wchar_t c = text[j];
    const bool digit = c >= L'0' && c <= L'9';
    // A sign belongs to the number only right after its exponent letter.
    const bool sign = (c == L'+' || c == L'-') && j > body && text[j - 1] == L'E';
    if (!digit && c != L'.' && c != L'E' && !sign) break;
    ascii.push_back(static_cast<char>(c));
    position.push_back(j);
  }
  position.push_back(j);
  // Reached with nothing gathered, as for "X" at the end of a line or "X+". A lone "-" passes here
  // and is refused by from_chars instead. On failure *next is not written.
  if (ascii.empty()) return false;
  const char* first = ascii.data();
  const auto r = std::from_chars(first, first + ascii.size(), *value, std::chars_format::general);
  // A number too large or too small for a double still counts as read, so that the scan goes on
  // after it and not in the middle of its digits.
  if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) return false;
  const size_t taken = static_cast<size_t>(r.ptr - first);
  if (taken == 0) return false;
  *next = position[taken];
  return true;
}

// Takes a zero-based row and gives an empty string for one outside the program, so the question
// can be put together without a check of its own.
std::wstring LineTextForBox(int line) {
  const std::vector<std::wstring>& lines = ProgramLines();
  if (line < 0 || static_cast<size_t>(line) >= lines.size()) return std::wstring();
  const std::wstring& text = lines[static_cast<size_t>(line)];
  if (text.size() > kLineTextLimit) return text.substr(0, kLineTextCut) + L"...";
  return text;
}

// Whole-program restore, then the box: a refusal after the parse from the line.
void RefuseAfterParse(const std::wstring& text, uint32_t icon) {
  // The restore comes before the box, so the library is told to hold the whole program again while
  // the operator is still reading. A text that quotes the library's error report must therefore be
  // built before this call. RunState has not left idle at this point and the armed line is kept,
  // so the operator can try again.
  RestoreWholeProgramParse();
  ResumeBox(text, kBoxOk | icon);
}

// Call it before each group of moves whose arrival is awaited together: it drops the axes of the
// group before, restarts the clock of the wait and forgets the axis that failed last.
void ResetAxisGroup() {
  AxisWaitStateRecord& wait = AxisWaitState();
  for (bool& c : wait.Commanded) c = false;
  wait.MoveStartTick = NowMs();
  wait.FailedAxis = -1;
}

// Call it straight after the refused move, while LastMoveRefusal still describes it. A busy card
// gets the general sentence; other refusals are shown with their own reason.
void CancelWithZRefused() {
  if (LastMoveRefusal().Result != MoveResult::Busy) return CancelResumeFromLine(MoveRefusalText(LastMoveRefusal()));
  CancelResumeFromLine(UiPick(L"Z komutu kabul edilmedi.", L"Z command was not accepted."));
}

// Runs once per resume, in the prepare state, before the first move. It clears what an earlier run
// or the operator may have left behind (stop, fault latch, overrides, handwheel, pause) and
// switches on the chosen water and air. The spindle stays out of it until X and Y have arrived.
// Card functions are tested for null because the library may lack them.
void PrepareOutputs() {
  RunControl().StopSequence = 0;
  AlarmFlags().SpindleFaultLatch = 0;
  OperatorControls().SpindleOverride = 100;
  OperatorControls().SpindlePercent = 100;
  SpindleSliderPosition() = 250;
  RedrawPanel(PanelId::Spindle);
  OperatorControls().HandwheelMode = false;
  if (Card().HAND_WEEL) Card().HAND_WEEL(0);
  RunControl().Paused = false;
  if (Card().PAUSE_MAC) Card().PAUSE_MAC(0);
  if (OperatorControls().Water && Card().OUT_CHANGE) Card().OUT_CHANGE(1, 1);
  if (OperatorControls().Air && Card().OUT_CHANGE) Card().OUT_CHANGE(2, 1);
}

// The spindle runs at the program's speed before the line from its first
// turn: the S goes to the card before the spindle is switched on.
void SendResumeSpindleSpeed() {
  // With S 24000 and SpindleMax 18000 the card gets 18000; a SpindleMax of 0 or less leaves 65535,
  // the most the 16-bit argument holds, as the limit. When the text gave no S, the operator's
  // present speed is kept and sent. The program's S replaces the operator's setting in the record
  // and stays there afterwards.
  OperatorControlsRecord& c = OperatorControls();
  const int32_t top = std::min(MotionParams().SpindleMax > 0 ? MotionParams().SpindleMax : 65535, 65535);
  const double s = State().SpindleSpeed;
  if (s > 0) c.SpindleSpeed = static_cast<uint32_t>(std::min(s, static_cast<double>(top)));
  if (Card().SET_SPINDLE_SPEED) Card().SET_SPINDLE_SPEED(static_cast<uint16_t>(std::min<uint32_t>(c.SpindleSpeed, 65535)));
}

// The height Z rises to first: above the work zero by 5 mm at least, above
// the program's top and never below where Z stands; not homed, 5 mm above
// where Z stands too. Homed, no higher than 0.5 mm below machine Z 0.
double SafeHeight() {
  // Homed with work Z -20, machine Z -60 and a program top of 12, the result is 12. With a program
  // top of 50 it is 39.5, because -20 + 60 - 0.5 is the highest allowed point in work coordinates.
  // Not homed, with work Z 10 and the same top of 12, it is 15.
  const double workZ = LivePositions().Work[2];
  double safeZ = std::max(kSafeHeight, ProgramExtents().MaxZ);
  safeZ = std::max(safeZ, MachineStatus().Homed ? workZ : workZ + kSafeHeight);
  if (MachineStatus().Homed) {
    // Work Z minus machine Z is where machine zero lies in work coordinates. It can be relied on
    // only after homing, hence the condition.
    const double top = workZ - LivePositions().Machine[2] - kMachineTopClearance;
    // The outer max wins when Z already stands inside the top clearance: the first move then keeps
    // its height instead of lowering the tool over the work.
    safeZ = std::max(std::min(safeZ, top), workZ);
  }
  return safeZ;
}

std::wstring Diff2(double v) { return FixedText(v, 2); }

// The start's drift and Z-top checks, each with its question: true when the
// resume may go on. (The travel check comes before, with the refusals.)
bool ResumeChecksPass() {
  // The second button, No, is the default, and any answer but Yes ends the resume, so a stray
  // Enter cannot let it through.
  const uint32_t ask = kBoxYesNo | kBoxIconWarning | kBoxDefaultButton2;
  if (WorkZeroCheckFails()) {
    const WorkZeroDrift& d = LastWorkZeroDrift();
    // Index 0 is G54, index 5 is G59.
    const std::wstring system = IntegerText(54 + WorkSystemIndex());
    const std::wstring diff = L"X " + Diff2(d.X) + L"   Y " + Diff2(d.Y) + L"   Z " + Diff2(d.Z) + L" mm";
    if (ResumeBox(UiEnglish() ? L"WORK ZERO MISMATCH (G" + system +
                                    L")\n\nSaved zero not applied on the card (not homed?).\nDiff   " + diff +
                                    L"\n\nResume with the current zero?"
                              : L"İŞ SIFIRI UYUŞMUYOR (G" + system +
                                    L")\n\nKayıtlı sıfır kartta uygulanmamış (home yapılmadı?).\nFark   " + diff +
                                    L"\n\nMevcut sıfırla devam edilsin mi?",
                  ask) != kBoxResultYes)
      return false;
  }
  // The machine top is a machine coordinate, so without homing there is nothing to compare with
  // and the question is left out.
  if (MachineStatus().Homed && ZLimitCheckFails()) {
    const std::wstring excess = FixedText(ZLimitProgramTopZ(), 1), top = Diff2(ZLimitProgramMaxZ());
    if (ResumeBox(UiEnglish() ? L"Z UPPER LIMIT EXCEEDED\n\nThe program raises Z " + excess +
                                    L" mm beyond the machine top (highest Z " + top +
                                    L").\nCheck the work zero or the safe height.\n\nResume anyway?"
                              : L"Z ÜST SINIR AŞIMI\n\nProgram Z'yi makine üstünün " + excess +
                                    L" mm ötesine çıkarıyor (en yüksek Z " + top +
                                    L").\nParça sıfırını ya da güvenli yüksekliği kontrol edin.\n\nYine de devam "
                                    L"edilsin mi?",
                  ask) != kBoxResultYes)
      return false;
  }
  return true;
}

}  // namespace

// This and the next three hand out references into the state, so a caller can change the values as
// well as read them, even in the middle of an approach.
ResumePoint& ResumeTarget() { return State().Target; }
float& ResumeSafeZ() { return State().SafeZ; }
uint32_t& ResumeSpindleTick() { return State().SpindleTick; }
int8_t& ResumeLineIndexMode() { return State().LineIndexMode; }
int32_t ResumeStartLine() { return LineSelection().ResumeStartLine; }
// Resets this sequence's own state; the armed line, the first block and RunState live in other
// records and keep their values.
void ResetResumeSequenceStateForTest() { State() = ResumeSequenceState(); }

// Arms a zero-based row for ResumeFromLine. Outside idle it beeps and changes nothing, since a run
// or an approach is using the selection; a row outside the program is ignored without a sound.
void SetResumeLine(int row) {
  if (RunControl().RunState != kRunIdle) {
    BeepRefused();
    return;
  }
  if (row < 0 || static_cast<size_t>(row) >= ProgramLines().size()) return;
  LineSelectionRecord& selection = LineSelection();
  selection.CurrentLine = row;
  if (Screen().SelectProgramLine) Screen().SelectProgramLine(row);
  // Row 0 is selected but not armed: going on from the first line is an ordinary start. ResumeLine
  // is -1 whenever nothing is armed here.
  selection.ResumeArmed = row != 0;
  selection.ResumeLine = row != 0 ? row : -1;
  RedrawPanel(PanelId::Main);
}

void ScanProgramModalState(int line, bool* incremental, double* feed, double* spindle) {
  double axis[3] = {0, 0, 0};
  double f = 0, s = 0;
  bool g91 = false;
  const std::vector<std::wstring>& lines = ProgramLines();
  // A line of zero or less reads nothing and leaves all values at 0; one past the end reads the
  // whole program.
  const size_t count = line <= 0 ? 0 : std::min(static_cast<size_t>(line), lines.size());
  for (size_t n = 0; n < count; ++n) {
    const std::wstring text = CleanLine(lines[n]);
    size_t i = 0;
    while (i < text.size()) {
      const wchar_t letter = text[i];
      // Other words, such as M3 or I5, drop out one character at a time, since their digits are
      // not letters of interest either.
      if (letter != L'X' && letter != L'Y' && letter != L'Z' && letter != L'F' && letter != L'S' && letter != L'G') {
        ++i;
        continue;
      }
      double value = 0;
      size_t next = 0;
      // A letter without a number is passed over by itself, so the word right after it is still
      // read.
      if (!ReadNumber(text, i + 1, &value, &next)) {
        ++i;
        continue;
      }
      i = next;
      switch (letter) {
        case L'X': axis[0] = value; break;
        case L'Y': axis[1] = value; break;
        case L'Z': axis[2] = value; break;
        case L'F': f = value; break;
        case L'S': s = value; break;
        default:
          // Exact comparison is fine for whole numbers, and it keeps G90.1 or G92.1 from counting
          // as G90 or G92. Words take effect from left to right: "G92 X5" leaves X at 5 with Y and
          // Z at 0, because the X is read after the zeroing.
          if (value == 92.0) axis[0] = axis[1] = axis[2] = 0;
          else if (value == 91.0) g91 = true;
          else if (value == 90.0) g91 = false;
          break;
      }
    }
  }
  State().Target = {static_cast<float>(axis[0]), static_cast<float>(axis[1]), static_cast<float>(axis[2])};
  if (incremental) *incremental = g91;
  if (feed) *feed = f;
  if (spindle) *spindle = s;
}

// Finds where the parse from the line begins among the whole program's blocks, given its first two
// blocks. A path may pass the same point more than once: if blocks 4 and 9 both equal first, but
// only block 8 ends at Target, the answer is 9. Failing that, the earliest match whose successor
// equals second is taken, then the earliest match at all. 0 means not found. Target must still be
// the text's reading here.
int FindResumeBlockIndex(const BlockRecord& first, const BlockRecord& second) {
  const std::vector<BlockRecord>& blocks = CardBlocks();
  const size_t n = blocks.size();
  if (n < 2) return 0;
  const ResumePoint& target = State().Target;
  int firstMatch = -1;
  int secondMatch = -1;
  // Starts at 1 because a resumed block needs one before it to give the start point; this is also
  // what leaves 0 free to mean not found.
  for (size_t i = 1; i < n; ++i) {
    if (!SameBlock(blocks[i], first, kBlockMatchTolerance)) continue;
    const BlockRecord& before = blocks[i - 1];
    if (Near(before.X, target.X, kTargetMatchTolerance) && Near(before.Y, target.Y, kTargetMatchTolerance) &&
        Near(before.Z, target.Z, kTargetMatchTolerance))
      return static_cast<int>(i);
    // Only remembered, not returned: a later block may still have the right start point, which is
    // the stronger evidence.
    if (secondMatch < 0 && i + 1 < n && SameBlock(blocks[i + 1], second, kBlockMatchTolerance))
      secondMatch = static_cast<int>(i);
    if (firstMatch < 0) firstMatch = static_cast<int>(i);
  }
  if (secondMatch >= 0) return secondMatch;
  return firstMatch >= 0 ? firstMatch : 0;
}

// Checks, asks and prepares, but commands no axis: success ends in kRunResumePrepare and
// ResumeSequenceStep does the moving. Up to the parse from the line a refusal can simply return.
// After it the library holds only part of the program, so each way out has to go through
// RefuseAfterParse.
void ResumeFromLine() {
  const uint32_t warnOk = kBoxOk | kBoxIconWarning;
  if (!CardLinkState().Connected) {
    ResumeBox(L"Kart bağlı değil.", L"Card is not connected.", warnOk);
    return;
  }
  if (LoadedProgram().Loaded != 1 || ProgramPathEmpty()) {
    ResumeBox(L"Önce bir G-kod dosyası açın.", L"Open a G-code file first.", warnOk);
    return;
  }
  if (RunControl().RunState != kRunIdle) {
    ResumeBox(L"Program çalışırken satırdan devam başlatılamaz.\nÖnce durdurun.",
              L"Resume cannot start while the program is running.\nStop it first.", warnOk);
    return;
  }
  // Homing and go-to-origin keep step counters of their own, so an idle RunState does not rule
  // them out.
  if (RunControl().HomeAllSequence != 0 || RunControl().GoToOriginStep != 0) {
    ResumeBox(L"Home / orijine gitme işlemi sürüyor.", L"Homing / go-to-origin is in progress.", warnOk);
    return;
  }
  // The parse from the line reads the file again: it must be the file the operator loaded.
  if (LoadedFileChangedSinceLoad() || CheckLoadedFileUnchanged(true) != LoadedFileCheck::Same) {
    ResumeBox(LoadedFileChangedText(), kBoxOk | kBoxIconError);
    return;
  }
  std::wstring outside;
  if (!CheckProgramTravel(&outside)) {
    ResumeBox(UiPick(L"Satırdan devam reddedildi: ", L"Resume refused: ") + outside, warnOk);
    return;
  }
  LineSelectionRecord& selection = LineSelection();
  const int line = selection.ResumeLine;
  if (line == 0) {
    selection.ResumeArmed = false;
    selection.ResumeLine = -1;
    RunControl().RunState = kRunStartRequested;
    return;
  }
  if (!ResumeChecksPass()) return;

  bool incremental = false;
  double feed = 0, spindle = 0;
  ScanProgramModalState(line, &incremental, &feed, &spindle);
  // In G91 the last X, Y and Z words are distances, not positions, so the scanned point could not
  // be used as a target.
  if (incremental) {
    ResumeBox(L"Bu satıra gelindiğinde program artımlı (G91) modda.\n"
              L"Satırdan devam sadece mutlak (G90) koordinatlarda güvenlidir.",
              L"The program is in incremental (G91) mode at this line.\n"
              L"Resume is only safe with absolute (G90) coordinates.",
              kBoxOk | kBoxIconError);
    return;
  }

  State().SpindleSpeed = spindle;
  // Fixed now, from where Z stands at this moment, so that the question names the same height the
  // first move will go to.
  State().SafeZ = static_cast<float>(SafeHeight());

  const std::wstring lineText = LineTextForBox(line);
  const std::wstring values = feed > 0 ? L"F" + FixedText(feed, 0) + L"   S" + FixedText(spindle, 0)
                                       : UiPick(L"⚠ F BULUNAMADI   S", L"⚠ F NOT FOUND   S") + FixedText(spindle, 0);
  const std::wstring homing = MachineStatus().Homed ? std::wstring()
                                                    : UiPick(L"\n\n⚠ Makine home yapılmamış görünüyor.",
                                                             L"\n\n⚠ The machine does not appear to be homed.");
  const uint32_t askFlags = kBoxYesNo | kBoxIconWarning | kBoxDefaultButton2;
  // A missing S gets no question of its own: SendResumeSpindleSpeed then keeps the present speed.
  if (!(feed > 0) &&
      ResumeBox(L"Seçilen satırdan önce hiçbir F (ilerleme) değeri bulunamadı.\n"
                L"Program bu satırda F değeri vermiyorsa kart en düşük hızla çalışabilir.\n\n"
                L"Yine de devam edilsin mi?",
                L"No F (feed) value was found before the selected line.\n"
                L"If the program gives no F here, the card may run at minimum speed.\n\nContinue anyway?",
                askFlags) != kBoxResultYes)
    return;

  // A reference to the text's reading, still without the tool offset; the box therefore shows the
  // coordinates as the operator finds them in the program.
  const ResumePoint& target = State().Target;
  const std::wstring number = IntegerText(static_cast<uint32_t>(line + 1));
  const std::wstring sz = FixedText(State().SafeZ, 3);
  const std::wstring tx = FixedText(target.X, 3), ty = FixedText(target.Y, 3), tz = FixedText(target.Z, 3);
  // The five steps promise the order of the states in ResumeSequenceStep. When one changes, both
  // language texts must change with it.
  const std::wstring question =
      UiEnglish()
          ? L"Resume from line " + number + L"?\n\n   " + lineText + L"\n\nResume values:  " + values +
                L"\n\nThe machine will move in this order:\n   1) Z rises to safe height  (Z " + sz +
                L")\n   2) Moves to the start point  (X " + tx + L"   Y " + ty +
                L")\n   3) Spindle starts\n   4) Z descends to start depth  (Z " + tz +
                L")\n   5) Program continues from this line\n\n"
                L"Make sure the work zero (X/Y/Z) and the tool are the SAME as in the program." +
                homing
          : number + L". satırdan devam edilsin mi?\n\n   " + lineText + L"\n\nDevam değerleri:  " + values +
                L"\n\nMakine şu sırayla hareket edecek:\n   1) Z güvenli yüksekliğe çıkar  (Z " + sz +
                L")\n   2) Başlangıç noktasına gider  (X " + tx + L"   Y " + ty +
                L")\n   3) Spindle çalışır\n   4) Z başlangıç derinliğine iner  (Z " + tz +
                L")\n   5) Program bu satırdan devam eder\n\n"
                L"İş sıfırının (X/Y/Z) ve takımın programla AYNI olduğundan emin olun." +
                homing;
  if (ResumeBox(question, askFlags) != kBoxResultYes) return;

  SetStartTool(0);
  // The program's copies must be the blocks of this tool setup, or the
  // parse from the line would be looked for among other blocks.
  if (ReparseIfToolSetupChanged() == ReparseResult::Refused) {
    ResumeBox(UiPick(L"Program bu satırdan ayrıştırılamadı.\n", L"The program could not be parsed from this line.\n") +
                  FormatGcodeParseError(nullptr),
              kBoxOk | kBoxIconError);
    return;
  }
  SendToolSetupThroughCard();
  // The line goes to the parser zero-based. A library without the function gives 0, which is
  // handled below like a failed parse.
  const int parsed =
      Card().GCODE_PARSER ? Card().GCODE_PARSER(LoadedProgram().ProgramPathAnsi, static_cast<uint32_t>(line)) : 0;
  // Whatever the result, the library no longer holds the whole program.
  LoadedProgram().PartialParse = true;
  if (parsed <= 0) {
    // The reason first: the restoring parse replaces the library's error report.
    const std::wstring reason = FormatGcodeParseError(nullptr);
    RefuseAfterParse(UiPick(L"Program bu satırdan ayrıştırılamadı.\n",
                            L"The program could not be parsed from this line.\n") +
                         reason,
                     kBoxIconError);
    return;
  }

  // Starts zeroed, so the comparison below has defined values even when the library has no read
  // function.
  BlockRecord first{};
  if (Card().GCODE_CARD_READ) Card().GCODE_CARD_READ(0, &first);
  // If the partial parse begins with the same block as the whole program, the library is taken to
  // have ignored the line number, and starting would cut the file from its beginning.
  if (!CardBlocks().empty() && SameBlock(first, CardBlocks()[0], kSameParseTolerance)) {
    RefuseAfterParse(
        UiPick(L"DLL programı seçilen satırdan ayrıştırmadı: karta yine dosyanın TAMAMI gönderilecekti.\n\n"
               L"İşlem iptal edildi, makine hareket ettirilmedi.\n\nKontrol edin:\n"
               L"  • GCODE_PARSER döngüsünde 'i < Next_Line_Number' ise blok atlanıyor mu?\n"
               L"  • Exe'nin yanındaki 'Plenar Q7.dll' yeni derlenen sürüm mü?",
               L"The DLL did not parse from the selected line: the WHOLE file would have been sent to the card.\n\n"
               L"Operation cancelled, the machine was not moved.\n\nCheck:\n"
               L"  • Does the GCODE_PARSER loop skip blocks when 'i < Next_Line_Number'?\n"
               L"  • Is 'Plenar Q7.dll' next to the exe the newly built version?"),
        kBoxIconError);
    return;
  }
  BlockRecord second{};
  if (Card().GCODE_CARD_READ) Card().GCODE_CARD_READ(1, &second);
  // Has to come after both reads and before the tool offset is taken off Target, since the search
  // compares with the point as scanned.
  ResumeFirstBlock() = FindResumeBlockIndex(first, second);

  const int32_t active = OperatorControls().ActiveTool;
  if (Card().GCODE_START_TOOL) {
    // Asked while the library still holds the parse from the line, so the answer is about the
    // resumed part; after a restore it would be about the whole program.
    const int tool = Card().GCODE_START_TOOL();
    if (tool != active) {
      const std::wstring t = IntegerText(tool), a = IntegerText(active);
      RefuseAfterParse(UiEnglish() ? L"This line runs with T" + t + L", but the head down is T" + a +
                                         L".\n\nOperation cancelled, the machine was not moved.\nLower the T" + t +
                                         L" head first and set the active tool to T" + t +
                                         L" in Setup > User > Tool Offsets."
                                   : L"Bu satır T" + t + L" ile çalışıyor, ama aşağıdaki kafa T" + a +
                                         L".\n\nİşlem iptal edildi, makine hareket ettirilmedi.\nÖnce T" + t +
                                         L" kafasını indirin ve Ayarlar > Kullanıcı > Takım Ofsetleri'nde aktif takımı T" +
                                         t + L" yapın.",
                       kBoxIconWarning);
      return;
    }
  }
  // Tools 2 to 5 use entries 0 to 3 of the table, so tool 3 reads entry 1; tool 1 has no offset.
  // With a text X of 100 and an offset of 30 the target becomes 70, the form in which it is
  // compared with the blocks below.
  if (active >= 2 && active <= 5) {
    const float* offset = CurrentRuntimeSettings().ToolOffsetMm[active - 2];
    State().Target.X -= offset[0];
    State().Target.Y -= offset[1];
    State().Target.Z -= offset[2];
  }
  // The card continues from the end of the block before the resumed one, so
  // that is where the approach goes; the text's reading must agree with it.
  const int firstBlock = ResumeFirstBlock();
  // Catches the 0 of a failed search before firstBlock - 1 is used as an index.
  if (firstBlock < 1 || static_cast<size_t>(firstBlock) > CardBlocks().size()) {
    RefuseAfterParse(UiPick(L"Bu satırın başlangıç noktası programın bloklarında bulunamadı.\n\n"
                            L"İşlem iptal edildi, makine hareket ettirilmedi.",
                            L"The start point of this line could not be found in the program's blocks.\n\n"
                            L"Operation cancelled, the machine was not moved."),
                     kBoxIconError);
    return;
  }
  const BlockRecord& before = CardBlocks()[static_cast<size_t>(firstBlock - 1)];
  // A copy, because Target itself is overwritten once the two readings agree.
  const ResumePoint text = State().Target;
  // Two independent readings of the start point, the parser's and the text scan's, must agree
  // within 0.01 mm on each axis. A wrong block match or a misread word shows up here, before
  // anything moves.
  if (!Near(before.X, text.X, kApproachMatchTolerance) || !Near(before.Y, text.Y, kApproachMatchTolerance) ||
      !Near(before.Z, text.Z, kApproachMatchTolerance)) {
    const std::wstring blocks = L"X " + FixedText(before.X, 3) + L"  Y " + FixedText(before.Y, 3) + L"  Z " +
                                FixedText(before.Z, 3);
    const std::wstring scanned =
        L"X " + FixedText(text.X, 3) + L"  Y " + FixedText(text.Y, 3) + L"  Z " + FixedText(text.Z, 3);
    RefuseAfterParse(UiEnglish() ? L"The start point from the program's blocks (" + blocks +
                                       L") differs from the one read from the program text (" + scanned +
                                       L").\n\nOperation cancelled, the machine was not moved."
                                 : L"Programın bloklarından gelen başlangıç noktası (" + blocks +
                                       L") program metninden okunandan (" + scanned +
                                       L") farklı.\n\nİşlem iptal edildi, makine hareket ettirilmedi.",
                     kBoxIconError);
    return;
  }
  State().Target = {static_cast<float>(before.X), static_cast<float>(before.Y), static_cast<float>(before.Z)};
  selection.ResumeStartLine = line;
  // From here on nothing can refuse any more: the selection is disarmed and RunState changes last,
  // when all that the steps read is in place.
  State().LineIndexMode = -1;
  selection.ResumeArmed = false;
  selection.ResumeLine = -1;
  RunControl().RunState = kRunResumePrepare;
}

// Meant to be called again and again: a call does at most one state and never waits inside. A
// state first waits for the move ordered by the one before it, then orders its own; kRunResumeXY,
// for instance, waits for Z to reach the safe height and then sends X and Y.
void ResumeSequenceStep() {
  RunControlRecord& run = RunControl();
  // Relies on the resume states having consecutive values from kRunResumePrepare to
  // kRunResumeStart.
  if (run.RunState < kRunResumePrepare || run.RunState > kRunResumeStart) return;
  // Tested before the states, since PrepareOutputs clears StopSequence and would otherwise wipe
  // out a stop that arrived before the first step. It ends without the cancellation box.
  if (run.StopSequence != 0) {
    run.RunState = kRunIdle;
    RestoreWholeProgramParse();
    return;
  }
  // The prepare state is left out because it is the one that sets StartTick. The unsigned
  // difference stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100 is 512 ms.
  if (run.RunState != kRunResumePrepare && static_cast<uint32_t>(NowMs() - State().StartTick) > kApproachTimeoutMs) {
    CancelResumeFromLine(UiPick(L"başlangıç noktasına yaklaşma zaman aşımına uğradı.",
                                L"the approach to the start point timed out."));
    return;
  }
  switch (run.RunState) {
    case kRunResumePrepare:
      State().StartTick = NowMs();
      PrepareOutputs();
      run.RunState = kRunResumeSafeZ;
      return;
    case kRunResumeSafeZ:
      ResetAxisGroup();
      if (!MoveAxisTo(2, kZAcceleration, kZUpVelocity, kZDeceleration, State().SafeZ)) {
        CancelWithZRefused();
        return;
      }
      run.RunState = kRunResumeXY;
      return;
    case kRunResumeXY: {
      // 0 means still under way, a negative value that an axis did not get there, and a positive
      // one that the move is done; the later states read it the same way.
      const int arrived = CheckAxesAtTarget();
      if (arrived == 0) return;
      if (arrived < 0) {
        CancelResumeFromLine(FormatAxisNotReachedMessage());
        return;
      }
      ResetAxisGroup();
      const CardMotionParams& m = MotionParams();
      // Both moves are sent before either answer is looked at, so one axis may already be moving
      // when the other is refused; CancelResumeFromLine stops it.
      const bool x = MoveAxisTo(0, m.JogAcceleration, m.JogVelocity, m.JogDeceleration, State().Target.X);
      const bool y = MoveAxisTo(1, m.JogAcceleration, m.JogVelocity, m.JogDeceleration, State().Target.Y);
      if (!x || !y) {
        if (LastMoveRefusal().Result != MoveResult::Busy) {
          CancelResumeFromLine(MoveRefusalText(LastMoveRefusal()));
          return;
        }
        CancelResumeFromLine(UiPick(L"X/Y komutu kabul edilmedi.", L"X/Y command was not accepted."));
        return;
      }
      run.RunState = kRunResumeSpindle;
      return;
    }
    case kRunResumeSpindle: {
      const int arrived = CheckAxesAtTarget();
      if (arrived == 0) return;
      if (arrived < 0) {
        CancelResumeFromLine(FormatAxisNotReachedMessage());
        return;
      }
      SendResumeSpindleSpeed();
      OperatorControls().SpindleOn = true;
      if (Card().OUT_CHANGE) Card().OUT_CHANGE(0, 1);
      if (Card().SPINDLE_RUN) Card().SPINDLE_RUN(1);
      // Taken after the spindle is switched on, so the full spin-up time counts from there.
      State().SpindleTick = NowMs();
      run.RunState = kRunResumeZDown;
      return;
    }
    case kRunResumeZDown:
      // X and Y were confirmed in the state before, so only time is awaited here: with a tick of
      // 10000 the descent is ordered from 13000 on.
      if (NowMs() - State().SpindleTick < kSpinUpMs) return;
      ResetAxisGroup();
      if (!MoveAxisTo(2, kZAcceleration, kZDownVelocity, kZDeceleration, State().Target.Z)) {
        CancelWithZRefused();
        return;
      }
      // Called once as the descent begins, whereas SendStartCommand may be repeated over many
      // steps; it must not move into the next state, which runs again on each call.
      BeginStartCommand();
      run.RunState = kRunResumeStart;
      return;
    case kRunResumeStart: {
      const int arrived = CheckAxesAtTarget();
      if (arrived == 0) return;
      if (arrived < 0) {
        CancelResumeFromLine(FormatAxisNotReachedMessage());
        return;
      }
      switch (SendStartCommand()) {
        case StartCommandAnswer::Taken:
          run.RunState = kRunRunning;
          return;
        // The state is kept, so the next step checks the position and asks again, until the card
        // takes the command, the attempt is given up or the whole approach times out.
        case StartCommandAnswer::AskAgain:
          return;
        case StartCommandAnswer::GaveUp:
          CancelResumeFromLine(UiPick(L"Kart başlatma komutunu almadı (kart meşgul).",
                                      L"The card did not take the start command (card busy)."));
          return;
      }
      return;
    }
    default:
      return;
  }
}

// RunState goes idle first, so a step that comes in while the box is open returns at once. The
// spindle is switched off and moving axes are stopped before the parse and the box, which may take
// time.
void CancelResumeFromLine(const std::wstring& reason) {
  RunControl().RunState = kRunIdle;
  OperatorControls().SpindleOn = false;
  if (Card().OUT_CHANGE) Card().OUT_CHANGE(0, 0);
  if (Card().SPINDLE_RUN) Card().SPINDLE_RUN(0);
  // Only axes that report a status other than 0 get a stop, and only if the library has both
  // functions.
  for (uint8_t axis = 0; axis < 3; ++axis)
    if (Card().GET_AXIS_STATUS && Card().GET_AXIS_STATUS(axis) != 0 && Card().SOFT_STOP) Card().SOFT_STOP(axis);
  // Nothing to restore when the library already holds the whole program, as it may when another
  // caller cancels.
  if (LoadedProgram().PartialParse) RestoreWholeProgramParse();
  ResumeBox(UiPick(L"Satırdan devam iptal edildi.\n", L"Resume from line cancelled.\n") + reason,
            kBoxOk | kBoxIconWarning);
}
