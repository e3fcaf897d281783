// The program path put on the canvas by several threads at once. A dense
// program touches millions of pixels when the camera changes, more than
// one thread draws within a paint, and a million blocks take one thread a
// good part of a paint just to reduce. So the walk is cut into slices of
// records, each reduced and recorded by a thread, each segment with where
// it starts in its pen's dash pattern and listed for the bands of canvas
// rows it reaches; then each band is drawn by one thread, in its own rows
// only and in the walk's order. Every pixel so gets what one thread
// drawing the recorded path gives it. Pure logic; GUI thread only (the
// workers are parallel_tasks.h's).
#pragma once

#include <cstdint>
#include <vector>

#include "path_raster.h"
#include "raster_canvas.h"

struct RecordedSegment {
  RasterPoint a, b;
  float phase = 0;  // px into the pen's dash pattern at a
  int32_t pen = 0;  // kPenProgram ...
};

// What a walk's reducer draws, kept for the bands. A recording that starts
// in the middle of a walk does not know where the pens stood: the dash
// pattern of the polyline each pen goes on with is set right once the
// recording before it is known (GoOnFrom).
class PathRecording {
 public:
  // Starts a new recording for the pens (their dash patterns) with room
  // for `expected` segments; keeps the memory of the last one.
  void Begin(const PathPens& pens, size_t expected);
  PathSink Sink();
  const std::vector<RecordedSegment>& Segments() const { return segments_; }
  // Places the dashes of the polylines this recording goes on with from
  // where the one before it (already placed) left its pens.
  void GoOnFrom(const PathRecording& before);

 private:
  static void Move(void* context, int pen, RasterPoint p);
  static void Segment(void* context, int pen, RasterPoint a, RasterPoint b);

  struct PenPlace {
    bool placed = false;  // moved or drawn in this recording
    RasterPoint at;
    float phase = 0;
    RasterPen pen;  // its dash pattern
    // The polyline the pen may go on with from the recording before: its
    // segments are the pen's among the first `leadEnd`, when its first
    // segment came before any move of the pen.
    bool leads = false;
    bool leading = true;  // no move or break of the pen yet
    RasterPoint leadStart;
    uint32_t leadEnd = 0;
  };
  PenPlace pens_[4];
  std::vector<RecordedSegment> segments_;
};

// A walk that puts the records [from, to) of its program into the sink,
// as the walks of path_raster.h do; false when the checkpoint stopped it.
struct PathWalk {
  bool (*Walk)(void* context, const PathSink& sink, int64_t from, int64_t to, const PathCheckpoint& checkpoint) =
      nullptr;
  void* Context = nullptr;
  int64_t Count = 0;  // records
};

// The program path (WalkProgramPath) or the executed moves of [From, To)
// (WalkExecutedPath, when Executed) reduced for a canvas of Width x Height.
struct PathWalkOver {
  const PathPoint* Points = nullptr;
  uint32_t Count = 0;
  PathProjection Projection;
  int64_t Start = 0;  // the program walk's first block after a resumed run's start
  bool Executed = false;
  int64_t From = 0, To = 0;
  float Width = 0, Height = 0;
};
// The walk over `over`, which must outlive it.
PathWalk PreviewPathWalk(const PathWalkOver& over);

class PathBands {
 public:
  // Draws the walk with the pens as one RasterStroke per pen fed what its
  // slices recorded, in order, would. False when the checkpoint, called on
  // the calling thread before each part of the work and every few
  // thousand records or segments in it, stopped it: the canvas then holds
  // part of the path, or none.
  bool Draw(RasterCanvas& canvas, const PathPens& pens, const PathWalk& walk, const PathCheckpoint& checkpoint);

 private:
  std::vector<PathRecording> slices_;
  // Indexes of the segments of each slice that reach each band (slice
  // major), so that a band reads its lists in the walk's order.
  std::vector<std::vector<uint32_t>> lists_;
};
