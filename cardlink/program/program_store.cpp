// Owner of the installed program, the parse buffers, the tool setup and the
// last parse error. Written by the parse export on the caller's thread; the
// card blocks are read by the exchange thread, under the library lock, up
// to the published count only.
#include "program_store.h"

#include <cstring>
#include <new>

#include "card_block_store.h"

namespace {

struct ProgramStoreState {
  ProgramImage program;
  uint32_t published = 0;  // card blocks the streaming may read (guarded by the library lock)
  ParseBuffers buffers;
  ToolSetup tools;                  // offsets in mm, tools 1..5
  double initial_spindle = 1250.0;  // rpm, modal S at the start of the next parse
  ReadDiagnostics last_error;
};

ProgramStoreState& State() {
  static ProgramStoreState state;
  return state;
}

template <typename List>
void Fit(List& list) {
  list.ReleaseUnused(list.size());
}

}  // namespace

const ProgramImage& InstalledProgram() { return State().program; }

ProgramImage& ProgramForParse() { return State().program; }

void WithdrawCardBlocks() { State().published = 0; }

void PublishCardBlocks() { State().published = State().program.CardCount(); }

void ClearProgram() {
  State().program.Clear();
  TrimAfterParse();
}

ParseBuffers& ParseScratch() { return State().buffers; }

void TrimAfterParse() {
  ProgramStoreState& s = State();
  ProgramImage& p = s.program;
  // A program keeps the memory of its own size only: a big one before it
  // must not stay resident under a small one.
  Fit(p.Lines);
  Fit(p.Extras);
  Fit(p.LineIndex);
  Fit(p.Blocks);
  Fit(p.Steps);
  Fit(p.Rates);
  Fit(p.CardLineMap);
  Fit(p.BlockLineMap);
  ParseBuffers& b = s.buffers;
  b.planner.Trim();
  if (b.text.capacity() > 4 * b.text.size() + (1u << 20)) b.text.Release();
}

void FileText::Reserve(size_t bytes) {
  if (bytes <= capacity_) return;
  const size_t rounded = (bytes + 0xFFFF) & ~size_t{0xFFFF};
  char* p = static_cast<char*>(AllocateChunkMemory(rounded));
  if (!p) throw std::bad_alloc();
  if (size_) std::memcpy(p, data_, size_);
  FreeChunkMemory(data_, capacity_);
  data_ = p;
  capacity_ = rounded;
}

void FileText::Release() {
  FreeChunkMemory(data_, capacity_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

ToolSetup& StoredToolSetup() { return State().tools; }

double StoredInitialSpindle() { return State().initial_spindle; }
void SetStoredInitialSpindle(double rpm) { State().initial_spindle = rpm; }

const ReadDiagnostics& LastParseError() { return State().last_error; }
void SetLastParseError(const ReadDiagnostics& error) { State().last_error = error; }

uint32_t CardBlockStoreCount() { return State().published; }

bool CardBlockStoreRead(uint32_t index, BlockRecord* out) {
  const ProgramStoreState& s = State();
  if (index >= s.published) return false;
  *out = s.program.CardRecord(index);
  return true;
}
