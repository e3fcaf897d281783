// Owner of the installed program, the spare image, the parse buffers and
// the tool setup. Written by the parse export on the caller's thread (the
// swap under the library lock, taken by the caller); the card blocks are
// read by the exchange thread while they stream.
#include "program_store.h"

#include <utility>

#include "card_block_store.h"

namespace {

struct ProgramStoreState {
  std::unique_ptr<ProgramImage> installed = std::make_unique<ProgramImage>();
  std::unique_ptr<ProgramImage> spare;  // null until a second program exists
  ParseBuffers buffers;
  ToolSetup tools;                  // offsets in mm, tools 1..5
  double initial_spindle = 1250.0;  // rpm, modal S at the start of the next parse
};

ProgramStoreState& State() {
  static ProgramStoreState state;
  return state;
}

template <typename T>
void TrimVector(std::vector<T>& v, size_t keep) {
  v.clear();
  if (v.capacity() > keep + keep / 4 + 4096) std::vector<T>().swap(v);
}

// Gives back what a reused vector holds beyond its contents.
template <typename T>
void FitVector(std::vector<T>& v) {
  if (v.capacity() > v.size() + v.size() / 4 + 4096) v.shrink_to_fit();
}

}  // namespace

const ProgramImage& InstalledProgram() { return *State().installed; }

RecordList& InstalledCardBlocks() { return State().installed->Card; }

std::unique_ptr<ProgramImage> TakeSpareImage() {
  ProgramStoreState& s = State();
  if (s.spare) return std::move(s.spare);
  return std::make_unique<ProgramImage>();
}

void ReturnSpareImage(std::unique_ptr<ProgramImage> image) { State().spare = std::move(image); }

void InstallProgram(std::unique_ptr<ProgramImage> image) {
  ProgramStoreState& s = State();
  image->Card = std::move(s.installed->Card);
  std::swap(s.installed, image);
  s.spare = std::move(image);
}

void TrimAfterInstall() {
  ProgramStoreState& s = State();
  ProgramImage& installed = *s.installed;
  // The new image may have been built in a bigger program's memory.
  installed.Card.ReleaseUnused(installed.Card.size());
  installed.Program.ReleaseUnused(installed.Program.size());
  FitVector(installed.LineIndex);
  FitVector(installed.CardLineMap);
  FitVector(installed.BlockLineMap);
  if (!s.spare) return;
  // The old image keeps memory for one more program of the new one's size.
  ProgramImage& old = *s.spare;
  old.Program.Clear();
  old.Program.ReleaseUnused(installed.Program.size());
  old.Card = RecordList();
  TrimVector(old.LineIndex, installed.LineIndex.size());
  TrimVector(old.CardLineMap, installed.CardLineMap.size());
  TrimVector(old.BlockLineMap, installed.BlockLineMap.size());
}

ParseBuffers& ParseScratch() { return State().buffers; }

void TrimParseScratch(size_t text_bytes, uint32_t card_blocks) {
  ParseBuffers& b = State().buffers;
  b.text.clear();
  if (b.text.capacity() > text_bytes + text_bytes / 4 + 65536) std::string().swap(b.text);
  // The planner array keeps its stale blocks: the next parse writes every
  // block it uses before reading it, and resizing a kept array costs no
  // fill over the whole program.
  if (b.planner.capacity() > card_blocks + card_blocks / 4 + 4096) std::vector<PlannerBlock>().swap(b.planner);
}

ToolSetup& StoredToolSetup() { return State().tools; }

double StoredInitialSpindle() { return State().initial_spindle; }
void SetStoredInitialSpindle(double rpm) { State().initial_spindle = rpm; }

uint32_t CardBlockStoreCount() { return State().installed->Card.size(); }

const BlockRecord* CardBlockStoreAt(uint32_t index) {
  const ProgramImage& p = *State().installed;
  return index < p.Card.size() ? &p.Card[index] : nullptr;
}
