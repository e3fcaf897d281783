// The program of the last successful parse and the tool setup, owned here
// for the whole library. The exports read it back; the block streaming reads
// the card blocks through card_block_store.h. Install swaps a complete new
// program in; the caller serialises that against streaming (library lock).
#pragma once

#include <memory>

#include "program_image.h"

// The installed program; never null (an empty program at load).
const ProgramImage& InstalledProgram();

// Puts `image` in place and hands back the previous program, which the
// caller frees outside any lock.
std::unique_ptr<ProgramImage> InstallProgram(std::unique_ptr<ProgramImage> image);

// Tool setup, kept across parses.
ToolSetup& StoredToolSetup();

// The modal spindle speed that the next parse starts from, rpm: 1250 at
// load (a quarter of the spindle maximum at load), then the last speed of
// the previous successful parse.
double StoredInitialSpindle();
void SetStoredInitialSpindle(double rpm);
