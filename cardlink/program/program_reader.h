// The program file reader: splits the file text into lines, classifies each
// line by its codes, fills one program line per file line with the modal
// carry-over, and builds the line index table and the program extents.
// It refuses a file that this system cannot run as written. Motion and
// tool-change lines are handed to a sink as they are read, while they are
// still in the cache. Pure, any thread.
#pragma once

#include <string_view>

#include "program_image.h"

// Receives the motion (kind 1) and tool-change (kind 6) lines in file
// order. A result other than Built ends the read with it (the sink fills
// the diagnostics then).
class LineSink {
 public:
  virtual ParseResult OnLine(uint32_t index, const ProgramLine& line, const LineExtra* extra) = 0;

 protected:
  ~LineSink() = default;
};

// Reads `text` (the whole file, bytes as stored, followed by a readable
// byte that is no digit, '.', '+' or '-', as a std::string's terminator) into image.Lines,
// image.Extras, image.LineIndex, image.Extents, image.LineCount,
// image.ToolChangeLines and image.FinalSpindle, which it empties first.
// `initial_spindle` is the modal S before the first S word, rpm.
ParseResult ReadProgramText(std::string_view text, double initial_spindle, ProgramImage& image,
                            ReadDiagnostics* diagnostics = nullptr,
                            uint32_t line_capacity = kStoreCapacity, LineSink* sink = nullptr);
