// The program file reader: splits the file text into lines, classifies each
// line by its codes, fills one program record per line with the modal
// carry-over, and builds the line index table and the program extents.
// It refuses a file that this system cannot run as written. Pure, any thread.
#pragma once

#include <string_view>

#include "program_image.h"

struct ReadDiagnostics {
  uint32_t line = 0;  // 0-based file line of the refusal
};

// Reads `text` (the whole file, bytes as stored) into image.Program,
// image.LineIndex, image.Extents, image.LineCount and image.FinalSpindle.
// `initial_spindle` is the modal S before the first S word, rpm.
ParseResult ReadProgramText(std::string_view text, double initial_spindle, ProgramImage& image,
                            ReadDiagnostics* diagnostics = nullptr,
                            uint32_t line_capacity = kStoreCapacity);
