// Keyboard jog: the arrow keys jog X and Y, Page Up and Page Down jog Z,
// Shift gives full jog speed and Ctrl a creep speed; and the dead-man
// watchdog over every held jog (keyboard or on-screen key), which the
// supervisor tick runs (JogKeyWatchdog, machine_operations.h). Owns the key
// table, the Shift/Ctrl flags and the per-axis watch. What it needs of the
// desktop (keys down, the foreground window, the focus, open message boxes)
// comes through JogDesktop, which the Win32 side installs. GUI thread only.
#pragma once

#include <array>
#include <cstdint>

struct JogKeyEntry {
  int VirtualKey = 0;
  bool Held = false;  // set by the key-down that started a jog, cleared by its key-up
  bool Refused = false;  // its key-down was refused: the auto-repeat stays quiet until the key-up
  int Axis = 0;       // 0 X, 1 Y, 2 Z
  int Direction = 1;  // +1 or -1
  uint8_t ContinuousAxes = 0;  // what the press set moving continuously (JogAxisBit), stopped by the release
};
// Right, Left, Up, Down, Page Up, Page Down, in that order.
const std::array<JogKeyEntry, 6>& JogKeyTable();

bool JogShiftHeld();
bool JogCtrlHeld();

enum : uint8_t { kJogNone = 0, kJogKeyboard = 1, kJogScreenKey = 2 };

// The release of a held jog key, keyboard or screen key alike: the axes its
// press set moving continuously are soft-stopped, whatever the step mode is
// by then (a step runs to its end; a press in the continuous mode counts
// even when it was refused, so its release always stops).
constexpr uint8_t JogAxisBit(int axis) { return static_cast<uint8_t>(1u << axis); }
// What a press in stepMode leaves for its release to stop.
uint8_t JogPressContinuousAxes(uint8_t stepMode, uint8_t axes);
void StopReleasedJog(uint8_t continuousAxes);

struct JogWatchRecord {
  uint8_t Kind = kJogNone;
  bool Released = false;         // the watchdog has seen the key or button up
  uint32_t ReleaseTick = 0;      // ms when the watchdog first saw the release; 0 while held
  uint32_t LastSoftStopTick = 0;  // ms
  int32_t DeadmanMs = 0;          // after this long released and still moving, everything stops
};
const JogWatchRecord& JogWatch(int axis);  // axis 0..2

// What the jog asks of the desktop. A null member answers "no" (and no
// box open), so without a desktop nothing jogs.
struct JogDesktop {
  bool (*KeyDown)(int virtualKey) = nullptr;      // the key is down now
  bool (*ProgramInForeground)() = nullptr;        // a window of this process is in front
  // The class name of the window with the focus into buffer (size chars); false: no focus.
  bool (*FocusClassName)(wchar_t* buffer, int size) = nullptr;
  int (*OpenMessageBoxCount)() = nullptr;         // themed message boxes open now
  void (*StopBeep)() = nullptr;                   // the hand (stop) sound
};
void SetJogDesktop(const JogDesktop& desktop);

// Virtual keys the jog uses.
constexpr int kVkLeftButton = 0x01;
constexpr int kVkShift = 0x10;
constexpr int kVkControl = 0x11;

// An edit, combo or rich-edit box takes the keys itself (case-insensitive).
bool IsTextEntryClass(const wchar_t* className);

// The dead-man time: 1000 ms plus twice the ramp time
// t = 2 * min(v^2 / (2 d), 65535) / (v * s / 60) s, at most 2000 ms; t is 0
// unless speed, deceleration and steps per mm s are all above 0.
int32_t JogDeadmanTimeMs(int speed, int deceleration, double stepsPerMm);

// Registers a continuous jog just commanded on axis 0..2 (kind 1 keyboard,
// 2 on-screen key) and returns its dead-man time in ms; 0 for another axis.
int32_t SetJogDeadmanTimeout(int axis, int jogKind, int speed, int deceleration);

// The jog-key window's events: a key-down or key-up from the hook, and the
// 40 ms timer that ends jogs whose key-up never arrived.
void HandleJogKeyDown(int virtualKey);
void HandleJogKeyUp(int virtualKey);
void PollJogKeys();

// Shutdown: soft-stops every axis a held key set moving continuously.
void SoftStopHeldJogKeys();

// Forgets every held key without stopping anything (home-all and a lost
// link: the card has stopped the axes itself), so the next key-down jogs.
void ClearHeldJogKeys();

// Table, flags, watch and desktop back to their start-up values (tests).
void ResetKeyboardJogForTest();
