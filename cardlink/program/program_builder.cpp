// Program builder: the tool setup (start tool, tool changes, offsets), the
// card blocks and both line maps, then the planner. One walk over the
// program records serves both the check (counting, nothing written) and the
// writing, so the two cannot disagree. Writes only what it is given; any thread.
#include "program_builder.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "arc.h"

namespace {

bool ValidTool(int32_t t) { return t >= 1 && t <= 5; }

// The largest coordinate magnitude per axis whose step target fits, mm,
// with a margin for the rounding of arc points.
void StepLimits(const BuilderSettings& s, double limit[3]) {
  for (int a = 0; a < 3; ++a) {
    limit[a] = s.StepsPerMm[a] ? 2147483647.0 / s.StepsPerMm[a] * (1 - 1e-9)
                               : std::numeric_limits<double>::max();
  }
}

bool InRange(const double p[3], const double limit[3]) {
  return std::fabs(p[0]) <= limit[0] && std::fabs(p[1]) <= limit[1] && std::fabs(p[2]) <= limit[2];
}

// The start tool and whether the program needs the initial tool change.
struct ToolStart {
  uint32_t tool;
  bool initial_change;
};

ToolStart ChooseStartTool(const BuildRequest& req, const ProgramImage& image) {
  const RecordList& program = image.Program;
  const uint32_t start = req.start_line;
  const bool has_tool_change = image.ToolChangeLines != 0;
  // Whether the first move or tool change from the start line on is a
  // move; it is found within a few lines, not a walk over the program.
  bool motion_before_change = false;
  for (uint32_t i = start; i < image.LineCount; ++i) {
    const uint8_t kind = program[i].Kind;
    if (kind == 6) break;
    if (kind == 1) {
      motion_before_change = true;
      break;
    }
  }
  const ToolSetup& tools = req.tools;
  uint32_t tool = ValidTool(static_cast<int32_t>(tools.RequestedStartTool)) ? tools.RequestedStartTool
                  : has_tool_change                                         ? 1
                                                                            : tools.ActiveTool;
  if (!ValidTool(static_cast<int32_t>(tool))) tool = 1;
  return {tool, start == 0 && motion_before_change && tools.ActiveTool != tool};
}

// The walk over the program records. Without a card list it only counts
// and checks; with one it writes the blocks and the image's line maps.
ParseResult WalkProgram(const BuildRequest& req, ProgramImage& image, RecordList* card, uint32_t* count,
                        ReadDiagnostics* diag, std::vector<PlannerBlock>* plan = nullptr) {
  const RecordList& program = image.Program;
  const uint32_t start = req.start_line;
  const uint32_t capacity = req.block_capacity;
  double limit[3];
  StepLimits(req.settings, limit);
  auto fail = [&](ParseResult r, uint32_t line) {
    if (diag) diag->line = line;
    return r;
  };

  // The start tool is chosen once, before the check.
  const ToolStart ts{image.ChosenTool, image.InitialToolChange};
  uint32_t tool = ts.tool;
  image.StartTool = ts.tool;
  const double* offset = req.tools.Offsets[tool];
  double point[3] = {0, 0, 0};  // builder point, card coordinates, mm
  uint32_t n = 0;
  // The planner's geometry runs on each block as it is written, while the
  // block is still in the cache.
  PlannerState planner;
  auto geometry = [&](uint32_t from, uint32_t to) {
    for (uint32_t j = from; j < to; ++j) PlanBlockGeometry(planner, (*plan)[j], (*card)[j], req.settings);
  };

  if (card) {
    card->Clear();
    image.CardLineMap.clear();
    image.BlockLineMap.clear();
  }
  if (ts.initial_change) {
    if (capacity == 0) return fail(ParseResult::TooManyBlocks, 0);
    if (card) {
      BlockRecord& b = card->Append();
      b.Kind = 6;
      b.Mode = static_cast<uint8_t>(ts.tool);
      b.MCode = 6;
      b.Tool = static_cast<int32_t>(ts.tool);
      b.Feed = 10.0;
      b.BlockNumber = 0;
      image.CardLineMap.push_back(0);
      image.BlockLineMap.push_back(0);
      geometry(0, 1);
    }
    n = 1;
  }

  bool reached_start = false;
  for (uint32_t i = 0; i < image.LineCount; ++i) {
    const BlockRecord& r = program[i];
    if (r.Kind == 6) {
      const uint32_t new_tool = ValidTool(r.Tool) ? static_cast<uint32_t>(r.Tool) : tool;
      if (i >= start) {
        if (!reached_start) {
          image.StartTool = tool;
          reached_start = true;
        }
        if (n >= capacity) return fail(ParseResult::TooManyBlocks, i);
        if (card) {
          BlockRecord& b = card->AppendCopy(r);
          b.Kind = 6;
          b.X = point[0];
          b.Y = point[1];
          b.Z = point[2];
          b.Mode = static_cast<uint8_t>(new_tool);
          b.Feed = 10.0;
          b.BlockNumber = static_cast<int32_t>(n);
          if (n > 0) {
            const BlockRecord& prev = (*card)[n - 1];
            b.DirX = prev.DirX;
            b.DirY = prev.DirY;
            b.DirZ = prev.DirZ;
          } else {
            b.DirX = b.DirY = b.DirZ = 0;
          }
          image.CardLineMap.push_back(static_cast<int32_t>(i));
          image.BlockLineMap.push_back(static_cast<int32_t>(i));
          geometry(n, n + 1);
        }
        ++n;
      }
      tool = new_tool;
      offset = req.tools.Offsets[tool];
      continue;
    }
    if (r.Kind != 1) continue;
    const double end[3] = {r.X - offset[0], r.Y - offset[1], r.Z - offset[2]};
    if (i < start) {
      point[0] = end[0];
      point[1] = end[1];
      point[2] = end[2];
      continue;
    }
    if (!reached_start) {
      image.StartTool = tool;
      reached_start = true;
    }
    if (r.Mode <= 1) {
      if (n >= capacity) return fail(ParseResult::TooManyBlocks, i);
      if (!InRange(end, limit)) return fail(ParseResult::OutOfStepRange, i);
      if (card) {
        BlockRecord& b = card->AppendCopy(r);
        b.X = end[0];
        b.Y = end[1];
        b.Z = end[2];
        if (r.Mode == 0) b.Feed = req.settings.VelocityMax;
        b.BlockNumber = static_cast<int32_t>(n);
        b.DirX = end[0] > point[0];
        b.DirY = end[1] > point[1];
        b.DirZ = end[2] > point[2];
        image.CardLineMap.push_back(static_cast<int32_t>(i));
        image.BlockLineMap.push_back(static_cast<int32_t>(i));
        geometry(n, n + 1);
      }
      point[0] = end[0];
      point[1] = end[1];
      point[2] = end[2];
      ++n;
      continue;
    }
    ArcMove move{point, {end[0], end[1], end[2]}, r.Mode, 0, 0, r.Radius, r.Feed, r.Spindle, limit};
    int k;
    if (r.Plane == 18) {
      move.first_centre = r.I;
      move.second_centre = r.K;
      k = ArcToBlocksXZ(card, n, capacity, move);
    } else if (r.Plane == 19) {
      move.first_centre = r.J;
      move.second_centre = r.K;
      k = ArcToBlocksYZ(card, n, capacity, move);
    } else {
      move.first_centre = r.I;
      move.second_centre = r.J;
      k = ArcToBlocksXY(card, n, capacity, move);
    }
    if (k == kArcNotFinite) return fail(ParseResult::BadArc, i);
    if (k == kArcOutOfRange) return fail(ParseResult::OutOfStepRange, i);
    if (k == kArcTooManyBlocks) return fail(ParseResult::TooManyBlocks, i);
    if (k > 0) {
      if (card) {
        image.CardLineMap.push_back(static_cast<int32_t>(i));
        image.BlockLineMap.insert(image.BlockLineMap.end(), static_cast<size_t>(k), static_cast<int32_t>(i));
        geometry(n, n + static_cast<uint32_t>(k));
      }
      n += static_cast<uint32_t>(k);
    }
  }
  if (count) *count = n;
  return ParseResult::Built;
}

}  // namespace

ParseResult PrepareProgram(const BuildRequest& req, ProgramImage& image, uint32_t* card_block_count,
                           ReadDiagnostics* diag) {
  ParseResult read = ReadProgramText(req.text, req.initial_spindle, image, diag, req.line_capacity);
  if (read != ParseResult::Built) return read;
  const ToolStart ts = ChooseStartTool(req, image);
  image.ChosenTool = ts.tool;
  image.InitialToolChange = ts.initial_change;
  return WalkProgram(req, image, nullptr, card_block_count, diag);
}

void ReserveCardBlocks(uint32_t count, ProgramImage& image, RecordList& card, std::vector<PlannerBlock>& scratch) {
  image.CardLineMap.reserve(count);
  image.BlockLineMap.reserve(count);
  scratch.resize(count);
  card.Reserve(count);
}

void FinishProgram(const BuildRequest& req, ProgramImage& image, RecordList& card,
                   std::vector<PlannerBlock>& scratch) {
  WalkProgram(req, image, &card, nullptr, nullptr, &scratch);
  PlanBlockSpeeds(scratch, card, req.settings);
}

ParseResult BuildProgram(const BuildRequest& req, ProgramImage& image, ReadDiagnostics* diag) {
  uint32_t count = 0;
  ParseResult r = PrepareProgram(req, image, &count, diag);
  if (r != ParseResult::Built) return r;
  std::vector<PlannerBlock> scratch;
  ReserveCardBlocks(count, image, image.Card, scratch);
  FinishProgram(req, image, image.Card, scratch);
  return ParseResult::Built;
}
