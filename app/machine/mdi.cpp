// MDI: the line reader, its refusals and the motion sequence. Owns the
// modal state, the prepared motion, the status line and the history. A
// refused line moves nothing and switches no output: the M codes are
// checked before anything is applied and sent to the card only once the
// targets have passed the soft limits. GUI thread only.
#include "mdi.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "card_calls.h"
#include "axis_moves.h"
#include "machine_operations.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "operator_number.h"
#include "runtime_settings.h"
#include "table_geometry.h"
#include "ui_texts.h"

namespace {

struct MdiState {
  MdiModalStateRecord modal;
  MdiMotionRecord motion;
  std::wstring status_text;          // empty until the first command
  int32_t status_colour = 0;         // 1 running, 2 done, 3 error
  std::vector<std::wstring> history;  // newest first
};

MdiState& State() {
  static MdiState state;
  return state;
}

enum : int32_t { kColourRunning = 1, kColourDone = 2, kColourError = 3 };

constexpr uint32_t kMotionTimeoutMs = 180000;  // a move still running after this is stopped
constexpr uint32_t kSettleMs = 200;            // an axis standing this long after its command has arrived or failed
constexpr float kOnTargetMm = 0.01f;
constexpr uint8_t kAllAxes = 5;

void SetStatus(const std::wstring& text, int32_t colour) {
  State().status_text = text;
  State().status_colour = colour;
}

std::wstring Letter(wchar_t c) { return std::wstring(1, c); }

// The shortest decimal text of a value, for an unsupported code as typed.
std::wstring ShortText(double v) {
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, v);
  if (r.ec != std::errc()) return L"?";
  return std::wstring(text, r.ptr);
}

// Up to the first ';', without the parenthesised comments, in upper case.
std::wstring CleanLine(const std::wstring& line) {
  std::wstring out;
  bool comment = false;
  for (wchar_t c : line) {
    if (c == L';') break;
    if (c == L'(') {
      comment = true;
      continue;
    }
    if (c == L')') {
      comment = false;
      continue;
    }
    if (comment) continue;
    out.push_back(c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c);
  }
  return out;
}

bool IsStrayNumberChar(wchar_t c) { return (c >= L'0' && c <= L'9') || c == L'.' || c == L'-' || c == L'+'; }

// Largest F word, mm/min; the motion runs at most at the jog velocity anyway.
constexpr double kLargestFeedWord = 60000.0;
constexpr double kLargestLineNumber = 99999.0;

// The values a word may take, whether the machine is homed or not: an axis
// word (absolute or an increment) no larger than that axis' travel, a
// spindle speed up to the spindle maximum, a line number of five digits.
// F is tested for its upper end here; F of 0 or less has its own refusal.
bool WordInRange(wchar_t letter, double v) {
  const CardMotionParams& m = MotionParams();
  switch (letter) {
    case L'X':
    case L'Y':
    case L'Z': {
      const int32_t travel = letter == L'X' ? m.TravelX : letter == L'Y' ? m.TravelY : m.TravelZ;
      return std::fabs(v) <= (travel > 0 ? static_cast<double>(travel) : kUnsetTravelMm);
    }
    case L'S':
      return v >= 0 && v <= (m.SpindleMax > 0 ? std::min(m.SpindleMax, 65535) : 65535);
    case L'F':
      return v <= kLargestFeedWord;
    case L'N':
      return v >= 0 && v <= kLargestLineNumber && v == std::trunc(v);
    default:
      return true;
  }
}

// The modal group of a G code MDI takes, or -1.
int GModalGroup(int g) {
  switch (g) {
    case 0: case 1: return 0;    // motion
    case 90: case 91: return 1;  // distance
    case 17: return 2;           // plane
    case 21: return 3;           // units
    case 94: return 4;           // feed mode
    default: return -1;
  }
}

struct MdiWords {
  int32_t motion_mode = 0;
  bool absolute = true;
  bool has_f = false, has_s = false, has_m = false;
  double f = 0, s = 0;
  int m = 0;
  bool has_axis[3] = {};
  double axis[3] = {};
};

// The scan of a cleaned line. False with the reason in error; nothing is applied here.
bool ScanWords(const std::wstring& text, MdiWords* w, std::wstring* error) {
  bool seen[26] = {};       // letters other than G met so far
  bool group_seen[5] = {};  // G modal groups met so far
  size_t i = 0;
  while (i < text.size()) {
    const wchar_t c = text[i];
    if (c < L'A' || c > L'Z') {
      // A number that belongs to no letter ("X1 0", a decimal comma in "X10,5")
      // would otherwise be dropped and the machine sent elsewhere than meant.
      if (IsStrayNumberChar(c)) {
        *error = UiPick(L"Harfi olmayan sayı: ", L"Number without a letter: ") + Letter(c);
        return false;
      }
      ++i;
      continue;
    }
    double v = 0;
    size_t end = 0;
    const OperatorNumberRead read = ReadOperatorNumberChecked(text, i + 1, &v, &end);
    if (read == OperatorNumberRead::Exponent) {
      *error = UiPick(L"Sayıda üs kullanılamaz: ", L"No exponent allowed in a number: ") + Letter(c);
      return false;
    }
    if (read != OperatorNumberRead::Number) {
      *error = UiPick(L"Harften sonra sayı yok: ", L"Missing number after letter: ") + Letter(c);
      return false;
    }
    i = end;
    // The same word twice leaves it to chance which one the operator meant.
    if (c != L'G') {
      if (seen[c - L'A']) {
        *error = UiPick(L"Tekrarlanan kelime: ", L"Repeated word: ") + Letter(c);
        return false;
      }
      seen[c - L'A'] = true;
      if (!WordInRange(c, v)) {
        *error = UiPick(L"Sayı aralık dışı: ", L"Number out of range: ") + Letter(c);
        return false;
      }
    }
    switch (c) {
      case L'F':
        w->has_f = true;
        w->f = v;
        break;
      case L'G': {
        int g = -1;
        const int group = OperatorWholeCode(v, &g) ? GModalGroup(g) : -1;
        if (group < 0) {
          *error = UiPick(L"MDI'da desteklenmiyor: G", L"Not supported in MDI: G") + ShortText(v);
          return false;
        }
        if (group_seen[group]) {
          *error = UiPick(L"Tekrarlanan kelime: ", L"Repeated word: ") + Letter(c);
          return false;
        }
        group_seen[group] = true;
        if (g == 0 || g == 1) w->motion_mode = g;
        if (g == 90 || g == 91) w->absolute = g == 90;
        break;
      }
      case L'M': {
        int m = -1;
        if (!OperatorWholeCode(v, &m)) {
          *error = UiPick(L"MDI'da desteklenmiyor: M", L"Not supported in MDI: M") + ShortText(v);
          return false;
        }
        w->has_m = true;
        w->m = m;
        break;
      }
      case L'N':
        break;
      case L'S':
        w->has_s = true;
        w->s = v;
        break;
      case L'X':
      case L'Y':
      case L'Z':
        w->has_axis[c - L'X'] = true;
        w->axis[c - L'X'] = v;
        break;
      default:
        *error = UiPick(L"Tanınmayan kelime: ", L"Unknown word: ") + Letter(c);
        return false;
    }
  }
  return true;
}

bool IsMdiMCode(int m) { return m == 3 || m == 4 || m == 5 || m == 8 || m == 9; }

void ApplyMCode(int m) {
  OperatorControlsRecord& controls = OperatorControls();
  const CardLibraryEntries& card = Card();
  switch (m) {
    case 3:
    case 4:
      controls.SpindleOn = true;
      if (card.OUT_CHANGE) card.OUT_CHANGE(0, 1);
      if (card.SPINDLE_RUN) card.SPINDLE_RUN(1);
      break;
    case 5:
      // The spindle relay (output 0) is released by the supervisor's relay hold.
      controls.SpindleOn = false;
      if (card.SPINDLE_RUN) card.SPINDLE_RUN(0);
      break;
    case 8:
      controls.Water = true;
      if (card.OUT_CHANGE) card.OUT_CHANGE(1, 1);
      break;
    case 9:
      controls.Water = false;
      if (card.OUT_CHANGE) card.OUT_CHANGE(1, 0);
      break;
    default:
      return;
  }
  RedrawPanel(PanelId::Spindle);
}

// The target check of every commanded move: a target outside the travel
// is refused, not shortened, so the machine never ends where the line did
// not say.
bool CheckAxisLimit(int axis, float target, std::wstring* error) {
  const TableGeometry g = CurrentTableGeometry();
  const SoftLimitInputs in = LiveSoftLimitInputs();
  if (CheckMoveTarget(g, in, axis, MoveFrame::Work, target) == TargetVerdict::Inside) return true;
  double low = 0, high = 0;
  AllowedTargetRange(g, in, axis, MoveFrame::Work, &low, &high);
  static const wchar_t* const kName[3] = {L"X", L"Y", L"Z"};
  *error = std::wstring(kName[axis]) + UiPick(L" sınır dışı: izin verilen ", L" out of limits: allowed ") +
           kName[axis] + L" " + FormatMillimetres3(low) + L" ~ " + FormatMillimetres3(high);
  return false;
}

void AddToHistory(const std::wstring& line) {
  std::vector<std::wstring>& h = State().history;
  if (!h.empty() && h.front() == line) return;
  h.insert(h.begin(), line);
  if (h.size() > kMdiHistoryMax) h.pop_back();
}

uint8_t AxisStatus(uint8_t axis) {
  return Card().GET_AXIS_STATUS ? static_cast<uint8_t>(Card().GET_AXIS_STATUS(axis)) : 0;
}

MoveResult MoveAxis(int axis, float target) {
  const CardMotionParams& p = MotionParams();
  return CommandAxisMove(axis, MoveFrame::Work, p.JogAcceleration, State().motion.Speed, p.JogDeceleration, target);
}

// A move the card or the target check refused ends the line: what MDI
// already set moving is stopped, and the operator is told which.
void EndRefused() {
  for (uint8_t axis = 0; axis < 3; ++axis)
    if (AxisStatus(axis) != 0 && Card().SOFT_STOP) Card().SOFT_STOP(axis);
  RunControl().MdiStep = 0;
  SetStatus(MoveRefusalText(LastMoveRefusal()), kColourError);
}

// Steps 2 and 6: wait until Z is on target, or stands away from it.
void WaitForZ(int32_t next, uint32_t now) {
  MdiMotionRecord& m = State().motion;
  if (std::fabs(LivePositions().Work[2] - m.TargetZ) < kOnTargetMm) {
    RunControl().MdiStep = next;
  } else if (now - m.StepStartTick > kSettleMs && AxisStatus(2) == 0) {
    m.TargetMissed = true;
    RunControl().MdiStep = next;
  }
}

}  // namespace

MdiModalStateRecord& MdiModalState() { return State().modal; }
const MdiMotionRecord& MdiMotion() { return State().motion; }
std::wstring& MdiStatusText() { return State().status_text; }
int32_t& MdiStatusColour() { return State().status_colour; }
const std::vector<std::wstring>& MdiHistory() { return State().history; }

bool ExecuteMdiLine(const std::wstring& line, std::wstring& error) {
  if (const SafetyReason refused = ActionRefusal(MachineAction::Mdi); refused.Any()) {
    error = ReasonText(refused);
    return false;
  }
  MdiWords w;
  w.motion_mode = State().modal.MotionMode;
  w.absolute = State().modal.Absolute;
  if (!ScanWords(CleanLine(line), &w, &error)) return false;

  MdiModalStateRecord& modal = State().modal;
  modal.MotionMode = w.motion_mode;
  modal.Absolute = w.absolute;
  if (w.has_f) {
    if (w.f <= 0) {
      error = UiPick(L"F sıfırdan büyük olmalı.", L"F must be greater than zero.");
      return false;
    }
    modal.Feed = w.f;
  }
  const CardMotionParams& params = MotionParams();
  // The scan held S to 0 .. the spindle maximum.
  if (w.has_s) OperatorControls().SpindleSpeed = static_cast<uint32_t>(w.s);
  if (w.has_m && !IsMdiMCode(w.m)) {
    error = UiPick(L"MDI'da desteklenmiyor: M", L"Not supported in MDI: M") + std::to_wstring(w.m);
    return false;
  }

  const bool moves = w.has_axis[0] || w.has_axis[1] || w.has_axis[2];
  float target[3] = {};
  if (moves) {
    for (int a = 0; a < 3; ++a) {
      const float work = LivePositions().Work[a];
      if (!w.has_axis[a]) {
        target[a] = work;
        continue;
      }
      target[a] = modal.Absolute ? static_cast<float>(w.axis[a]) : work + static_cast<float>(w.axis[a]);
    }
    // Z first: its refusal is the one the operator is used to; X and Y are held to the same limits.
    for (int a : {2, 0, 1}) {
      if (w.has_axis[a] && !CheckAxisLimit(a, target[a], &error)) return false;
    }
  }

  if (w.has_m) ApplyMCode(w.m);

  if (!moves) {
    SetStatus(UiPick(L"Uygulandı: ", L"Applied: ") + line, kColourDone);
  } else {
    MdiMotionRecord& m = State().motion;
    m.TargetX = target[0];
    m.TargetY = target[1];
    m.TargetZ = target[2];
    m.MoveXY = w.has_axis[0] || w.has_axis[1];
    m.MoveZ = w.has_axis[2];
    m.ZRises = target[2] > LivePositions().Work[2];
    double speed = modal.MotionMode == 0 ? params.JogVelocity : modal.Feed;
    speed = std::max(1.0, std::min(speed, static_cast<double>(params.JogVelocity)));
    m.Speed = static_cast<uint16_t>(speed);
    m.TargetMissed = false;
    RunControl().Paused = false;
    if (Card().PAUSE_MAC) Card().PAUSE_MAC(0);
    RunControl().MdiStep = 1;
    SetStatus(UiPick(L"Çalışıyor: ", L"Running: ") + line, kColourRunning);
  }
  AddToHistory(line);
  return true;
}

void MdiMotionStep() {
  RunControlRecord& run = RunControl();
  if (run.MdiStep == 0) return;
  const uint32_t now = NowMs();
  MdiMotionRecord& m = State().motion;
  if (run.StopSequence != 0 || !CardLinkState().Connected || AlarmFlags().EStopActive) {
    run.MdiStep = 0;
    SetStatus(UiPick(L"Durduruldu", L"Stopped"), kColourError);
    return;
  }
  const bool commanding = run.MdiStep == 1 || run.MdiStep == 3 || run.MdiStep == 5;
  if (!commanding && now - m.StepStartTick > kMotionTimeoutMs) {
    if (Card().FINISH_STOP) Card().FINISH_STOP(kAllAxes);
    run.MdiStep = 0;
    SetStatus(UiPick(L"Zaman aşımı: hareket durduruldu", L"Timeout: motion stopped"), kColourError);
    return;
  }
  if (m.TargetMissed) {
    m.TargetMissed = false;
    run.MdiStep = 0;
    const AxisPositions& p = LivePositions();
    SetStatus(UiPick(L"Hedefe ulaşılamadı: X ", L"Target not reached: X ") + FormatMillimetres3(p.Work[0]) +
                  L"  Y " + FormatMillimetres3(p.Work[1]) + L"  Z " + FormatMillimetres3(p.Work[2]),
              kColourError);
    return;
  }
  const CardMotionParams& params = MotionParams();
  switch (run.MdiStep) {
    case 1:
      if (m.MoveZ && m.ZRises) {
        if (!MoveTaken(MoveAxis(2, m.TargetZ))) return EndRefused();
        m.StepStartTick = now;
        run.MdiStep = 2;
        SetStatus(UiPick(L"Çalışıyor: Z yukarı", L"Running: Z up"), kColourRunning);
      } else {
        run.MdiStep = 3;
      }
      break;
    case 2:
      WaitForZ(3, now);
      break;
    case 3:
      if (!m.MoveXY) {
        run.MdiStep = 5;
        break;
      }
      if (!MoveTaken(CommandXYMove(MoveFrame::Work, params.JogAcceleration, m.Speed, params.JogDeceleration, m.TargetX,
                                   m.TargetY)))
        return EndRefused();
      m.StepStartTick = now;
      run.MdiStep = 4;
      SetStatus(UiPick(L"Çalışıyor: XY hareketi", L"Running: XY move"), kColourRunning);
      break;
    case 4: {
      const AxisPositions& p = LivePositions();
      if (std::fabs(p.Work[0] - m.TargetX) < kOnTargetMm && std::fabs(p.Work[1] - m.TargetY) < kOnTargetMm) {
        run.MdiStep = 5;
      } else if (now - m.StepStartTick > kSettleMs && AxisStatus(0) == 0 && AxisStatus(1) == 0) {
        m.TargetMissed = true;
        run.MdiStep = 5;
      }
      break;
    }
    case 5:
      if (m.MoveZ && !m.ZRises) {
        if (!MoveTaken(MoveAxis(2, m.TargetZ))) return EndRefused();
        m.StepStartTick = now;
        run.MdiStep = 6;
        SetStatus(UiPick(L"Çalışıyor: Z aşağı", L"Running: Z down"), kColourRunning);
      } else {
        run.MdiStep = 7;
      }
      break;
    case 6:
      WaitForZ(7, now);
      break;
    default:  // 7, and any value no step knows: the sequence ends
      run.MdiStep = 0;
      SetStatus(UiPick(L"Tamamlandı", L"Completed"), kColourDone);
      break;
  }
}

void AbortMdiMotion(const std::wstring& reason) {
  if (RunControl().MdiStep == 0) return;
  RunControl().MdiStep = 0;
  State().motion.TargetMissed = false;
  SetStatus(reason, kColourError);
}

void ResetMdiStateForTest() { State() = MdiState(); }
