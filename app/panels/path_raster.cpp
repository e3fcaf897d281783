// The program path in screen space: projection, reduction and the walks.
#include "path_raster.h"

#include <cmath>

#include "parallel_tasks.h"
#include "toolpath_geometry.h"

namespace {

// Block records are condensed into path points, projected to pixels and fed in order to a reducer,
// which passes merged segments and moves to a sink. Both walks seed the reducer with the motion
// point before their range, feed it record by record and end with Finish, without which the last
// merged points would be lost. The reducer carries its pen and position from call to call, so each
// walk needs a fresh one; a used one would draw a line to the seed point.
constexpr float kHiddenMarginPx = 4;
// Below this many records one thread makes the path points.
constexpr uint32_t kSharedPointsFrom = 65536;

bool Finite(RasterPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Calls the checkpoint every kPathCheckpointRecords records; false: stop.
struct Slicer {
  const PathCheckpoint& checkpoint;
  uint32_t left = kPathCheckpointRecords;
  bool Tick() {
    // The first call comes at the 8192nd record, so a shorter walk never reaches the checkpoint.
    if (--left != 0) return true;
    left = kPathCheckpointRecords;
    return !checkpoint.Call || checkpoint.Call(checkpoint.Context);
  }
};

// The segment of block `from` starts at the motion point before it.
void SeedFromPointBefore(ScreenPathReducer& reducer, const PathPoint* points, const PathProjection& projection,
                         int64_t from) {
  for (int64_t k = from - 1; k >= 0; --k) {
    const PathPoint& b = points[k];
    if (b.Mode > 1) continue;
    // The pen given here has no effect: a fresh reducer takes its first point as a position only
    // and leaves the pen unset.
    reducer.To(kPenExecuted, projection.At(b.X, b.Y, b.Z));
    return;
  }
}

}  // namespace

// The work origin is folded into the constant terms, so At needs no addition per point. With zoom
// 2, both angles 0, ox 10 and PanX 100, X = 5 lands at 2 * 5 + 120 = 130.
PathProjection MakePathProjection(const ViewCamera& c, const ViewRotation& r, double ox, double oy) {
  const double ca = r.CosAzimuth, sa = r.SinAzimuth, ce = r.CosElevation, se = r.SinElevation, z = c.Zoom;
  PathProjection p;
  p.ux = ca * z;
  p.uy = -sa * z;
  p.uc = (ca * ox - sa * oy) * z + c.PanX;
  p.vx = -sa * se * z;
  p.vy = -ca * se * z;
  p.vz = -ce * z;
  p.vc = c.PanY - (sa * ox + ca * oy) * se * z;
  return p;
}

ScreenPathReducer::ScreenPathReducer(PathSink sink, float tolerance, float width, float height)
    : sink_(sink),
      tolerance2_(tolerance * tolerance),
      left_(-kHiddenMarginPx),
      top_(-kHiddenMarginPx),
      right_(width + kHiddenMarginPx),
      bottom_(height + kHiddenMarginPx) {}

// Only a segment with both ends past the same side counts as hidden; one that cuts across outside
// a corner is still drawn.
bool ScreenPathReducer::Hidden(RasterPoint a, RasterPoint b) const {
  return (a.x < left_ && b.x < left_) || (a.x > right_ && b.x > right_) || (a.y < top_ && b.y < top_) ||
         (a.y > bottom_ && b.y > bottom_);
}

void ScreenPathReducer::DrawPending() {
  if (pen_ < 0) return;
  // What is left within the tolerance of the drawn path needs no segment.
  const float dx = last_.x - drawn_at_.x, dy = last_.y - drawn_at_.y;
  if (dx * dx + dy * dy < tolerance2_) return;
  if (!Hidden(drawn_at_, last_)) {
    sink_.Segment(sink_.Context, pen_, drawn_at_, last_);
    ++drawn_;
  } else {
    // The sink's pen must follow along the hidden stretch, so that the next visible segment starts
    // where the pen stands.
    sink_.Move(sink_.Context, pen_, last_);
  }
  drawn_at_ = last_;
}

void ScreenPathReducer::To(int pen, RasterPoint p) {
  // A dropped point leaves the state untouched, so the next finite one joins on from the last good
  // point.
  if (!Finite(p)) return;
  if (!havePoint_ || jump_) {
    if (havePoint_) DrawPending();
    havePoint_ = true;
    jump_ = false;
    last_ = drawn_at_ = p;
    // No pen matches -1, so the next point takes the pen change below and opens its polyline with
    // a Move.
    pen_ = -1;
    return;
  }
  if (pen != pen_) {
    // Must run before pen_ changes, as the merged remainder belongs to the old pen.
    DrawPending();
    pen_ = pen;
    drawn_at_ = last_;
    sink_.Move(sink_.Context, pen, last_);
  }
  const float dx = p.x - drawn_at_.x, dy = p.y - drawn_at_.y;
  // Kept even when the point is merged. At tolerance 0.9, x = 0, 0.5, 1.0 gives one segment from 0
  // to 1.0, since 0.25 is below 0.81 and 1.0 is not.
  last_ = p;
  if (dx * dx + dy * dy < tolerance2_) return;
  if (Hidden(drawn_at_, p)) {
    sink_.Move(sink_.Context, pen, p);
  } else {
    sink_.Segment(sink_.Context, pen, drawn_at_, p);
    ++drawn_;
  }
  drawn_at_ = p;
}

// Only sets a flag; what was merged before it is drawn by the next To or by Finish.
void ScreenPathReducer::Jump() { jump_ = true; }

void ScreenPathReducer::Break() {
  DrawPending();
  // The Move restarts the pen's dash pattern in a PathRecording.
  if (pen_ >= 0) sink_.Move(sink_.Context, pen_, last_);
}

void ScreenPathReducer::Finish() { DrawPending(); }

void BuildPathPoints(const BlockRecord* blocks, uint32_t count, std::vector<PathPoint>* points) {
  points->resize(blocks ? count : 0);
  if (!blocks || count == 0) return;
  // A million records are 176 MB to read: shared out over the threads the
  // paint has, each its own part of the records.
  struct Job {
    const BlockRecord* blocks;
    PathPoint* points;
    uint32_t count;
    int parts;
  } job{blocks, points->data(), count, count < kSharedPointsFrom ? 1 : ParallelTaskThreads()};
  RunParallelTasks(
      job.parts,
      [](void* context, int part, bool) {
        const Job& j = *static_cast<const Job*>(context);
        // Neighbouring parts share a bound, so no record is missed or written twice: 1000001
        // records in 8 parts end with 875000 to 1000001. The product needs 64 bits for large
        // counts.
        const uint64_t from = uint64_t{j.count} * part / j.parts, to = uint64_t{j.count} * (part + 1) / j.parts;
        for (uint64_t i = from; i < to; ++i) {
          const BlockRecord& b = j.blocks[i];
          PathPoint& p = j.points[i];
          p.X = static_cast<float>(b.X);
          p.Y = static_cast<float>(b.Y);
          p.Z = static_cast<float>(b.Z);
          p.Kind = b.Kind;
          p.Mode = b.Mode;
        }
      },
      &job);
}

bool WalkProgramPath(ScreenPathReducer& reducer, const PathPoint* points, uint32_t count,
                     const PathProjection& projection, int64_t start, int64_t from, int64_t to,
                     const PathCheckpoint& checkpoint) {
  if (!points) return true;
  if (from < 0) from = 0;
  if (to > static_cast<int64_t>(count)) to = count;
  if (from >= to) return true;
  SeedFromPointBefore(reducer, points, projection, from);
  Slicer slicer{checkpoint};
  const ExecutedRange range{start, 0};
  for (int64_t i = from; i < to; ++i) {
    if (!slicer.Tick()) {
      reducer.Finish();
      return false;
    }
    const PathPoint& b = points[i];
    // Skipped without a break, so the next motion joins on from the last motion point.
    if (b.Mode > 1) continue;
    bool split = false;
    reducer.To(SegmentPen(b.Mode, i, range, &split), projection.At(b.X, b.Y, b.Z));
    if (b.Kind != 1) reducer.Break();
  }
  reducer.Finish();
  return true;
}

bool WalkExecutedPath(ScreenPathReducer& reducer, const PathPoint* points, uint32_t count,
                      const PathProjection& projection, int64_t from, int64_t to, const PathCheckpoint& checkpoint) {
  // A negative start draws nothing here, whereas WalkProgramPath clamps it to 0.
  if (!points || from < 0) return true;
  if (to > static_cast<int64_t>(count)) to = count;
  if (from >= to) return true;
  SeedFromPointBefore(reducer, points, projection, from);
  Slicer slicer{checkpoint};
  for (int64_t i = from; i < to; ++i) {
    if (!slicer.Tick()) {
      reducer.Finish();
      return false;
    }
    const PathPoint& b = points[i];
    if (b.Mode > 1) continue;
    // The jump makes the rapid's end a bare position, from which the next feed move starts.
    if (b.Mode == 0) reducer.Jump();  // rapids keep their own pen
    reducer.To(kPenExecuted, projection.At(b.X, b.Y, b.Z));
    if (b.Kind != 1) reducer.Break();
  }
  reducer.Finish();
  return true;
}

// The last two numbers of a pen are its dash and gap lengths; PathRecording treats a pen as dashed
// only when both are above zero.
PathPens PreviewPathPens(uint32_t background) {
  PathPens p;
  p.pen[kPenProgram] = RasterPen{0xFF00FAFAu, 1.3f, 0, 0};
  p.pen[kPenExecuted] = RasterPen{RasterOver(0x96FF3C3Cu, background), 1.6f, 0, 0};
  // Dashes of three widths, gaps of one, as the dashed pen of the panels.
  p.pen[kPenRapid] = RasterPen{0x6EFFBE3Cu, 1.0f, 3.0f, 1.0f};
  p.pen[kPenBeforeStart] = RasterPen{0x3700FAFAu, 1.0f, 0, 0};
  return p;
}
