// Program building: file text to a complete ProgramImage (program records,
// line tables, tool setup applied, card blocks with arcs interpolated,
// planned and ramped). Works on an image of its own, so the installed
// program is untouched until the caller swaps. Pure, any thread.
#pragma once

#include <string_view>

#include "builder_settings.h"
#include "program_image.h"
#include "program_reader.h"

struct BuildRequest {
  std::string_view text;        // the whole file as stored
  uint32_t start_line = 0;      // 0-based file line; 0 builds the whole program
  double initial_spindle = 0;   // rpm, modal S before the first S word
  BuilderSettings settings;
  ToolSetup tools;
  uint32_t line_capacity = kStoreCapacity;   // largest accepted line count
  uint32_t block_capacity = kStoreCapacity;  // largest accepted card block count
};

// Fills `image`. Anything but ParseResult::Built leaves it unusable.
// Throws std::bad_alloc when memory runs out.
ParseResult BuildProgram(const BuildRequest& request, ProgramImage& image,
                         ReadDiagnostics* diagnostics = nullptr);
