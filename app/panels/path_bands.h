// The program path put on the canvas by several threads at once. A dense
// program touches millions of pixels when the camera changes, more than
// one thread draws within a paint. So the reduced segments of a walk are
// recorded, each with where it starts in its pen's dash pattern; the
// canvas is cut into bands of rows, each segment listed for the bands it
// reaches, and each band drawn by one thread, in its own rows only and in
// the walk's order. Every pixel so gets what one thread drawing the whole
// path gives it. Pure logic; GUI thread only (the workers are
// parallel_tasks.h's).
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

// What a walk's reducer draws, kept for PathBands::Draw.
class PathRecording {
 public:
  // Starts a new recording for the pens (their dash patterns); keeps the
  // memory of the last one.
  void Begin(const PathPens& pens);
  PathSink Sink();
  const std::vector<RecordedSegment>& Segments() const { return segments_; }

 private:
  static void Move(void* context, int pen, RasterPoint p);
  static void Segment(void* context, int pen, RasterPoint a, RasterPoint b);

  struct PenPlace {
    RasterPoint at;
    bool placed = false;
    float phase = 0;
    float period = 0;  // dash pattern length, 0 for a solid pen
  };
  PenPlace pens_[4];
  std::vector<RecordedSegment> segments_;
};

class PathBands {
 public:
  // Draws the segments with the pens as one RasterStroke per pen fed the
  // recorded calls in order would. False when the checkpoint, called on
  // the calling thread before each part of the work and every few
  // thousand segments in it, stopped it: the canvas then holds part of the
  // path, or none.
  bool Draw(RasterCanvas& canvas, const PathPens& pens, const std::vector<RecordedSegment>& segments,
            const PathCheckpoint& checkpoint);

 private:
  // Indexes of the segments that reach each band, one list per slice of
  // the recording and band (slice major), so that each slice is sorted out
  // by one thread and a band reads its lists in the walk's order.
  std::vector<std::vector<uint32_t>> lists_;
};
