// Recording the reduced path and drawing it in bands.
#include "path_bands.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "parallel_tasks.h"

namespace {

// Below this many segments one thread draws them: a job's hand-over costs
// more than it saves.
constexpr size_t kSharedFrom = 4096;
// Rows of a band at the least; a band's segments are read once per band
// they reach, so thin bands cost more reading than they save waiting.
constexpr int32_t kLeastBandRows = 8;
constexpr int kBandsPerThread = 6;  // spare bands take up a thread whose bands were light
constexpr uint32_t kCheckEvery = 4096;

struct Job {
  const PathPens* pens;
  const std::vector<RecordedSegment>* segments;
  std::vector<std::vector<uint32_t>>* lists;
  RasterCanvas canvas;
  int slices, bands;
  int32_t bandRows;
  float margin;  // px beyond a band's rows that a line drawn there can reach
  const PathCheckpoint* checkpoint;
  std::atomic<bool> stopped{false};

  // Called every kCheckEvery segments; false: leave off.
  bool GoOn(bool caller) {
    if (stopped.load(std::memory_order_relaxed)) return false;
    if (caller && checkpoint->Call && !checkpoint->Call(checkpoint->Context)) {
      stopped.store(true, std::memory_order_relaxed);
      return false;
    }
    return true;
  }
};

void SortSlice(void* context, int slice, bool caller) {
  Job& job = *static_cast<Job*>(context);
  const std::vector<RecordedSegment>& segments = *job.segments;
  const size_t n = segments.size();
  const size_t from = n * static_cast<size_t>(slice) / static_cast<size_t>(job.slices);
  const size_t to = n * static_cast<size_t>(slice + 1) / static_cast<size_t>(job.slices);
  std::vector<uint32_t>* lists = job.lists->data() + static_cast<ptrdiff_t>(slice) * job.bands;
  for (int b = 0; b < job.bands; ++b) lists[b].clear();
  const float rows = static_cast<float>(job.bandRows);
  const float height = static_cast<float>(job.canvas.height);
  uint32_t check = kCheckEvery;
  for (size_t i = from; i < to; ++i) {
    if (--check == 0) {
      check = kCheckEvery;
      if (!job.GoOn(caller)) return;
    }
    const RecordedSegment& s = segments[i];
    const float top = std::min(s.a.y, s.b.y) - job.margin, bottom = std::max(s.a.y, s.b.y) + job.margin;
    if (!(bottom >= 0) || !(top < height)) continue;  // off the canvas (or not finite)
    // In float first: a point far off the canvas is beyond any int.
    const float lastBand = static_cast<float>(job.bands - 1);
    const int first = static_cast<int>(std::clamp(top / rows, 0.0f, lastBand));
    const int last = static_cast<int>(std::clamp(bottom / rows, 0.0f, lastBand));
    for (int b = first; b <= last; ++b) lists[b].push_back(static_cast<uint32_t>(i));
  }
}

void DrawBand(void* context, int band, bool caller) {
  Job& job = *static_cast<Job*>(context);
  const int32_t top = band * job.bandRows;
  const int32_t rows = std::min(job.bandRows, job.canvas.height - top);
  if (rows <= 0) return;
  RasterCanvas canvas = job.canvas;
  canvas.pixels += static_cast<ptrdiff_t>(top) * canvas.stride;
  canvas.height = rows;
  canvas.top = top;
  RasterStroke strokes[4] = {RasterStroke(canvas, job.pens->pen[0]), RasterStroke(canvas, job.pens->pen[1]),
                             RasterStroke(canvas, job.pens->pen[2]), RasterStroke(canvas, job.pens->pen[3])};
  const std::vector<RecordedSegment>& segments = *job.segments;
  uint32_t check = kCheckEvery;
  for (int slice = 0; slice < job.slices; ++slice) {
    for (uint32_t i : (*job.lists)[static_cast<size_t>(slice) * job.bands + band]) {
      if (--check == 0) {
        check = kCheckEvery;
        if (!job.GoOn(caller)) return;
      }
      const RecordedSegment& s = segments[i];
      RasterStroke& stroke = strokes[s.pen];
      stroke.MoveTo(s.a, s.phase);
      stroke.LineTo(s.b);
    }
  }
}

}  // namespace

void PathRecording::Begin(const PathPens& pens) {
  segments_.clear();
  for (int i = 0; i < 4; ++i) {
    const RasterPen& p = pens.pen[i];
    pens_[i] = PenPlace{};
    pens_[i].period = p.dashOn > 0 && p.dashOff > 0 ? p.dashOn + p.dashOff : 0;
  }
}

PathSink PathRecording::Sink() { return PathSink{&PathRecording::Move, &PathRecording::Segment, this}; }

void PathRecording::Move(void* context, int pen, RasterPoint p) {
  if (pen < 0 || pen > 3) return;
  PenPlace& place = static_cast<PathRecording*>(context)->pens_[pen];
  place.at = p;
  place.placed = true;
  place.phase = 0;
}

void PathRecording::Segment(void* context, int pen, RasterPoint a, RasterPoint b) {
  if (pen < 0 || pen > 3) return;
  PathRecording& self = *static_cast<PathRecording*>(context);
  PenPlace& place = self.pens_[pen];
  // A segment that does not go on from the pen's last point starts its
  // dash pattern afresh, as a stroke moved there would.
  if (!place.placed || place.at.x != a.x || place.at.y != a.y) place.phase = 0;
  self.segments_.push_back(RecordedSegment{a, b, place.phase, pen});
  place.at = b;
  place.placed = true;
  if (place.period > 0) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // The stroke leaves the pattern where it stood for a segment it draws
    // whole instead of dashed (far longer than the canvas).
    if (length > 0 && std::isfinite(length) && length / place.period <= 1e5f)
      place.phase = std::fmod(place.phase + length, place.period);
  }
}

bool PathBands::Draw(RasterCanvas& canvas, const PathPens& pens, const std::vector<RecordedSegment>& segments,
                     const PathCheckpoint& checkpoint) {
  if (segments.empty() || !canvas.pixels || canvas.width <= 0 || canvas.height <= 0) return true;
  Job job;
  job.pens = &pens;
  job.segments = &segments;
  job.lists = &lists_;
  job.canvas = canvas;
  job.checkpoint = &checkpoint;
  float widest = 0;
  for (const RasterPen& p : pens.pen) widest = std::max(widest, p.width);
  job.margin = widest + 2;
  const int threads = segments.size() < kSharedFrom ? 1 : ParallelTaskThreads();
  job.slices = threads;
  job.bands = std::clamp(canvas.height / kLeastBandRows, 1, threads == 1 ? 1 : threads * kBandsPerThread);
  job.bandRows = (canvas.height + job.bands - 1) / job.bands;
  job.bands = (canvas.height + job.bandRows - 1) / job.bandRows;
  if (lists_.size() < static_cast<size_t>(job.slices * job.bands)) lists_.resize(job.slices * job.bands);
  // Asked before each part too: the workers may take every task before
  // the calling thread comes to one.
  if (!job.GoOn(true)) return false;
  RunParallelTasks(job.slices, &SortSlice, &job);
  if (!job.GoOn(true)) return false;
  RunParallelTasks(job.bands, &DrawBand, &job);
  return !job.stopped.load();
}
