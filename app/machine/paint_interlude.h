// What a long paint gives back to the operator. Painting runs on the GUI
// thread, where the keys are handled too (and under Wine the keyboard is
// only read while that thread asks for input), so a paint that may take
// long calls PaintInterlude between slices of its work; the keyboard-hook
// side installs the service that takes in the keys pressed and released
// meanwhile and hands them to the keyboard jog, so a released jog key stops
// its axis while the paint goes on. Also the test hook that makes a paint
// slow on purpose. GUI thread only.
#pragma once

#include <cstdint>

// The service PaintInterlude runs; null: none (native tests, start-up).
void SetPaintInterlude(void (*service)());
void PaintInterlude();

// Extra time a rebuild of the preview's kept layers spends, ms, sliced by
// interludes as real work is; 0 (the default) in the program.
void SetPaintSlowdownForTest(uint32_t ms);
uint32_t PaintSlowdownForTest();
