// The serial handwheel pendant: its line protocol (parsing what the pendant
// sends, framing what it is sent), and the service the supervisor tick runs
// once per tick (PollPendant, machine_operations.h): finding and opening the
// port, identification, wheel counts to handwheel moves of the engaged axis,
// work-axis zeroing and the status report. The serial port itself is behind
// PendantSerialPort (the Win32 one is pendant_port_win.h), so all of this
// runs natively with a scripted port. GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// --- The port ---------------------------------------------------------------

// One serial port as the pendant service uses it: never blocking, at most
// one port open at a time.
class PendantSerialPort {
 public:
  virtual ~PendantSerialPort() = default;
  // The ports (such as COM7) of supported USB serial adapters, in order.
  virtual std::vector<std::wstring> ListCandidates() = 0;
  // Opens and configures the port (115200 8N1, no flow control, DTR and
  // RTS off, reads return at once); false when it cannot be opened.
  virtual bool Open(const std::wstring& name) = 0;
  // Up to capacity bytes of what has arrived: the count (0 none), -1 when
  // the port failed (adapter unplugged).
  virtual int Read(uint8_t* buffer, int capacity) = 0;
  // The whole of data; false when the write failed.
  virtual bool Write(const uint8_t* data, int length) = 0;
  virtual void Close() = 0;
};

// The port the service works through (kept by the caller, alive until
// replaced); null: no port, the service only keeps the card side released.
void UsePendantPort(PendantSerialPort* port);

// --- The line protocol --------------------------------------------------------

// The longest line taken from the pendant, without its line feed; a longer
// one is thrown away up to its line feed.
constexpr int kPendantLineCap = 255;
// The longest framed line sent to the pendant, line feed included.
constexpr int kPendantFrameCap = 255;
// The longest status report payload.
constexpr int kPendantReportCap = 199;

enum class PendantMessageKind : uint8_t {
  Hello,  // HI: identification
  Wheel,  // HW: wheel state
  Zero,   // HB: zero a work axis
};

struct PendantMessage {
  PendantMessageKind Kind = PendantMessageKind::Hello;
  // Hello
  bool IdentityMatches = false;  // the identity is "TALVEX-HW"
  std::string Version;           // digits and dots, at most 15 characters
  // Wheel
  int32_t Axis = 0;        // 0 none, 1 X, 2 Y, 3 Z (another value sent: 0)
  int32_t Multiplier = 1;  // 1, 10 or 100 (another value sent: 1)
  int32_t Count = 0;       // the wheel's encoder count
  // Zero
  int32_t ZeroAxis = 0;   // as sent: 1 X, 2 Y, 3 Z; the caller drops any other
  int32_t Sequence = 0;
};

// Checks one received line (no line feed, carriage returns already removed)
// and decodes it: false drops it (wrong start, checksum not two hex digits
// or wrong, unknown message, wrong field count, a field that is not a
// number in range). A Hello is returned whatever its identity.
bool ParsePendantLine(std::string_view line, PendantMessage* message);

// "$", payload, "*", the XOR of the payload as two upper-case hex digits,
// line feed; empty when the frame would be longer than kPendantFrameCap.
std::string FramePendantLine(std::string_view payload);

// What the status report tells the pendant.
struct PendantReport {
  float Work[3] = {};     // work X, Y, Z, mm
  float Machine[3] = {};  // machine X, Y, Z, mm
  int32_t WorkSystem = 54;
  int32_t MachineState = 0;  // 0 idle, 1 running, 2 paused, 3 alarm, 4 no card, 5 homing/parking
  bool Homed = false;
  bool WheelAllowed = false;
  int32_t MeasuredFeed = 0;  // mm/min
  uint32_t SpindleSpeed = 0; // rpm
  bool English = false;
  int32_t MovingAxes = 0;    // bit 0 X, bit 1 Y, bit 2 Z
};

// The GW payload (no framing), numbers locale-free; empty when it would be
// longer than kPendantReportCap.
std::string BuildPendantReport(const PendantReport& report);

// Collects received bytes into lines: carriage returns are skipped, a line
// feed ends a line, an over-long line is discarded up to its line feed.
class PendantLineAssembler {
 public:
  // True when byte ended a non-empty line, which is then in *line.
  bool Feed(uint8_t byte, std::string* line);
  void Clear();

 private:
  char buffer_[kPendantLineCap] = {};
  int length_ = 0;
  bool discarding_ = false;  // inside a line that grew past the cap
};

// --- The service ----------------------------------------------------------------

// The pendant has identified itself since its port was opened (and the port
// is still open).
bool PendantIdentified();
// The pendant's version from its HI message; empty while none is identified.
const std::wstring& PendantVersionText();
// The same two under the names the panels use.
inline bool PendantConnected() { return PendantIdentified(); }
inline const std::wstring& PendantName() { return PendantVersionText(); }

// Checks and executes one received line.
void HandlePendantLine(std::string_view line);
// Frames and sends one line while the pendant is identified; a failed write
// closes the port.
void SendPendantLine(std::string_view payload);
// Closes the port and forgets the pendant; the engaged axis is released by
// the next PollPendant.
void ClosePendantPort();

// Every field back to its start-up value, no port in use (tests).
void ResetPendantForTest();
