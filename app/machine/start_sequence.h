// The start sequence: START turned into a running program. The pre-start
// checks (each one a confirmation the operator may override once), the
// outputs and overrides of a start, the Z lift clear of the work, its wait
// and START_MAC. Also the single-axis positioning with its arrival check
// that the resume sequence shares, the card-block read-back after a parse
// and the parse-error texts of the loader and the main window. The
// supervisor tick steps it; GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "table_geometry.h"

// The system box's "second button is the default" flag (its Win32 value),
// which the screen's Box passes on with the others.
constexpr uint32_t kBoxDefaultButton2 = 0x100;

// --- The sequence (OnStartCommand and StartSequenceStep are declared in
// machine_operations.h) ---

// The program's highest Z (work mm) and that point in machine coordinates,
// left by the Z upper-limit check for the confirmation's text.
double ZLimitProgramMaxZ();
double ZLimitProgramTopZ();

// The drift of the card's work zero from the stored one as the work-zero
// check last found it (mm); the work-zero confirmation shows X and Y.
const WorkZeroDrift& LastWorkZeroDrift();

// --- The checks a run start shares with the resume ---

// The program's top, taken into machine coordinates, more than 0.5 mm
// above machine Z 0 (ZLimitProgramMaxZ and ZLimitProgramTopZ then hold the
// values). Only meaningful on a homed machine.
bool ZLimitCheckFails();
// The card's work zero drifted from the stored one (LastWorkZeroDrift holds by how much).
bool WorkZeroCheckFails();

enum class ReparseResult { NotNeeded, Parsed, Refused };
// The whole program parsed again when the tool setup changed since the
// card library's last parse, and its card blocks read back, so that the
// program's copies are the blocks the card will run.
ReparseResult ReparseIfToolSetupChanged();

// The spindle panel's knob position; a program start puts it at 250.
int32_t& SpindleSliderPosition();

// The preview's simulation ends and rewinds: every start request (START,
// the external button, the start again of a confirmation) does this before
// the card is started.
void EndPreviewSimulation();

// Back to the start-up state (tests).
void ResetStartSequenceStateForTest();

// --- Single-axis positioning (shared with the resume) ---

// Axis 0 X, 1 Y, 2 Z; velocity mm/min; target work mm. Records the target
// in AxisWaitState. True when the card took the move or the axis already
// stands within 0.02 mm; false when the target check or the card refused it
// (FailedAxis names it, LastMoveRefusal of axis_moves.h says why).
bool MoveAxisTo(int axis, uint16_t acceleration, uint16_t velocity, uint16_t deceleration, double target);

// 1 every commanded axis stands within 0.02 mm of its target; 0 keep
// waiting; -1 give up (FailedAxis names the axis): more than 120 s while a
// commanded axis moves, more than 300 ms after the command when none moves.
int CheckAxesAtTarget();

// "%c axis did not reach its target (target %.3f, position %.3f)." for
// FailedAxis (anything but 0 and 1 counts as Z).
std::wstring FormatAxisNotReachedMessage();

// --- The program after a parse ---

// Copies the card library's card blocks (at most 1,000,000, the one record
// cap of the program) into CardBlocks and their count into LoadedProgram,
// and computes the program's extents over them.
void ReadParsedProgram();

// The card library's reason for the last refused parse, "Line %d: %s";
// the generic text when the library tells nothing. *line (when given)
// gets the 0-based line, or -1.
std::wstring FormatGcodeParseError(int* line);

// The box of an error that escaped an operation; returns the box's result.
int ShowInvalidFileMessage();

// SendToolSetupToCard through the tool entries of Card() (each optional).
void SendToolSetupThroughCard();
