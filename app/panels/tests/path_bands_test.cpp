// The path walked in slices and drawn in bands by several threads gives
// the picture one thread gives with one stroke per pen fed the walk's calls
// in order: at band seams, with dashes running on across bands and slices,
// with lines far off the canvas; and the checkpoint stops it. The task runner runs each task once
// however the jobs follow one another.
#include "path_bands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <random>
#include <vector>

#include "parallel_tasks.h"
#include "toolpath_geometry.h"

namespace path_bands_test {

constexpr uint32_t kBackground = 0xFF181A1Du;

struct Canvas {
  std::vector<uint32_t> pixels;
  RasterCanvas canvas;
  Canvas(int w, int h) : pixels(static_cast<size_t>(w) * h, kBackground), canvas{pixels.data(), w, h, w} {}
};

struct Call {
  bool segment;
  int pen;
  RasterPoint a, b;
};

// The reference: one stroke per pen on the whole canvas, a segment that
// does not go on from the pen's position moved to first.
void DrawOneThread(Canvas& k, const PathPens& pens, const std::vector<Call>& calls) {
  RasterStroke strokes[4] = {RasterStroke(k.canvas, pens.pen[0]), RasterStroke(k.canvas, pens.pen[1]),
                             RasterStroke(k.canvas, pens.pen[2]), RasterStroke(k.canvas, pens.pen[3])};
  for (const Call& c : calls) {
    RasterStroke& s = strokes[c.pen];
    if (!c.segment) {
      s.MoveTo(c.a);
      continue;
    }
    if (s.Position().x != c.a.x || s.Position().y != c.a.y) s.MoveTo(c.a);
    s.LineTo(c.b);
  }
}

// A walk whose records are the calls themselves: slices of it start and
// end anywhere in a polyline.
struct CallWalk {
  const std::vector<Call>* calls;
  static bool Walk(void* context, const PathSink& sink, int64_t from, int64_t to, const PathCheckpoint& checkpoint) {
    const std::vector<Call>& calls = *static_cast<CallWalk*>(context)->calls;
    for (int64_t i = from; i < to; ++i) {
      if (i % 1000 == 0 && checkpoint.Call && !checkpoint.Call(checkpoint.Context)) return false;
      const Call& c = calls[static_cast<size_t>(i)];
      if (c.segment) {
        sink.Segment(sink.Context, c.pen, c.a, c.b);
      } else {
        sink.Move(sink.Context, c.pen, c.a);
      }
    }
    return true;
  }
};

bool DrawInBands(Canvas& k, const PathPens& pens, const std::vector<Call>& calls, const PathCheckpoint& checkpoint,
                 PathBands& bands) {
  CallWalk walk{&calls};
  return bands.Draw(k.canvas, pens, PathWalk{&CallWalk::Walk, &walk, static_cast<int64_t>(calls.size())}, checkpoint);
}

// Joined polylines of every pen wandering over and past a w x h canvas,
// with long steep and flat lines and some lying on row boundaries.
std::vector<Call> Wander(int count, int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> step(-40, 40), x(-50, static_cast<float>(w) + 50),
      y(-50, static_cast<float>(h) + 50);
  std::vector<Call> calls;
  RasterPoint at{x(rng), y(rng)};
  int pen = 0;
  for (int i = 0; i < count; ++i) {
    const unsigned r = rng() % 100;
    if (r < 3) {
      pen = static_cast<int>(rng() % 4);
      at = {x(rng), y(rng)};
      calls.push_back({false, pen, at, at});
      continue;
    }
    RasterPoint to{at.x + step(rng), at.y + step(rng)};
    if (r < 6) to = {at.x + step(rng) / 8, y(rng)};                          // steep, across many rows
    if (r < 9 && r >= 6) to = {x(rng), std::floor(at.y / 16) * 16};         // flat, on a row boundary
    if (r == 9) to = {at.x, 1e9f};                                          // far off the canvas
    calls.push_back({true, pen, at, to});
    at = r == 9 ? RasterPoint{x(rng), y(rng)} : to;
    if (r == 9) calls.push_back({false, pen, at, at});
  }
  return calls;
}

int MostChannelDifference(const Canvas& a, const Canvas& b, int* differing) {
  int most = 0;
  *differing = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    if (a.pixels[i] == b.pixels[i]) continue;
    ++*differing;
    for (int shift = 0; shift < 24; shift += 8) {
      const int d = std::abs(static_cast<int>((a.pixels[i] >> shift) & 0xFF) -
                             static_cast<int>((b.pixels[i] >> shift) & 0xFF));
      most = std::max(most, d);
    }
  }
  return most;
}

TEST(PathBands, GiveThePictureOneThreadGives) {
  struct Case {
    const char* name;
    int segments, width, height;
  };
  const Case cases[] = {
      {"a few segments, drawn on the calling thread", 300, 200, 150},
      {"a dense path shared out in bands", 40000, 1080, 715},
      {"a canvas of fewer rows than a band", 20000, 640, 9},
      {"a tall narrow canvas", 20000, 40, 900},
  };
  const PathPens pens = PreviewPathPens(kBackground);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Call> calls = Wander(c.segments, c.width, c.height, 7);
    Canvas one(c.width, c.height), banded(c.width, c.height);
    DrawOneThread(one, pens, calls);
    PathBands bands;
    EXPECT_TRUE(DrawInBands(banded, pens, calls, PathCheckpoint{}, bands));
    int differing = 0;
    EXPECT_EQ(MostChannelDifference(one, banded, &differing), 0);
    EXPECT_EQ(differing, 0);
  }
}

TEST(PathBands, DashesRunOnAcrossBandsAndJoints) {
  // One dashed polyline of short steps down the canvas, through every band:
  // the pattern must not start again at each segment or band.
  const PathPens pens = PreviewPathPens(kBackground);
  std::vector<Call> calls{{false, kPenRapid, {10, 0}, {10, 0}}};
  for (int i = 0; i < 5000; ++i) {
    const float y0 = 0.13f * static_cast<float>(i), y1 = 0.13f * static_cast<float>(i + 1);
    calls.push_back({true, kPenRapid, {10.5f, y0}, {10.5f, y1}});
  }
  Canvas one(20, 700), banded(20, 700);
  DrawOneThread(one, pens, calls);
  PathBands bands;
  ASSERT_TRUE(DrawInBands(banded, pens, calls, PathCheckpoint{}, bands));
  int gaps = 0;
  for (int y = 0; y < 640; ++y) gaps += banded.pixels[static_cast<size_t>(y) * 20 + 10] == kBackground ? 1 : 0;
  EXPECT_GT(gaps, 100) << "a quarter of the pattern is left out";
  int differing = 0;
  MostChannelDifference(one, banded, &differing);
  EXPECT_EQ(differing, 0);
}

TEST(PathBands, TheCheckpointStopsTheDrawing) {
  const PathPens pens = PreviewPathPens(kBackground);
  const std::vector<Call> calls = Wander(40000, 1080, 715, 3);

  int calledGoingOn = 0;
  const PathCheckpoint counting{[](void* c) {
                                  ++*static_cast<int*>(c);
                                  return true;
                                },
                                &calledGoingOn};
  Canvas whole(1080, 715);
  PathBands bands;
  EXPECT_TRUE(DrawInBands(whole, pens, calls, counting, bands));
  EXPECT_GT(calledGoingOn, 0) << "the calling thread looks up between slices";

  const PathCheckpoint stop{[](void*) { return false; }, nullptr};
  Canvas cut(1080, 715);
  EXPECT_FALSE(DrawInBands(cut, pens, calls, stop, bands));
  int differing = 0;
  MostChannelDifference(whole, cut, &differing);
  EXPECT_GT(differing, 0) << "stopped before the whole path was drawn";
}

TEST(ParallelTasks, EveryTaskRunsOnceInJobAfterJob) {
  struct Counts {
    std::atomic<int> runs[64];
    std::atomic<int> onCaller{0};
  };
  for (int job = 0; job < 2000; ++job) {
    const int count = 1 + job % 64;
    Counts counts;
    for (auto& r : counts.runs) r.store(0);
    RunParallelTasks(
        count,
        [](void* c, int index, bool caller) {
          auto& k = *static_cast<Counts*>(c);
          k.runs[index].fetch_add(1);
          if (caller) k.onCaller.fetch_add(1);
        },
        &counts);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(counts.runs[i].load(), i < count ? 1 : 0) << "job " << job << " task " << i;
    ASSERT_GE(counts.onCaller.load(), count == 1 ? 1 : 0);
  }
  EXPECT_GE(ParallelTaskThreads(), 1);
}

}  // namespace path_bands_test
