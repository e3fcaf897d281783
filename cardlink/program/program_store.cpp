// Owner of the installed program and the tool setup. Written by the parse
// export on the caller's thread (the swap itself under the library lock,
// taken by the caller); the card blocks are read by the exchange thread.
#include "program_store.h"

#include <utility>

#include "card_block_store.h"

namespace {

struct ProgramStoreState {
  std::unique_ptr<ProgramImage> installed = std::make_unique<ProgramImage>();
  ToolSetup tools;                 // offsets in mm, tools 1..5
  double initial_spindle = 1250.0;  // rpm, modal S at the start of the next parse
};

ProgramStoreState& State() {
  static ProgramStoreState state;
  return state;
}

}  // namespace

const ProgramImage& InstalledProgram() { return *State().installed; }

std::unique_ptr<ProgramImage> InstallProgram(std::unique_ptr<ProgramImage> image) {
  std::swap(State().installed, image);
  return image;
}

ToolSetup& StoredToolSetup() { return State().tools; }

double StoredInitialSpindle() { return State().initial_spindle; }
void SetStoredInitialSpindle(double rpm) { State().initial_spindle = rpm; }

uint32_t CardBlockStoreCount() { return State().installed->Card.size(); }

const BlockRecord* CardBlockStoreAt(uint32_t index) {
  const ProgramImage& p = *State().installed;
  return index < p.Card.size() ? &p.Card[index] : nullptr;
}
