// What the main panel's presses and releases do to the machine: the zero
// buttons, the tool buttons, START/PAUSE, STOP, the simulation controls
// and the answers of the confirmation card. Each writes the machine state
// or calls the card and the operations; the panel repaints afterwards.
// Owns the zero-store ticks of G54..G56. GUI thread only.
#pragma once

#include <cstdint>

// Left press on X=0, Y=0 or Z=0 (axis 0..2): marks it pressed; when the
// machine's gate allows a zero: POS_CLEAR, the stored zero and the badge
// tick; otherwise the refusal (beep and reason). Always sets the readout
// deadline.
void PressZeroButton(int axis);

// The time the selected system's zero was last stored from the panel, 0 never.
uint32_t WorkZeroSetTick(int32_t system);

// Left press on the button of tool: the checks, then either the
// confirmation (kind 3) or the refusal logged, shown and beeped.
void PressToolButton(int32_t tool);

// Left press on STOP: the stop request and the simulation stopped.
void PressStop();

// Left release over START: starts when idle, toggles the pause when running
// (a resume of the pause through the machine's gate).
void ReleaseStart();

// Left press on the simulation button: idle only, starts or pauses.
void PressSimulationButton();
// Left press on a speed button 0..4.
void PressSimulationSpeed(int index);

// Stops the simulation and puts the current line at 0 (STOP and fit).
void StopSimulationAndRewind();

// Back to the start-up state (tests).
void ResetMainPanelActionsForTest();
