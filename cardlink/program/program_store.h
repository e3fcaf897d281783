// The program of the last parse and the tool setup, owned here for the
// whole library, with the memory a parse reuses: the file text buffer and
// the planner list. A parse rebuilds the program in place: it withdraws the
// card blocks from the streaming first and publishes them when the program
// is complete, so the exchange thread never reads a block being written.
// Caller's (GUI) thread for everything but the streaming reads
// (card_block_store.h), which come under the library lock.
#pragma once

#include <cstddef>
#include <memory>

#include "planner.h"
#include "program_image.h"

// The program as the read-back exports see it; an empty program at load
// and after a refused file.
const ProgramImage& InstalledProgram();

// The program to rebuild; call WithdrawCardBlocks first.
ProgramImage& ProgramForParse();

// Under the library lock: the streaming sees no card block, then the
// program's blocks.
void WithdrawCardBlocks();
void PublishCardBlocks();

// Empties the program (after a refused file) and gives back its memory.
void ClearProgram();

// The file text as read, in a buffer kept between parses, taken from the
// system directly so that a big file's buffer is given back whole.
class FileText {
 public:
  FileText() = default;
  FileText(const FileText&) = delete;
  FileText& operator=(const FileText&) = delete;
  ~FileText() { Release(); }

  char* data() { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  void set_size(size_t size) { size_ = size; }
  // Makes room for `bytes`, keeping the first size() bytes; throws std::bad_alloc.
  void Reserve(size_t bytes);
  void Release();

 private:
  char* data_ = nullptr;
  size_t size_ = 0;      // bytes of the file
  size_t capacity_ = 0;  // bytes of data_
};

// Buffers a parse reuses: the file text and the planner's window.
struct ParseBuffers {
  FileText text;
  Planner planner;
};
ParseBuffers& ParseScratch();

// After a parse: gives back the memory of the program and of the buffers
// beyond what the program needs.
void TrimAfterParse();

// Tool setup, kept across parses.
ToolSetup& StoredToolSetup();

// The modal spindle speed that the next parse starts from, rpm: 1250 at
// load (a quarter of the spindle maximum at load), then the last speed of
// the previous successful parse.
double StoredInitialSpindle();
void SetStoredInitialSpindle(double rpm);

// Where and why the last parse was refused (code 0 when it was not, or when
// the file could not be read at all).
const ReadDiagnostics& LastParseError();
void SetLastParseError(const ReadDiagnostics& error);
