// Teach mode: a program recorded by example. Owns the recorded lines, the
// insertion cursor, the preview points the 3D view draws from them and the
// text of the teach program file; recording reads the live work position.
// The save dialog is teach_save_win.h's. GUI thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// One line each, without line ends; the panel edits them in place too.
std::vector<std::wstring>& TeachLines();
// The selected line, -1 for none; new lines go directly after it.
int32_t& TeachCursor();

struct TeachPathPoint {
  double X = 0, Y = 0, Z = 0;  // work mm
  int32_t G = 0;               // 0 rapid, 1 feed
  int32_t Line = 0;            // index of the source line in TeachLines
};
static_assert(sizeof(TeachPathPoint) == 32, "the 3D view reads 32-byte points");

const std::vector<TeachPathPoint>& TeachPathPoints();

// After a valid cursor the line goes in below it and the cursor follows;
// otherwise it is appended and the cursor moves to it.
void InsertTeachLine(const std::wstring& line);

// The points of the G0 and G1 lines with modal X, Y, Z (all 0 at the start).
void RebuildTeachPath();

// Records "G0 X.. Y.. Z.." (rapid) or "G1 ..." at the live work position.
// False, with the reason in error and nothing changed, while the card is not connected.
bool TeachRecordPoint(bool rapid, std::wstring& error);

// The teach program file: 8-bit text, lines ended by CR LF: the header
// comment, "G90", every line (characters above 127 as "?"), "M30".
std::string TeachProgramFileText(const std::vector<std::wstring>& lines);

// Writes TeachProgramFileText(TeachLines()) to path whole or not at all.
bool WriteTeachProgramFile(const std::filesystem::path& path);

// Lines, cursor and points back to their start-up values (tests).
void ResetTeachStateForTest();
