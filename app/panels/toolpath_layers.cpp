// When the preview's kept layers are drawn again.
#include "toolpath_layers.h"

#include <cmath>

namespace {

bool SameCamera(const ViewCamera& a, const ViewCamera& b) {
  return a.Azimuth == b.Azimuth && a.Elevation == b.Elevation && a.Zoom == b.Zoom && a.PanX == b.PanX &&
         a.PanY == b.PanY;
}

bool SameTable(const TableGeometry& a, const TableGeometry& b) {
  return a.TravelX == b.TravelX && a.TravelY == b.TravelY && a.TravelZ == b.TravelZ && a.Corner == b.Corner;
}

}  // namespace

// The painter replaces the kept key only when it redraws, so small origin steps add up against the
// drawn position until they pass the slack.
bool SceneKeysMatch(const SceneKey& a, const SceneKey& b) {
  if (a.Width != b.Width || a.Height != b.Height || !(a.Frame == b.Frame) || a.Light != b.Light ||
      !SameCamera(a.Camera, b.Camera) || !SameTable(a.Table, b.Table) || a.HalfX != b.HalfX || a.HalfY != b.HalfY ||
      a.ProgramOutsideTravel != b.ProgramOutsideTravel || a.Language != b.Language ||
      a.SensorShown != b.SensorShown || a.PathShown != b.PathShown) {
    return false;
  }
  if (a.SensorShown && (a.SensorX != b.SensorX || a.SensorY != b.SensorY ||
                        a.SensorInsideProgram != b.SensorInsideProgram)) {
    return false;
  }
  if (!a.PathShown) return true;
  if (a.Blocks != b.Blocks || a.BlocksRevision != b.BlocksRevision || a.Drawable != b.Drawable || a.Start != b.Start) {
    return false;
  }
  // Dividing by the zoom turns the slack from pixels into millimetres: at zoom 2 it is 0.01 mm, at
  // zoom 10 it is 0.002 mm. Each axis is tested on its own.
  const double slack = kSceneOriginSlackPx / std::fabs(b.Camera.Zoom);
  return std::fabs(a.OriginX - b.OriginX) < slack && std::fabs(a.OriginY - b.OriginY) < slack;
}

ProgressPlan PlanProgress(const ProgressLayerState& layer, int64_t start, int64_t upTo) {
  ProgressPlan p;
  // With nothing executed upTo can lie below the start, as 0 does for a run resumed at 1200.
  // Raising it gives the empty range [1200, 1200) instead of a negative one.
  if (upTo < start) upTo = start;
  if (!layer.Valid || layer.Start != start || upTo < layer.DoneTo) {
    p.Reset = true;
    p.From = start;
  } else {
    p.From = layer.DoneTo;
  }
  p.To = upTo;
  return p;
}

// Call it only once the plan's blocks are drawn: the next plan starts at DoneTo, so blocks counted
// here but not drawn would stay missing until a reset.
ProgressLayerState AfterProgress(const ProgressLayerState& layer, const ProgressPlan& plan, int64_t start) {
  ProgressLayerState s = layer;
  if (plan.Reset) {
    s.Valid = true;
    s.Start = start;
    s.DoneTo = start;
  }
  if (plan.To > s.DoneTo) s.DoneTo = plan.To;
  return s;
}
