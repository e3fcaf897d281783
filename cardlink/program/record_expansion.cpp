// The 176-byte records of a built program, made from its compact lines and
// blocks byte for byte as a parse that kept full records would have left
// them: the read-back exports and the block streaming see only these.
// Reads the image it is given; any thread.
#include <cstring>

#include "planner.h"
#include "program_image.h"
#include "word_scanner.h"

namespace {

// Expects a zeroed record: only the words set here change, so without an extra entry I, J, K, the
// radius and both offsets stay 0. Extra counts from 1 because 0 means none; Extra 3 reads
// Extras[2].
void FillLineFields(const ProgramImage& image, const ProgramLine& line, BlockRecord& r) {
  r.Kind = line.Kind;
  r.Mode = line.Mode;
  r.MCode = line.MCode;
  r.Spindle = line.Spindle;
  r.Feed = line.Feed;
  r.X = line.X;
  r.Y = line.Y;
  r.Z = line.Z;
  r.Plane = line.Plane;
  r.Tool = line.Tool;
  if (line.Extra != 0) {
    const LineExtra& x = image.Extras[line.Extra - 1];
    r.A = x.A;
    r.B = x.B;
    r.I = x.I;
    r.J = x.J;
    r.K = x.K;
    r.Radius = x.Radius;
    r.LengthOffset = x.LengthOffset;
    r.DiameterOffset = x.DiameterOffset;
  } else {
    r.A = r.B = kAbsentWord;
  }
}

}  // namespace

BlockRecord ProgramImage::ProgramRecord(uint32_t index) const {
  BlockRecord r;
  std::memset(&r, 0, sizeof r);
  const ProgramLine& line = Lines[index];
  // A line that was not parsed yields a record of zeros only.
  if (line.Parsed) FillLineFields(*this, line, r);
  return r;
}

BlockRecord ProgramImage::CardRecord(uint32_t index) const {
  BlockRecord r;
  std::memset(&r, 0, sizeof r);
  const CardBlock& b = Blocks[index];
  // Looked up whatever the source, so even an initial tool change needs a map entry that is a
  // valid line index.
  const ProgramLine& line = Lines[static_cast<uint32_t>(BlockLineMap[index])];
  switch (b.Source) {
    case kFromLine:
      FillLineFields(*this, line, r);
      break;
    // The other line words stay zero for a segment, including the plane and the centre.
    case kArcSegment:
      r.Spindle = line.Spindle;
      r.Feed = line.Feed;
      break;
    case kInitialChange:
      r.MCode = 6;
      r.Tool = b.Mode;
      break;
  }
  // These come after the switch because the block's own kind, mode, feed and end point must
  // replace what the line filled in.
  r.Kind = b.Kind;
  r.Mode = b.Mode;
  if (b.Kind == 6) r.Feed = 10.0;
  else if (b.Mode == 0) r.Feed = Settings.VelocityMax;
  r.X = b.X;
  r.Y = b.Y;
  r.Z = b.Z;
  r.BlockNumber = b.BlockNumber;
  const BlockSteps& steps = Steps[index];
  // One bit per axis, X lowest: dirs 5 gives DirX 1, DirY 0, DirZ 1.
  r.DirX = steps.dirs & 1;
  r.DirY = (steps.dirs >> 1) & 1;
  r.DirZ = (steps.dirs >> 2) & 1;
  r.TargetStepsX = steps.target[0];
  r.TargetStepsY = steps.target[1];
  r.TargetStepsZ = steps.target[2];
  r.StepCount = steps.steps;
  const BlockRates& rates = Rates[index];
  r.EntryRate = rates.Entry;
  r.NominalRate = rates.Nominal;
  r.ExitRate = rates.Exit;
  // Comes last, when the record already holds its step count and rates.
  SetBlockRamps(r, Settings);
  return r;
}

// Settings keeps its values, and the chosen tool returns to 1, not 0.
void ProgramImage::Clear() {
  Lines.Clear();
  Extras.Clear();
  LineIndex.Clear();
  Blocks.Clear();
  Steps.Clear();
  Rates.Clear();
  CardLineMap.Clear();
  BlockLineMap.Clear();
  for (double& e : Extents) e = 0;
  LineCount = 0;
  ToolChangeLines = 0;
  StartTool = 0;
  FinalSpindle = 0;
  ChosenTool = 1;
  InitialToolChange = false;
}
