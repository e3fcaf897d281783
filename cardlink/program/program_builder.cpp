// Program builder: the tool setup (start tool, tool changes, offsets), the
// card blocks and both line maps, the planner's geometry on each block as it
// is written, then the planner's passes. The card blocks are made from each
// motion or tool-change line as the reader hands it over. Writes only what
// it is given; any thread.
#include "program_builder.h"

#include <cmath>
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

// Turns motion and tool-change lines into card blocks. The start tool
// depends on whether the file has a tool change at all, which is known only
// at its end: the card blocks are written for the tool that a file without
// one starts with, and written again from the stored lines when a tool
// change shows that tool 1 starts instead (`wrong_tool`).
class CardWriter final : public LineSink {
 public:
  CardWriter(const BuildRequest& req, ProgramImage& image, Planner& planner, uint32_t tool, bool final_tool)
      : req_(req), image_(image), planner_(planner), tool_(tool), final_tool_(final_tool) {
    StepLimits(req.settings, limit_);
    offset_ = req.tools.Offsets[tool];
    image.ChosenTool = tool;
    image.StartTool = tool;
    image.InitialToolChange = false;
    image.Blocks.Clear();
    image.CardLineMap.Clear();
    image.BlockLineMap.Clear();
    planner.Begin(req.settings, &image.Steps, &image.Rates);
  }

  ParseResult OnLine(uint32_t i, const ProgramLine& r, const LineExtra* extra) override {
    if (r.Kind == 6 && !final_tool_) {
      wrong_tool_ = true;
      stopped_ = true;
      return ParseResult::Built;
    }
    if (stopped_) return ParseResult::Built;
    const ParseResult result = Line(i, r, extra);
    if (result == ParseResult::Built) return result;
    if (final_tool_) {
      failed_ = true;
      return result;
    }
    // The lines after this one may still show that another tool starts.
    pending_ = result;
    pending_diag_ = diag_;
    stopped_ = true;
    return ParseResult::Built;
  }

  bool wrong_tool() const { return wrong_tool_; }
  bool failed() const { return failed_; }
  ParseResult pending() const { return pending_; }
  const ReadDiagnostics& diagnostics() const { return pending_ != ParseResult::Built ? pending_diag_ : diag_; }

 private:
  ParseResult Fail(ParseResult r, uint32_t line, int code, double value = 0) {
    diag_ = {line, code, value};
    return r;
  }

  CardBlock& NewBlock(uint32_t line, uint8_t kind, uint8_t mode, uint8_t source, const double at[3]) {
    const uint32_t n = image_.Blocks.size();
    CardBlock& b = image_.Blocks.Append();
    b.X = at[0];
    b.Y = at[1];
    b.Z = at[2];
    b.BlockNumber = static_cast<int32_t>(n);
    b.Kind = kind;
    b.Mode = mode;
    b.Source = source;
    b.Unused = 0;
    image_.CardLineMap.push_back(static_cast<int32_t>(line));
    image_.BlockLineMap.push_back(static_cast<int32_t>(line));
    return b;
  }

  // The planner's geometry of blocks [from, to) of one line, whose points
  // are all within the step range.
  void Geometry(uint32_t from, uint32_t to, double feed) {
    image_.Blocks.ForRuns(from, to, [&](const CardBlock* b, uint32_t count, uint32_t) {
      for (uint32_t j = 0; j < count; ++j) planner_.AddInRange({{b[j].X, b[j].Y, b[j].Z}, feed, b[j].Kind, b[j].Mode});
    });
  }

  // The first motion or tool change from the start line on fixes the start
  // tool, and a program that begins with a move under another tool than
  // the one in the spindle begins with a change to the start tool.
  ParseResult ReachStart(uint32_t line, const ProgramLine& r) {
    if (reached_start_) return ParseResult::Built;
    reached_start_ = true;
    image_.StartTool = tool_;
    if (req_.start_line != 0 || r.Kind != 1 || req_.tools.ActiveTool == tool_) return ParseResult::Built;
    if (req_.block_capacity == 0) return Fail(ParseResult::TooManyBlocks, line, kErrorTooLarge);
    image_.InitialToolChange = true;
    const double origin[3] = {0, 0, 0};
    NewBlock(0, 6, static_cast<uint8_t>(tool_), kInitialChange, origin);
    Geometry(0, 1, 0);
    return ParseResult::Built;
  }

  ParseResult Line(uint32_t i, const ProgramLine& r, const LineExtra* extra) {
    const uint32_t capacity = req_.block_capacity;
    if (r.Kind == 6) {
      const uint32_t new_tool = ValidTool(r.Tool) ? static_cast<uint32_t>(r.Tool) : tool_;
      if (i >= req_.start_line) {
        const ParseResult started = ReachStart(i, r);
        if (started != ParseResult::Built) return started;
        const uint32_t n = image_.Blocks.size();
        if (n >= capacity) return Fail(ParseResult::TooManyBlocks, i, kErrorTooLarge);
        NewBlock(i, 6, static_cast<uint8_t>(new_tool), kFromLine, point_);
        Geometry(n, n + 1, 0);
      }
      tool_ = new_tool;
      offset_ = req_.tools.Offsets[tool_];
      return ParseResult::Built;
    }
    const double end[3] = {r.X - offset_[0], r.Y - offset_[1], r.Z - offset_[2]};
    if (i < req_.start_line) {
      point_[0] = end[0];
      point_[1] = end[1];
      point_[2] = end[2];
      return ParseResult::Built;
    }
    const ParseResult started = ReachStart(i, r);
    if (started != ParseResult::Built) return started;
    const uint32_t n = image_.Blocks.size();
    if (r.Mode <= 1) {
      if (n >= capacity) return Fail(ParseResult::TooManyBlocks, i, kErrorTooLarge);
      if (!InRange(end, limit_)) return Fail(ParseResult::OutOfStepRange, i, kErrorOutOfStepRange);
      NewBlock(i, 1, r.Mode, kFromLine, end);
      planner_.AddInRange({{end[0], end[1], end[2]}, r.Mode == 0 ? double(req_.settings.VelocityMax) : r.Feed, 1, r.Mode});
      point_[0] = end[0];
      point_[1] = end[1];
      point_[2] = end[2];
      return ParseResult::Built;
    }
    const double radius = extra ? extra->Radius : 0.0;
    double off_circle = 0;
    ArcMove move{point_, {end[0], end[1], end[2]}, r.Mode, 0, 0, radius, limit_, &off_circle};
    const double ci = extra ? extra->I : 0.0, cj = extra ? extra->J : 0.0, ck = extra ? extra->K : 0.0;
    int k;
    if (r.Plane == 18) {
      move.first_centre = ci;
      move.second_centre = ck;
      k = ArcToBlocksXZ(&image_.Blocks, n, capacity, move);
    } else if (r.Plane == 19) {
      move.first_centre = cj;
      move.second_centre = ck;
      k = ArcToBlocksYZ(&image_.Blocks, n, capacity, move);
    } else {
      move.first_centre = ci;
      move.second_centre = cj;
      k = ArcToBlocksXY(&image_.Blocks, n, capacity, move);
    }
    if (k == kArcOutOfRange) return Fail(ParseResult::OutOfStepRange, i, kErrorOutOfStepRange);
    if (k == kArcTooManyBlocks) return Fail(ParseResult::TooManyBlocks, i, kErrorTooLarge);
    if (k == kArcEndOffCircle) return Fail(ParseResult::BadArc, i, kErrorArcEndOffCircle, off_circle);
    // An arc that cannot be computed is refused, never skipped: the moves
    // after it would start from a point the program never meant.
    if (k <= 0) return Fail(ParseResult::BadArc, i, kErrorArc, k);
    image_.CardLineMap.push_back(static_cast<int32_t>(i));
    image_.BlockLineMap.AppendCopies(static_cast<uint32_t>(k), static_cast<int32_t>(i));
    Geometry(n, n + static_cast<uint32_t>(k), r.Feed);
    return ParseResult::Built;
  }

  const BuildRequest& req_;
  ProgramImage& image_;
  Planner& planner_;
  double limit_[3];
  uint32_t tool_;            // tool in the spindle at the current line
  const double* offset_;     // its offsets, mm
  double point_[3] = {0, 0, 0};  // builder point, card coordinates, mm
  bool final_tool_;          // the start tool cannot change any more
  bool reached_start_ = false;
  bool stopped_ = false;
  bool wrong_tool_ = false;
  bool failed_ = false;      // a line was refused with the start tool known
  ParseResult pending_ = ParseResult::Built;
  ReadDiagnostics diag_;
  ReadDiagnostics pending_diag_;
};

}  // namespace

ParseResult BuildProgram(const BuildRequest& req, ProgramImage& image, Planner& planner,
                         ReadDiagnostics* diag) {
  image.Clear();
  image.Settings = req.settings;
  const ToolSetup& tools = req.tools;
  const bool requested = ValidTool(static_cast<int32_t>(tools.RequestedStartTool));
  // Without a requested start tool, a file with a tool change starts with
  // tool 1, a file without one with the tool in the spindle.
  uint32_t tool = requested ? tools.RequestedStartTool : tools.ActiveTool;
  if (!ValidTool(static_cast<int32_t>(tool))) tool = 1;
  ParseResult result;
  {
    CardWriter writer(req, image, planner, tool, requested || tool == 1);
    result = ReadProgramText(req.text, req.initial_spindle, image, diag, req.line_capacity, &writer);
    if (result != ParseResult::Built) {
      if (writer.failed() && diag) *diag = writer.diagnostics();
      return result;
    }
    if (!writer.wrong_tool()) {
      if (writer.pending() != ParseResult::Built) {
        if (diag) *diag = writer.diagnostics();
        return writer.pending();
      }
      tool = 0;
    }
  }
  if (tool != 0) {
    CardWriter writer(req, image, planner, 1, true);
    for (uint32_t i = 0; i < image.LineCount && result == ParseResult::Built; ++i) {
      const ProgramLine& r = image.Lines[i];
      if (r.Kind != 1 && r.Kind != 6) continue;
      result = writer.OnLine(i, r, r.Extra ? &image.Extras[r.Extra - 1] : nullptr);
    }
    if (result != ParseResult::Built) {
      if (diag) *diag = writer.diagnostics();
      return result;
    }
  }
  planner.Finish();
  return ParseResult::Built;
}

ParseResult BuildProgram(const BuildRequest& req, ProgramImage& image, ReadDiagnostics* diag) {
  Planner planner;
  return BuildProgram(req, image, planner, diag);
}
