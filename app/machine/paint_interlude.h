// What a long paint gives back to the operator. Painting runs on the GUI
// thread, where the keys and buttons are handled too (and under Wine the
// keyboard and the mouse are only read while that thread asks for input),
// so a paint that may take long calls PaintInterlude between slices of its
// work. The keyboard-hook side installs the service: it takes in the keys
// pressed and released meanwhile and hands them to the keyboard jog, so a
// released jog key stops its axis while the paint goes on; and when a mouse
// button waits (STOP, the spindle key, a screen jog key) it tells the paint
// to give way, so the paint ends at once and the button is handled. Also
// the test hook that makes a paint slow on purpose. GUI thread only.
#pragma once

#include <cstdint>

// The service PaintInterlude runs; it returns false when the paint is to
// give way. Null: none (native tests, start-up).
void SetPaintInterlude(bool (*service)());
// False: input waits that the paint must not hold up; the paint stops its
// long work (and draws it again on a later paint).
bool PaintInterlude();

// Extra time a rebuild of the preview's kept layers spends, ms, sliced by
// interludes as real work is; 0 (the default) in the program.
void SetPaintSlowdownForTest(uint32_t ms);
uint32_t PaintSlowdownForTest();
