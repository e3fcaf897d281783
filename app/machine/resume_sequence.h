// Resume from line: an armed line of the program listing, the modal state
// before it, the operator's confirmation, the card library's parse from that
// line checked against the whole program, and the approach to the start
// point (Z up, X and Y, spindle on, a 3-second spin-up, Z down) before the
// card starts. Undoing a parse from a line restores the whole program in the
// card library. ResumeSequenceStep (machine_operations.h) is stepped by the
// supervisor tick in run states 20 to 25. GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "block_record.h"

struct ResumePoint {
  float X = 0, Y = 0, Z = 0;  // work mm
};

// The modal position before the resume line, corrected by the tool offset.
ResumePoint& ResumeTarget();
// The height Z rises to first, work mm.
float& ResumeSafeZ();
// When the sequence switched the spindle on (ms tick).
uint32_t& ResumeSpindleTick();
// -1 (not decided) after a resume is prepared; the supervisor's line mapping
// decides it on its first mapping.
int8_t& ResumeLineIndexMode();
// The line the last resume started from (LineSelection's field).
int32_t ResumeStartLine();

// Back to the start-up state (tests).
void ResetResumeSequenceStateForTest();

// Arms row (1 or more) or disarms (row 0) the resume line; only while idle
// (else the refused beep); a row outside the program text changes nothing.
void SetResumeLine(int row);

// The resume command (START with an armed line of 1 or more): refusals,
// confirmations, the parse from the line and its checks; RunState 20 when
// the approach may begin.
void ResumeFromLine();

// Ends the sequence: spindle off, moving axes soft-stopped, the whole
// program restored, and the box with the reason.
void CancelResumeFromLine(const std::wstring& reason);

// The modal X, Y, Z (into ResumeTarget), feed, spindle speed and G91 state
// of the program text before line.
void ScanProgramModalState(int line, bool* incremental, double* feed, double* spindle);

// The index in CardBlocks where the parse from the resume line begins, found
// from its first two blocks; 0 when not found.
int FindResumeBlockIndex(const BlockRecord& first, const BlockRecord& second);

