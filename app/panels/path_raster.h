// The program path of the 3D preview drawn into a raster canvas: the
// projection of program points in one camera and work origin, the
// screen-space reduction that merges what falls within a pixel, and the two
// walks over the card blocks the kept layers need (the whole path in its
// base pens, and the executed feed moves of a block range over it). The
// walks call a checkpoint every few thousand records so that a long walk
// never keeps the operator's stop keys waiting. Pure logic; the layers that
// hold the canvases are toolpath_layers.*. GUI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "block_record.h"
#include "orbit_camera.h"
#include "raster_canvas.h"

// The orbit camera's projection (orbit_camera.h) of program points placed
// at the work origin (ox, oy): screen x = ux X + uy Y + uc, screen
// y = vx X + vy Y + vz Z + vc.
struct PathProjection {
  double ux = 1, uy = 0, uc = 0;
  double vx = 0, vy = 0, vz = 0, vc = 0;
  RasterPoint At(double x, double y, double z) const {
    return RasterPoint{static_cast<float>(ux * x + uy * y + uc), static_cast<float>(vx * x + vy * y + vz * z + vc)};
  }
};
PathProjection MakePathProjection(const ViewCamera& camera, const ViewRotation& rotation, double ox, double oy);

// What the walks read of a card block: its end point and its kind and
// mode, 16 bytes where the record has 176, so a walk over a million blocks
// reads a sixteenth of the memory. Single precision keeps a program within
// 10 m of its origin to 1 um.
struct PathPoint {
  float X = 0, Y = 0, Z = 0;  // program coordinates, mm
  uint8_t Kind = 0;           // BlockRecord Kind: 1 motion
  uint8_t Mode = 0;           // BlockRecord Mode: 0 rapid, 1 feed
  uint8_t Reserved[2] = {};
};
static_assert(sizeof(PathPoint) == 16, "a path point is 16 bytes");
void BuildPathPoints(const BlockRecord* blocks, uint32_t count, std::vector<PathPoint>* points);

// Where reduced segments go: a new polyline of pen starting at p, and a
// segment from a to b with pen.
struct PathSink {
  void (*Move)(void* context, int pen, RasterPoint p) = nullptr;
  void (*Segment)(void* context, int pen, RasterPoint a, RasterPoint b) = nullptr;
  void* Context = nullptr;
};

// Merges points closer than the tolerance (px) to the last drawn point
// into the next segment, so every block's segment lies within the
// tolerance of what is drawn while a run of sub-pixel blocks costs one
// segment; a pen change or a break first draws what was merged. Segments
// wholly beyond one side of the visible area are not drawn.
class ScreenPathReducer {
 public:
  ScreenPathReducer(PathSink sink, float tolerance, float width, float height);
  // A point of pen: the segment from the previous point to p.
  void To(int pen, RasterPoint p);
  // The next point starts afresh, with no segment to it.
  void Jump();
  // The polyline ends at the last point; the next segment still starts there.
  void Break();
  // Draws what was merged.
  void Finish();
  uint64_t SegmentsDrawn() const { return drawn_; }

 private:
  void DrawPending();
  bool Hidden(RasterPoint a, RasterPoint b) const;

  PathSink sink_;
  float tolerance2_;
  float left_, top_, right_, bottom_;  // the visible area with a margin
  bool havePoint_ = false;
  bool jump_ = false;
  int pen_ = -1;
  RasterPoint last_;   // the last point given
  RasterPoint drawn_at_;  // where the drawn polyline stands
  uint64_t drawn_ = 0;
};

// Called between slices of a walk; false stops the walk there.
struct PathCheckpoint {
  bool (*Call)(void* context) = nullptr;
  void* Context = nullptr;
};
constexpr uint32_t kPathCheckpointRecords = 8192;

// Merged points lie within this of the drawn path, px: under a pixel.
constexpr float kPathTolerancePx = 0.9f;

// The path of records [from, to) of [0, count) (modes 0 and 1) in the base
// pens: rapids dashed, blocks before start (a resumed run's first block)
// faint, the rest in the program pen; a record that is not a motion record
// breaks the polyline after its point. The segment of block `from` starts
// at the motion point before it, so walks of ranges that meet draw the
// path a walk of their whole would. False when a checkpoint stopped it.
bool WalkProgramPath(ScreenPathReducer& reducer, const PathPoint* points, uint32_t count,
                     const PathProjection& projection, int64_t start, int64_t from, int64_t to,
                     const PathCheckpoint& checkpoint);

// The executed feed moves of records [from, to) in the executed pen, each
// from the motion point before it (rapids in the range are skipped). False
// when a checkpoint stopped it.
bool WalkExecutedPath(ScreenPathReducer& reducer, const PathPoint* points, uint32_t count,
                      const PathProjection& projection, int64_t from, int64_t to, const PathCheckpoint& checkpoint);

// The pens of the kept layers by index (kPenProgram ...), over an opaque
// background: the executed pen is made opaque over it, so that executed
// moves drawn over the program pen show in the colour they have on the
// empty panel.
struct PathPens {
  RasterPen pen[4];
};
PathPens PreviewPathPens(uint32_t background);
