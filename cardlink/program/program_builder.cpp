// Program builder: the tool setup (start tool, tool changes, offsets), the
// card blocks and both line maps, then the planner. Writes only the image
// it is given; any thread.
#include "program_builder.h"

#include <cmath>
#include <cstring>

#include "arc.h"
#include "planner.h"

namespace {

bool ValidTool(int32_t t) { return t >= 1 && t <= 5; }

}  // namespace

ParseResult BuildProgram(const BuildRequest& req, ProgramImage& image, ReadDiagnostics* diag) {
  ParseResult read = ReadProgramText(req.text, req.initial_spindle, image, diag, req.line_capacity);
  if (read != ParseResult::Built) return read;
  const RecordList& program = image.Program;
  const uint32_t lines = image.LineCount;
  const uint32_t start = req.start_line;

  // Tool-change scan.
  bool has_tool_change = false;
  bool motion_before_change = false;
  {
    bool change_after_start = false;
    for (uint32_t i = 0; i < lines; ++i) {
      const uint8_t kind = program[i].Kind;
      if (kind == 6) {
        has_tool_change = true;
        if (i >= start) change_after_start = true;
      } else if (kind == 1 && i >= start && !change_after_start) {
        motion_before_change = true;
      }
    }
  }
  const ToolSetup& tools = req.tools;
  uint32_t start_tool = ValidTool(static_cast<int32_t>(tools.RequestedStartTool))
                            ? tools.RequestedStartTool
                            : has_tool_change ? 1 : tools.ActiveTool;
  if (!ValidTool(static_cast<int32_t>(start_tool))) start_tool = 1;
  uint32_t tool = start_tool;
  image.StartTool = start_tool;
  const double* offset = tools.Offsets[tool];

  RecordList& card = image.Card;
  image.CardLineMap.clear();
  image.BlockLineMap.clear();
  double point[3] = {0, 0, 0};  // builder point, card coordinates, mm

  if (start == 0 && motion_before_change && tools.ActiveTool != start_tool) {
    BlockRecord& b = card.Append();
    b.Kind = 6;
    b.Mode = static_cast<uint8_t>(start_tool);
    b.MCode = 6;
    b.Tool = static_cast<int32_t>(start_tool);
    b.Feed = 10.0;
    b.BlockNumber = 0;
    image.CardLineMap.push_back(0);
    image.BlockLineMap.push_back(0);
  }

  bool reached_start = false;
  for (uint32_t i = 0; i < lines; ++i) {
    const BlockRecord& r = program[i];
    if (r.Kind == 6) {
      const uint32_t new_tool = ValidTool(r.Tool) ? static_cast<uint32_t>(r.Tool) : tool;
      if (i >= start) {
        if (!reached_start) {
          image.StartTool = tool;
          reached_start = true;
        }
        if (card.size() >= req.block_capacity) return ParseResult::TooManyBlocks;
        const uint32_t n = card.size();
        BlockRecord& b = card.Append();
        b = r;
        b.Kind = 6;
        b.X = point[0];
        b.Y = point[1];
        b.Z = point[2];
        b.Mode = static_cast<uint8_t>(new_tool);
        b.Feed = 10.0;
        b.BlockNumber = static_cast<int32_t>(n);
        if (n > 0) {
          const BlockRecord& prev = card[n - 1];
          b.DirX = prev.DirX;
          b.DirY = prev.DirY;
          b.DirZ = prev.DirZ;
        } else {
          b.DirX = b.DirY = b.DirZ = 0;
        }
        image.CardLineMap.push_back(static_cast<int32_t>(i));
        image.BlockLineMap.push_back(static_cast<int32_t>(i));
      }
      tool = new_tool;
      offset = tools.Offsets[tool];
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
      if (card.size() >= req.block_capacity) return ParseResult::TooManyBlocks;
      const uint32_t n = card.size();
      BlockRecord& b = card.Append();
      b = r;
      b.X = end[0];
      b.Y = end[1];
      b.Z = end[2];
      if (r.Mode == 0) b.Feed = req.settings.VelocityMax;
      b.BlockNumber = static_cast<int32_t>(n);
      b.DirX = end[0] > point[0];
      b.DirY = end[1] > point[1];
      b.DirZ = end[2] > point[2];
      point[0] = end[0];
      point[1] = end[1];
      point[2] = end[2];
      image.CardLineMap.push_back(static_cast<int32_t>(i));
      image.BlockLineMap.push_back(static_cast<int32_t>(i));
      continue;
    }
    ArcMove move{point, {end[0], end[1], end[2]}, r.Mode, 0, 0, r.Radius, r.Feed, r.Spindle};
    int k;
    if (r.Plane == 18) {
      move.first_centre = r.I;
      move.second_centre = r.K;
      k = ArcToBlocksXZ(card, req.block_capacity, move);
    } else if (r.Plane == 19) {
      move.first_centre = r.J;
      move.second_centre = r.K;
      k = ArcToBlocksYZ(card, req.block_capacity, move);
    } else {
      move.first_centre = r.I;
      move.second_centre = r.J;
      k = ArcToBlocksXY(card, req.block_capacity, move);
    }
    if (k == kArcNotFinite) {
      if (diag) diag->line = i;
      return ParseResult::BadArc;
    }
    if (k == kArcTooManyBlocks) {
      if (diag) diag->line = i;
      return ParseResult::TooManyBlocks;
    }
    if (k > 0) {
      image.CardLineMap.push_back(static_cast<int32_t>(i));
      image.BlockLineMap.insert(image.BlockLineMap.end(), static_cast<size_t>(k), static_cast<int32_t>(i));
    }
  }

  if (card.size() > 0 && !PlanProgram(card, req.settings)) return ParseResult::OutOfStepRange;
  return ParseResult::Built;
}
