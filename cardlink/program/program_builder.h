// Program building: file text to a complete program (program lines, line
// tables, tool setup applied, card blocks with arcs interpolated, planned
// rates). The card blocks are written while the file is read, each while its
// line is still in the cache; a refused file leaves the image unusable and
// the caller empties it. Pure, any thread.
#pragma once

#include <string_view>

#include "builder_settings.h"
#include "planner.h"
#include "program_image.h"
#include "program_reader.h"

struct BuildRequest {
  std::string_view text;        // the whole file as stored, followed by a readable byte that is no
                                // digit, '.', '+' or '-' (a std::string's terminator will do)
  uint32_t start_line = 0;      // 0-based file line; 0 builds the whole program
  double initial_spindle = 0;   // rpm, modal S before the first S word
  BuilderSettings settings;
  ToolSetup tools;
  uint32_t line_capacity = kStoreCapacity;   // largest accepted line count
  uint32_t block_capacity = kStoreCapacity;  // largest accepted card block count
};

// Builds the program of `request` into `image` (emptied first), planning in
// `planner` (kept between parses for its memory). Anything but
// ParseResult::Built leaves the image unusable; `diagnostics` then says
// where and why. Throws std::bad_alloc.
ParseResult BuildProgram(const BuildRequest& request, ProgramImage& image, Planner& planner,
                         ReadDiagnostics* diagnostics = nullptr);

// The same with a planner of its own.
ParseResult BuildProgram(const BuildRequest& request, ProgramImage& image,
                         ReadDiagnostics* diagnostics = nullptr);
