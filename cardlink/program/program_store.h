// The program of the last successful parse and the tool setup, owned here
// for the whole library, with the memory a parse reuses: a spare program
// image, the file text buffer and the planner array. The exports read the
// program back; the block streaming reads the card blocks through
// card_block_store.h. Caller's (GUI) thread for everything but those reads;
// InstallProgram's swap is made under the library lock by the caller.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "planner.h"
#include "program_image.h"

// The installed program; an empty program at load.
const ProgramImage& InstalledProgram();

// The installed card blocks, for a parse that has passed every check to
// overwrite in place (no program streams then).
RecordList& InstalledCardBlocks();

// An image to build the next program in (the records of an earlier program
// kept for their memory); hand it back with ReturnSpareImage when refused.
std::unique_ptr<ProgramImage> TakeSpareImage();
void ReturnSpareImage(std::unique_ptr<ProgramImage> image);

// Makes `image` the installed program (a swap, nothing allocated or freed).
// Its card blocks are the installed card list (as FinishProgram left it);
// the previous image becomes the spare.
void InstallProgram(std::unique_ptr<ProgramImage> image);
// After an install, outside the library lock: gives back the memory that
// neither the new program nor one more of its size needs.
void TrimAfterInstall();

// Buffers a parse reuses: the file text and the planner array.
struct ParseBuffers {
  std::string text;                   // the file as read
  std::vector<PlannerBlock> planner;  // one per card block
};
ParseBuffers& ParseScratch();
// Gives back buffer memory well beyond what the last program needed.
void TrimParseScratch(size_t text_bytes, uint32_t card_blocks);

// Tool setup, kept across parses.
ToolSetup& StoredToolSetup();

// The modal spindle speed that the next parse starts from, rpm: 1250 at
// load (a quarter of the spindle maximum at load), then the last speed of
// the previous successful parse.
double StoredInitialSpindle();
void SetStoredInitialSpindle(double rpm);
