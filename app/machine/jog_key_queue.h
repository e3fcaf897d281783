// The jog keys on their way from the keyboard-hook thread to the GUI
// thread: a ring the hook thread fills and the GUI thread empties, in the
// order the keys came, into the keyboard jog. The GUI thread empties it
// when the jog-key window's wake-up message arrives and between slices of
// a long paint (paint_interlude.h), so a released key stops its axis even
// while a paint runs. One producer (the hook thread), one consumer (the
// GUI thread); nothing else is shared.
#pragma once

#include <cstdint>

struct JogKeyEvent {
  int32_t VirtualKey = 0;
  bool Down = false;
};

// Hook thread: false when the ring is full; the event is then lost and the
// next emptying asks the keyboard itself which keys are still down.
bool PushJogKeyEvent(JogKeyEvent event);

// GUI thread: every event queued so far to HandleJogKeyDown / HandleJogKeyUp
// in order; returns how many.
int DrainJogKeyEvents();

// Events the ring holds at most.
constexpr uint32_t kJogKeyQueueCapacity = 1024;

void ResetJogKeyQueueForTest();
