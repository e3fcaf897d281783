// Program building: file text to a complete program (program records, line
// tables, tool setup applied, card blocks with arcs interpolated, planned
// and ramped). PrepareProgram reads and checks everything that can refuse
// the file without writing a card block; FinishProgram then writes the card
// blocks and cannot fail, so the caller may let it overwrite the installed
// card list in place. Pure, any thread.
#pragma once

#include <string_view>
#include <vector>

#include "builder_settings.h"
#include "planner.h"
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

// Reads the file into image (records, line index, extents, start tool) and
// counts the card blocks it will give. Anything but ParseResult::Built
// leaves the image unusable. Throws std::bad_alloc.
ParseResult PrepareProgram(const BuildRequest& request, ProgramImage& image, uint32_t* card_block_count,
                           ReadDiagnostics* diagnostics = nullptr);

// Makes room for the program's card blocks in `card` and its line maps, and
// sizes the planner array to them; throws std::bad_alloc and then leaves
// `card`'s records as they were. After it, FinishProgram allocates nothing.
void ReserveCardBlocks(uint32_t card_block_count, ProgramImage& image, RecordList& card,
                       std::vector<PlannerBlock>& scratch);

// Writes the card blocks of a prepared image into `card` (replacing what it
// held), fills the image's line maps and plans the blocks.
void FinishProgram(const BuildRequest& request, ProgramImage& image, RecordList& card,
                   std::vector<PlannerBlock>& scratch);

// Both steps into image.Card. Throws std::bad_alloc.
ParseResult BuildProgram(const BuildRequest& request, ProgramImage& image,
                         ReadDiagnostics* diagnostics = nullptr);
