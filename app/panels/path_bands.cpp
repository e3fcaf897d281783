// Recording the reduced path and drawing it in bands.
#include "path_bands.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "parallel_tasks.h"

namespace {

// Below this many records one thread walks and draws them: a job's
// hand-over costs more than it saves.
constexpr size_t kSharedFrom = 4096;
// Rows of a band at the least; a band's segments are read once per band
// they reach, so thin bands cost more reading than they save waiting.
constexpr int32_t kLeastBandRows = 8;
constexpr int kBandsPerThread = 6;  // spare bands take up a thread whose bands were light
constexpr uint32_t kCheckEvery = 4096;

struct Job {
  const PathPens* pens;
  const PathWalk* walk;
  std::vector<PathRecording>* slices;
  std::vector<std::vector<uint32_t>>* lists;
  RasterCanvas canvas;
  int sliceCount, bands;
  int32_t bandRows;
  float margin;  // px beyond a band's rows that a line drawn there can reach
  const PathCheckpoint* checkpoint;
  std::atomic<bool> stopped{false};

  // Called every few thousand records or segments; false: leave off.
  bool GoOn(bool caller) {
    if (stopped.load(std::memory_order_relaxed)) return false;
    if (caller && checkpoint->Call && !checkpoint->Call(checkpoint->Context)) {
      stopped.store(true, std::memory_order_relaxed);
      return false;
    }
    return true;
  }
};

// The checkpoint a slice's walk calls.
struct SliceCheckpoint {
  Job* job;
  bool caller;
  static bool Call(void* context) {
    const SliceCheckpoint& c = *static_cast<const SliceCheckpoint*>(context);
    return c.job->GoOn(c.caller);
  }
};

void WalkSlice(void* context, int slice, bool caller) {
  Job& job = *static_cast<Job*>(context);
  const int64_t n = job.walk->Count;
  const int64_t from = n * slice / job.sliceCount, to = n * (slice + 1) / job.sliceCount;
  PathRecording& recording = (*job.slices)[static_cast<size_t>(slice)];
  // A record gives a segment at the most, as a rule: room for them all
  // at once rather than growing the list in steps.
  recording.Begin(*job.pens, static_cast<size_t>(to - from) + 16);
  SliceCheckpoint checkpoint{&job, caller};
  if (!job.walk->Walk(job.walk->Context, recording.Sink(), from, to, PathCheckpoint{&SliceCheckpoint::Call, &checkpoint})) {
    job.stopped.store(true, std::memory_order_relaxed);
    return;
  }
  // Each segment into the lists of the bands it reaches.
  const std::vector<RecordedSegment>& segments = recording.Segments();
  std::vector<uint32_t>* lists = job.lists->data() + static_cast<ptrdiff_t>(slice) * job.bands;
  for (int b = 0; b < job.bands; ++b) lists[b].clear();
  const float rows = static_cast<float>(job.bandRows);
  const float height = static_cast<float>(job.canvas.height);
  const float lastBand = static_cast<float>(job.bands - 1);
  for (size_t i = 0; i < segments.size(); ++i) {
    const RecordedSegment& s = segments[i];
    const float top = std::min(s.a.y, s.b.y) - job.margin, bottom = std::max(s.a.y, s.b.y) + job.margin;
    if (!(bottom >= 0) || !(top < height)) continue;  // off the canvas (or not finite)
    // In float first: a point far off the canvas is beyond any int.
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
  uint32_t check = kCheckEvery;
  for (int slice = 0; slice < job.sliceCount; ++slice) {
    const std::vector<RecordedSegment>& segments = (*job.slices)[static_cast<size_t>(slice)].Segments();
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

bool WalkPreview(void* context, const PathSink& sink, int64_t from, int64_t to, const PathCheckpoint& checkpoint) {
  const PathWalkOver& o = *static_cast<const PathWalkOver*>(context);
  ScreenPathReducer reducer(sink, kPathTolerancePx, o.Width, o.Height);
  if (o.Executed)
    return WalkExecutedPath(reducer, o.Points, o.Count, o.Projection, o.From + from, o.From + to, checkpoint);
  return WalkProgramPath(reducer, o.Points, o.Count, o.Projection, o.Start, from, to, checkpoint);
}

}  // namespace

void PathRecording::Begin(const PathPens& pens, size_t expected) {
  segments_.clear();
  segments_.reserve(expected);
  for (int i = 0; i < 4; ++i) {
    pens_[i] = PenPlace{};
    pens_[i].pen = pens.pen[i];
  }
}

PathSink PathRecording::Sink() { return PathSink{&PathRecording::Move, &PathRecording::Segment, this}; }

void PathRecording::Move(void* context, int pen, RasterPoint p) {
  if (pen < 0 || pen > 3) return;
  PathRecording& self = *static_cast<PathRecording*>(context);
  PenPlace& place = self.pens_[pen];
  if (place.leading) {
    place.leading = false;
    place.leadEnd = static_cast<uint32_t>(self.segments_.size());
  }
  place.at = p;
  place.placed = true;
  place.phase = 0;
}

void PathRecording::Segment(void* context, int pen, RasterPoint a, RasterPoint b) {
  if (pen < 0 || pen > 3) return;
  PathRecording& self = *static_cast<PathRecording*>(context);
  PenPlace& place = self.pens_[pen];
  if (!place.placed) {
    // Perhaps the polyline of the recording before goes on here.
    place.leads = true;
    place.leadStart = a;
  } else if (place.at.x != a.x || place.at.y != a.y) {
    // A segment that does not go on from the pen's last point starts its
    // dash pattern afresh, as a stroke moved there does.
    if (place.leading) {
      place.leading = false;
      place.leadEnd = static_cast<uint32_t>(self.segments_.size());
    }
    place.phase = 0;
  }
  self.segments_.push_back(RecordedSegment{a, b, place.phase, pen});
  place.at = b;
  place.placed = true;
  place.phase = RasterDashPhaseAfter(place.pen, a, b, place.phase);
}

void PathRecording::GoOnFrom(const PathRecording& before) {
  for (int pen = 0; pen < 4; ++pen) {
    PenPlace& place = pens_[pen];
    const PenPlace& last = before.pens_[pen];
    if (!place.placed) {
      // Nothing of this pen here: the next recording goes on from before.
      place = last;
      continue;
    }
    const bool dashed = place.pen.dashOn > 0 && place.pen.dashOff > 0;
    if (!dashed || !place.leads || !last.placed || last.at.x != place.leadStart.x || last.at.y != place.leadStart.y)
      continue;
    float phase = last.phase;
    const uint32_t end = place.leading ? static_cast<uint32_t>(segments_.size()) : place.leadEnd;
    for (uint32_t i = 0; i < end; ++i) {
      RecordedSegment& s = segments_[i];
      if (s.pen != pen) continue;
      s.phase = phase;
      phase = RasterDashPhaseAfter(place.pen, s.a, s.b, phase);
    }
    if (place.leading) place.phase = phase;
  }
}

PathWalk PreviewPathWalk(const PathWalkOver& over) {
  PathWalk w;
  w.Walk = &WalkPreview;
  w.Context = const_cast<PathWalkOver*>(&over);
  if (over.Executed) {
    const int64_t to = std::min<int64_t>(over.To, over.Count);
    w.Count = over.From >= 0 && to > over.From ? to - over.From : 0;
  } else {
    w.Count = over.Count;
  }
  return w;
}

bool PathBands::Draw(RasterCanvas& canvas, const PathPens& pens, const PathWalk& walk,
                     const PathCheckpoint& checkpoint) {
  if (walk.Count <= 0 || !walk.Walk || !canvas.pixels || canvas.width <= 0 || canvas.height <= 0) return true;
  Job job;
  job.pens = &pens;
  job.walk = &walk;
  job.slices = &slices_;
  job.lists = &lists_;
  job.canvas = canvas;
  job.checkpoint = &checkpoint;
  float widest = 0;
  for (const RasterPen& p : pens.pen) widest = std::max(widest, p.width);
  job.margin = widest + 2;
  const int threads = walk.Count < static_cast<int64_t>(kSharedFrom) ? 1 : ParallelTaskThreads();
  job.sliceCount = threads;
  job.bands = std::clamp(canvas.height / kLeastBandRows, 1, threads == 1 ? 1 : threads * kBandsPerThread);
  job.bandRows = (canvas.height + job.bands - 1) / job.bands;
  job.bands = (canvas.height + job.bandRows - 1) / job.bandRows;
  if (slices_.size() < static_cast<size_t>(job.sliceCount)) slices_.resize(job.sliceCount);
  if (lists_.size() < static_cast<size_t>(job.sliceCount * job.bands)) lists_.resize(job.sliceCount * job.bands);
  // Asked before each part too: the workers may take every task before
  // the calling thread comes to one.
  if (!job.GoOn(true)) return false;
  RunParallelTasks(job.sliceCount, &WalkSlice, &job);
  if (job.stopped.load() || !job.GoOn(true)) return false;
  for (int i = 1; i < job.sliceCount; ++i) slices_[i].GoOnFrom(slices_[i - 1]);
  RunParallelTasks(job.bands, &DrawBand, &job);
  return !job.stopped.load();
}
