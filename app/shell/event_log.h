// The operator event log: the newest 8 time-stamped lines of what long
// operations did, each with a kind for its colour, and the tick of the
// newest line. The clock is injected so tests control it; the Win32 side
// hooks the main panel's invalidation. GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kEventLogCapacity = 8;

// Kinds: the main panel colours 0 grey, 1 amber, 2 green, 3 red.
constexpr uint32_t kEventNote = 0;     // a plain note
constexpr uint32_t kEventStep = 1;     // a step in progress
constexpr uint32_t kEventSuccess = 2;  // success
constexpr uint32_t kEventError = 3;    // error or cancellation

// Local time of day for the line stamp.
struct EventLogTime {
  int Hour = 0, Minute = 0, Second = 0;
};

// The log's clock: local time of day, and a millisecond tick that does not
// wrap (64-bit) for the age of the newest line.
struct EventLogClock {
  EventLogTime (*LocalTime)() = nullptr;
  uint64_t (*TickMs)() = nullptr;
};

// Replaces the clock (null members: the system clock's).
void SetEventLogClock(const EventLogClock& clock);

// Called after each added line (the Win32 side invalidates the main panel when it exists).
void SetEventLogChangedHook(void (*hook)());

// Appends "HH:MM:SS  " + text with its kind, keeps the newest 8, stamps the tick.
void AddEventLogLine(const std::wstring& text, uint32_t kind);

// Empties the log and sets the tick to 0 (the start sequence and the probe start).
void ClearEventLogLines();

// The lines, oldest first.
const std::vector<std::wstring>& EventLogLines();

// The kinds, parallel to the lines.
const std::vector<uint32_t>& EventLogKinds();

// The tick of the newest line, ms; 0 after clearing.
uint64_t EventLogTick();

// The log clock's current tick, ms (for the age of the newest line).
uint64_t EventLogNowMs();

// "HH:MM:SS  " for a time of day.
std::wstring FormatEventStamp(const EventLogTime& time);
