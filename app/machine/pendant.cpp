// The serial handwheel pendant service: the line protocol and the per-tick
// state machine (scan and open the port, wait for the pendant's HI, read
// its lines, turn wheel counts into REMOTE_WHEEL moves of the engaged axis,
// zero work axes on HB, send the GW status report). The serial port is the
// PendantSerialPort that the program installs; the Win32 one lives in
// pendant_port_win.cpp. The pendant is outside input: every line is checked
// whole before anything acts on it. GUI thread only (the supervisor tick).
#include "pendant.h"

#include "card_calls.h"
#include "machine_operations.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "runtime_settings.h"
#include "table_geometry.h"
#include "ui_texts.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

constexpr const char* kPendantIdentity = "TALVEX-HW";
constexpr int kMaxFields = 8;
constexpr size_t kVersionCap = 15;       // characters of the version text
constexpr uint32_t kScanIntervalMs = 1000;
constexpr uint32_t kIdentifyTimeoutMs = 10000;  // before trying the next candidate
constexpr uint32_t kWheelTimeoutMs = 300;       // an HW older than this releases the wheel
constexpr uint32_t kStandTimeoutMs = 1000;      // wheel still this long: target back to the axis
constexpr uint32_t kZeroRepeatMs = 2000;
constexpr uint32_t kReportRepeatMs = 500;
constexpr int kReadsPerTick = 8;
constexpr int kReadChunk = 256;
constexpr double kOffsetUnknown = 1e300;
constexpr double kOffsetMovedMm = 0.01;

struct PendantState {
  bool PortOpen = false;
  bool Identified = false;
  std::wstring VersionText;       // at most 15 characters
  PendantLineAssembler Lines;
  uint32_t PortOpenTick = 0;      // ms
  int32_t CandidateCount = 0;     // ports found by the last scan
  int32_t RotationIndex = 0;      // candidate of the last open attempt
  uint32_t LastScanTick = 0;      // ms
  int32_t SelectedAxis = 0;       // 0 none, 1 X, 2 Y, 3 Z
  int32_t Multiplier = 1;         // 1, 10, 100: 0.01, 0.1, 1 mm per count
  int32_t Count = 0;              // encoder counts
  int32_t CountBaseline = 0;      // counts already turned into motion
  bool BaselineSet = false;       // an HW arrived since the port opened
  uint32_t LastWheelTick = 0;     // ms, last HW
  uint32_t LastCountChangeTick = 0;  // ms
  int32_t EngagedAxis = 0;        // REMOTE_WHEEL axis code: 0 none, 1 X, 2 Y, 3 Z
  double WheelTarget = 0;         // work mm
  double Accumulated = 0;         // mm commanded since the axis was engaged
  double LastOffset[3] = {kOffsetUnknown, kOffsetUnknown, kOffsetUnknown};  // machine - work, mm
  bool PreviouslyActive = false;
  int32_t Indicator = -1;         // last state shown to the jog panel: 0 none, 1 active
  std::string LastReport;         // last GW payload sent
  uint32_t LastReportTick = 0;    // ms
  int32_t LastZeroSequence = -1;  // sequence of the last accepted HB
  uint32_t LastZeroTick = 0;      // ms
};

PendantState& State() {
  static PendantState state;
  return state;
}

PendantSerialPort*& Port() {
  static PendantSerialPort* port = nullptr;
  return port;
}

bool Active() { return State().PortOpen && State().Identified; }

// --- Parsing ---

bool ParseInt32(std::string_view text, int32_t* value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, *value, 10);
  return r.ec == std::errc() && r.ptr == end;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

uint8_t XorOf(std::string_view bytes) {
  uint8_t x = 0;
  for (char c : bytes) x ^= static_cast<uint8_t>(c);
  return x;
}

// The comma-separated fields, empty ones skipped, at most kMaxFields.
int SplitFields(std::string_view payload, std::string_view* fields) {
  int count = 0;
  size_t start = 0;
  while (start <= payload.size() && count < kMaxFields) {
    size_t comma = payload.find(',', start);
    if (comma == std::string_view::npos) comma = payload.size();
    if (comma > start) fields[count++] = payload.substr(start, comma - start);
    start = comma + 1;
  }
  return count;
}

std::string VersionRun(std::string_view field) {
  std::string v;
  for (char c : field) {
    if (!((c >= '0' && c <= '9') || c == '.') || v.size() >= kVersionCap) break;
    v.push_back(c);
  }
  return v;
}

void AppendFixed3(std::string& out, float value) {
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                               std::chars_format::fixed, 3);
  if (r.ec == std::errc()) out.append(buffer, r.ptr);
}

void AppendInt(std::string& out, int64_t value) {
  char buffer[24];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, r.ptr);
}

// --- Machine conditions ---

bool ParkingOrHoming() {
  const RunControlRecord& rc = RunControl();
  return rc.HomeAllSequence != 0 || rc.G28ParkStep != 0 || rc.GoToOriginStep != 0;
}

// Remote handwheel moves came with card firmware 1.1.5.
bool CardTakesRemoteWheel() {
  if (Card().GET_CARD_VERSION == nullptr) return false;
  uint8_t firmware[3] = {};
  uint8_t boot[3] = {};
  if (Card().GET_CARD_VERSION(firmware, boot) != 1) return false;
  const uint32_t version = (uint32_t{firmware[0]} << 16) | (uint32_t{firmware[1]} << 8) | firmware[2];
  return version >= ((1u << 16) | (1u << 8) | 5u);
}

bool WheelJogAllowed(uint32_t now) {
  const PendantState& s = State();
  if (!s.BaselineSet || now - s.LastWheelTick >= kWheelTimeoutMs) return false;
  if (!CardLinkState().Connected) return false;
  if (Card().REMOTE_WHEEL == nullptr || !CardTakesRemoteWheel()) return false;
  if (!ActionAllowed(MachineAction::Handwheel)) return false;
  if (!OperatorControls().HandwheelMode) return false;
  return CardRunState() != kCardExecuting;
}

bool AxisStanding(int axis) {
  return Card().GET_AXIS_STATUS != nullptr && Card().GET_AXIS_STATUS(static_cast<uint8_t>(axis)) == 0;
}

bool ClampWheelTarget(int axis, double* target) { return ClampToSoftLimitsNow(axis, target); }

// mm/min: the coarser the step, the faster, never above the jog velocity.
uint16_t WheelSpeed(int32_t multiplier) {
  const uint16_t jog = MotionParams().JogVelocity;
  uint16_t speed = 600;
  if (multiplier >= 100) speed = jog != 0 ? jog : 3000;
  else if (multiplier >= 10) speed = 2400;
  if (jog != 0) speed = std::min(speed, jog);
  return speed;
}

int32_t MachineStateCode() {
  if (!CardLinkState().Connected) return 4;
  if (AlarmActive()) return 3;
  if (ParkingOrHoming()) return 5;
  const RunControlRecord& rc = RunControl();
  if (rc.RunState == kRunRunning && rc.Paused) return 2;
  if (rc.RunState != kRunIdle || CardRunState() == kCardExecuting) return 1;
  return 0;
}

std::string CurrentReport(bool wheelAllowed) {
  PendantReport r;
  for (int a = 0; a < 3; ++a) {
    r.Work[a] = LivePositions().Work[a];
    r.Machine[a] = LivePositions().Machine[a];
  }
  const OperatorControlsRecord& oc = OperatorControls();
  r.WorkSystem = WorkSystemIndex() + 54;
  r.MachineState = MachineStateCode();
  r.Homed = MachineStatus().Homed;
  r.WheelAllowed = wheelAllowed;
  r.MeasuredFeed = MachineStatus().MeasuredFeed;
  if (!oc.SpindleOn) r.SpindleSpeed = 0;
  else if (RunControl().RunState == kRunIdle) r.SpindleSpeed = oc.SpindleSpeed;
  else r.SpindleSpeed = MachineStatus().GcodeSpindleSpeed;
  r.English = UiEnglish();
  if (CardLinkState().Connected && Card().GET_AXIS_STATUS != nullptr) {
    for (int a = 0; a < 3; ++a) {
      if (Card().GET_AXIS_STATUS(static_cast<uint8_t>(a)) != 0) r.MovingAxes |= 1 << a;
    }
  }
  return BuildPendantReport(r);
}

// --- Port handling ---

void OpenPendantPort(const std::wstring& name, uint32_t now) {
  PendantSerialPort* port = Port();
  if (port == nullptr || !port->Open(name)) return;  // the next scan tries again
  PendantState& s = State();
  s.PortOpen = true;
  s.Identified = false;
  s.PortOpenTick = now;
  s.Lines.Clear();
}

void HandleWheel(const PendantMessage& m, uint32_t now) {
  PendantState& s = State();
  s.SelectedAxis = m.Axis;
  s.Multiplier = m.Multiplier;
  s.Count = m.Count;
  if (!s.BaselineSet) {
    s.CountBaseline = m.Count;
    s.BaselineSet = true;
  }
  s.LastWheelTick = now;
}

void HandleZero(const PendantMessage& m, uint32_t now) {
  PendantState& s = State();
  // A pendant repeats a zero request it thinks was lost; the first one counts.
  if (m.Sequence == s.LastZeroSequence && now - s.LastZeroTick < kZeroRepeatMs) return;
  s.LastZeroSequence = m.Sequence;
  s.LastZeroTick = now;
  const int axis = m.ZeroAxis - 1;
  if (!AllowOrRefuse(MachineAction::ZeroKey)) return;
  if (Card().POS_CLEAR != nullptr) Card().POS_CLEAR(static_cast<uint8_t>(axis));
  StoreWorkZeroAxisChecked(axis);
  RedrawPanel(PanelId::MainDro);
  if (axis + 1 == s.EngagedAxis) {
    // The card drives the wheel to where it was engaged plus the total
    // distance; the target restarts at the new zero, so the total drops
    // what the axis had not reached yet, or the next count would send it on.
    s.Accumulated -= s.WheelTarget - LivePositions().Work[axis];
    s.WheelTarget = 0;
  }
}

// Turns the counts since the last tick into a new wheel target of the
// engaged axis. The target runs at most a lead ahead of where the axis is:
//   lead = max(5 x step, speed / 60 x 0.5) mm
// (five counts, or half a second of travel), so a fast spin does not pile
// up a long run-on; a target already further ahead is not pulled back.
void WheelStep(int32_t wanted, uint16_t speed, uint32_t now) {
  PendantState& s = State();
  if (wanted != s.EngagedAxis) {
    // The counts of this tick are dropped: the new axis starts where it stands.
    s.EngagedAxis = wanted;
    s.Accumulated = 0;
    s.CountBaseline = s.Count;
    if (wanted != 0) s.WheelTarget = LivePositions().Work[wanted - 1];
    return;
  }
  if (wanted == 0) {
    s.CountBaseline = s.Count;
    return;
  }
  const int axis = wanted - 1;
  const int64_t delta = int64_t{s.Count} - s.CountBaseline;
  s.CountBaseline = s.Count;
  const double p = LivePositions().Work[axis];
  if (delta == 0) {
    // A wheel at rest for a while: drop what the axis did not reach, from
    // the total too (the card's target is the engage point plus the total).
    if (now - s.LastCountChangeTick > kStandTimeoutMs && AxisStanding(axis)) {
      s.Accumulated += p - s.WheelTarget;
      s.WheelTarget = p;
    }
    return;
  }
  s.LastCountChangeTick = now;
  const double step = s.Multiplier * 0.01;
  double target = s.WheelTarget + static_cast<double>(delta) * step;
  const double lead = std::max(5.0 * step, speed / 60.0 * 0.5);
  if (delta > 0) target = std::min(target, std::max(s.WheelTarget, p + lead));
  else target = std::max(target, std::min(s.WheelTarget, p - lead));
  if (!ClampWheelTarget(axis, &target)) {
    BeepRefused();
    return;
  }
  s.Accumulated += target - s.WheelTarget;
  s.WheelTarget = target;
}

}  // namespace

// --- The line protocol ---

bool ParsePendantLine(std::string_view line, PendantMessage* message) {
  if (message == nullptr || line.size() < 4 || line.front() != '$') return false;
  const size_t star = line.rfind('*');
  // Exactly two hex digits after the star: anything else is not a line this
  // protocol writes.
  if (star == std::string_view::npos || star == 0 || line.size() - star != 3) return false;
  const int hi = HexDigit(line[star + 1]);
  const int lo = HexDigit(line[star + 2]);
  if (hi < 0 || lo < 0) return false;
  const std::string_view payload = line.substr(1, star - 1);
  if (XorOf(payload) != static_cast<uint8_t>(hi * 16 + lo)) return false;

  std::string_view f[kMaxFields];
  const int n = SplitFields(payload, f);
  if (n == 0) return false;
  PendantMessage m;
  if (f[0] == "HI") {
    if (n < 2) return false;
    m.Kind = PendantMessageKind::Hello;
    m.IdentityMatches = f[1] == kPendantIdentity;
    if (n >= 3) m.Version = VersionRun(f[2]);
  } else if (f[0] == "HW") {
    if (n != 5) return false;
    m.Kind = PendantMessageKind::Wheel;
    int32_t axis = 0, multiplier = 0;
    if (!ParseInt32(f[1], &axis) || !ParseInt32(f[2], &multiplier) || !ParseInt32(f[3], &m.Count))
      return false;
    m.Axis = axis >= 0 && axis <= 3 ? axis : 0;
    m.Multiplier = multiplier == 1 || multiplier == 10 || multiplier == 100 ? multiplier : 1;
  } else if (f[0] == "HB") {
    if (n != 3) return false;
    m.Kind = PendantMessageKind::Zero;
    if (!ParseInt32(f[1], &m.ZeroAxis) || !ParseInt32(f[2], &m.Sequence)) return false;
    if (m.ZeroAxis < 1 || m.ZeroAxis > 3) return false;
  } else {
    return false;
  }
  *message = m;
  return true;
}

std::string FramePendantLine(std::string_view payload) {
  static const char kHex[] = "0123456789ABCDEF";
  if (payload.size() + 5 > static_cast<size_t>(kPendantFrameCap)) return {};
  const uint8_t x = XorOf(payload);
  std::string line;
  line.reserve(payload.size() + 5);
  line.push_back('$');
  line.append(payload);
  line.push_back('*');
  line.push_back(kHex[x >> 4]);
  line.push_back(kHex[x & 0xF]);
  line.push_back('\n');
  return line;
}

std::string BuildPendantReport(const PendantReport& r) {
  std::string out = "GW";
  for (float v : r.Work) {
    out.push_back(',');
    AppendFixed3(out, v);
  }
  for (float v : r.Machine) {
    out.push_back(',');
    AppendFixed3(out, v);
  }
  const int64_t numbers[] = {r.WorkSystem, r.MachineState, r.Homed ? 1 : 0, r.WheelAllowed ? 1 : 0,
                             r.MeasuredFeed, r.SpindleSpeed, r.English ? 1 : 0, r.MovingAxes};
  for (int64_t v : numbers) {
    out.push_back(',');
    AppendInt(out, v);
  }
  if (out.size() > static_cast<size_t>(kPendantReportCap)) return {};
  return out;
}

bool PendantLineAssembler::Feed(uint8_t byte, std::string* line) {
  if (byte == '\r') return false;
  if (byte == '\n') {
    const bool whole = !discarding_ && length_ > 0;
    if (whole && line != nullptr) line->assign(buffer_, static_cast<size_t>(length_));
    length_ = 0;
    discarding_ = false;
    return whole;
  }
  if (discarding_) return false;
  if (length_ >= kPendantLineCap) {
    // Nothing of an over-long line is kept, not even its tail, which could
    // otherwise pass for a line of its own.
    length_ = 0;
    discarding_ = true;
    return false;
  }
  buffer_[length_++] = static_cast<char>(byte);
  return false;
}

void PendantLineAssembler::Clear() {
  length_ = 0;
  discarding_ = false;
}

// --- The service ---

void UsePendantPort(PendantSerialPort* port) { Port() = port; }

bool PendantIdentified() { return Active(); }

const std::wstring& PendantVersionText() { return State().VersionText; }

void HandlePendantLine(std::string_view line) {
  PendantMessage m;
  if (!ParsePendantLine(line, &m)) return;
  PendantState& s = State();
  const uint32_t now = NowMs();
  if (m.Kind == PendantMessageKind::Hello) {
    if (!m.IdentityMatches) return;
    s.Identified = true;
    s.VersionText.assign(m.Version.begin(), m.Version.end());
    return;
  }
  if (!s.Identified) return;
  if (m.Kind == PendantMessageKind::Wheel) HandleWheel(m, now);
  else HandleZero(m, now);
}

void SendPendantLine(std::string_view payload) {
  if (!Active() || Port() == nullptr) return;
  const std::string frame = FramePendantLine(payload);
  if (frame.empty()) return;
  if (!Port()->Write(reinterpret_cast<const uint8_t*>(frame.data()), static_cast<int>(frame.size())))
    ClosePendantPort();
}

void ClosePendantPort() {
  PendantState& s = State();
  if (s.PortOpen && Port() != nullptr) Port()->Close();
  s.PortOpen = false;
  s.LastReport.clear();
  s.Lines.Clear();
  s.Identified = false;
  s.BaselineSet = false;
  s.SelectedAxis = 0;
  s.VersionText.clear();
}

void PollPendant() {
  PendantState& s = State();
  const uint32_t now = NowMs();

  // The card's own handwheel input is held off while the pendant drives the
  // wheel, and handed back to the operator's setting when it goes away.
  const bool active = Active();
  const bool handwheel = OperatorControls().HandwheelMode;
  if (Card().HAND_WEEL != nullptr) {
    if (active && handwheel) Card().HAND_WEEL(0);
    else if (active != s.PreviouslyActive) Card().HAND_WEEL(handwheel ? 1 : 0);
  }
  s.PreviouslyActive = active;
  const int32_t indicator = active ? 1 : 0;
  if (indicator != s.Indicator) {
    s.Indicator = indicator;
    RedrawPanel(PanelId::Jog);
  }

  if (!s.PortOpen) {
    if (s.EngagedAxis != 0 && Card().REMOTE_WHEEL != nullptr) Card().REMOTE_WHEEL(0, 0.0, 0, 1);
    s.EngagedAxis = 0;
    s.Accumulated = 0;
    if (now - s.LastScanTick >= kScanIntervalMs) {
      s.LastScanTick = now;
      if (Port() != nullptr) {
        const std::vector<std::wstring> ports = Port()->ListCandidates();
        s.CandidateCount = static_cast<int32_t>(ports.size());
        if (!ports.empty()) {
          // With two candidates the first attempt takes the second one.
          s.RotationIndex = (s.RotationIndex + 1) % s.CandidateCount;
          OpenPendantPort(ports[static_cast<size_t>(s.RotationIndex)], now);
        }
      }
    }
    return;
  }

  for (int i = 0; i < kReadsPerTick && s.PortOpen; ++i) {
    uint8_t buffer[kReadChunk];
    const int got = Port() != nullptr ? Port()->Read(buffer, kReadChunk) : -1;
    if (got < 0) {
      ClosePendantPort();
      break;
    }
    if (got == 0) break;
    const int count = std::min(got, kReadChunk);
    std::string line;
    for (int b = 0; b < count; ++b) {
      if (s.Lines.Feed(buffer[b], &line)) HandlePendantLine(line);
    }
  }
  if (!s.PortOpen) return;

  if (!s.Identified) {
    // A single candidate may be a pendant still starting up: keep waiting on it.
    if (s.CandidateCount > 1 && now - s.PortOpenTick > kIdentifyTimeoutMs) ClosePendantPort();
    return;
  }

  const bool allowed = WheelJogAllowed(now);

  // A work zero set under the engaged axis (zero key, probe) moves its work
  // position: the wheel lets go for one tick and starts again from there.
  bool zeroMoved = false;
  for (int a = 0; a < 3; ++a) {
    if (Card().GET_AXIS_STATUS != nullptr && Card().GET_AXIS_STATUS(static_cast<uint8_t>(a)) != 0) continue;
    const double offset = static_cast<float>(LivePositions().Machine[a] - LivePositions().Work[a]);
    if (s.LastOffset[a] < 1e299 && std::fabs(offset - s.LastOffset[a]) > kOffsetMovedMm && a + 1 == s.EngagedAxis)
      zeroMoved = true;
    s.LastOffset[a] = offset;
  }

  const int32_t wanted = allowed && s.BaselineSet && !zeroMoved ? s.SelectedAxis : 0;
  const uint16_t speed = WheelSpeed(s.Multiplier);
  WheelStep(wanted, speed, now);

  if (Card().REMOTE_WHEEL != nullptr) {
    const uint16_t accel = MotionParams().JogAcceleration != 0 ? MotionParams().JogAcceleration : 1;
    Card().REMOTE_WHEEL(static_cast<uint8_t>(s.EngagedAxis), s.Accumulated, speed, accel);
  }

  const std::string report = CurrentReport(allowed);
  if (report.empty()) return;
  if (report == s.LastReport && now - s.LastReportTick < kReportRepeatMs) return;
  s.LastReport = report;
  s.LastReportTick = now;
  SendPendantLine(report);
}

void ResetPendantForTest() {
  State() = PendantState();
  Port() = nullptr;
}
