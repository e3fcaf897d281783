// The operator event log. Owns the lines, their kinds and the tick of the
// newest line; the clock and the change hook are injected by the Win32 side
// (or a test). GUI thread only.
#include "event_log.h"

#include <chrono>
#include <ctime>

namespace {

struct EventLogState {
  std::vector<std::wstring> lines;  // EventLogLines, oldest first, at most 8
  std::vector<uint32_t> kinds;      // EventLogKinds, parallel to lines
  uint64_t tick = 0;                // EventLogTick, ms of the log clock; 0 after clearing
  EventLogClock clock;              // null members: the system clock
  void (*changed)() = nullptr;      // after each added line
};

EventLogState& State() {
  static EventLogState state;
  return state;
}

EventLogTime SystemLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
#ifdef _WIN32
  localtime_s(&parts, &now);
#else
  localtime_r(&now, &parts);
#endif
  return {parts.tm_hour, parts.tm_min, parts.tm_sec};
}

uint64_t SystemTickMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void AppendTwoDigits(std::wstring& out, int v) {
  if (v < 0) v = 0;
  v %= 100;
  out += static_cast<wchar_t>(L'0' + v / 10);
  out += static_cast<wchar_t>(L'0' + v % 10);
}

}  // namespace

void SetEventLogClock(const EventLogClock& clock) { State().clock = clock; }

void SetEventLogChangedHook(void (*hook)()) { State().changed = hook; }

std::wstring FormatEventStamp(const EventLogTime& t) {
  std::wstring s;
  AppendTwoDigits(s, t.Hour);
  s += L':';
  AppendTwoDigits(s, t.Minute);
  s += L':';
  AppendTwoDigits(s, t.Second);
  s += L"  ";
  return s;
}

uint64_t EventLogNowMs() {
  const EventLogState& s = State();
  return s.clock.TickMs ? s.clock.TickMs() : SystemTickMs();
}

void AddEventLogLine(const std::wstring& text, uint32_t kind) {
  EventLogState& s = State();
  const EventLogTime now = s.clock.LocalTime ? s.clock.LocalTime() : SystemLocalTime();
  s.lines.push_back(FormatEventStamp(now) + text);
  s.kinds.push_back(kind);
  while (s.lines.size() > kEventLogCapacity) {
    s.lines.erase(s.lines.begin());
    s.kinds.erase(s.kinds.begin());
  }
  s.tick = EventLogNowMs();
  if (s.changed) s.changed();
}

void ClearEventLogLines() {
  EventLogState& s = State();
  s.lines.clear();
  s.kinds.clear();
  s.tick = 0;
}

const std::vector<std::wstring>& EventLogLines() { return State().lines; }

const std::vector<uint32_t>& EventLogKinds() { return State().kinds; }

uint64_t EventLogTick() { return State().tick; }
