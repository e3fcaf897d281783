// What the 3D preview keeps between paints, and when it draws it again.
// The scene layer holds what changes only with the camera, the program or
// the panel (the panel's frame and border, the table with its grid, rulers
// and sensor, the program path in its base pens); the progress layer is
// the scene with the executed feed moves drawn over it, extended as the run
// or the simulation moves on. This file decides: the key a scene was drawn
// for and whether a new one matches it, and which blocks the progress layer
// still has to draw. The bitmaps and the drawing are toolpath_view_win.cpp.
// GUI thread only.
#pragma once

#include <cstdint>

#include "orbit_camera.h"
#include "table_geometry.h"

// The panel around the preview: an opaque clear, the panel's rounded card
// and its outline with an optional glow, drawn under and over the preview.
struct PreviewFrame {
  uint32_t Background = 0xFF181A1Du;  // ARGB, opaque
  uint32_t Fill = 0;                  // the rounded card, 0 none
  float Radius = 0;                   // px
  uint32_t Border = 0;                // the outline, 0 none
  float BorderWidth = 0;              // px
  uint32_t Glow = 0;                  // a wide faint stroke under the outline, 0 none
  float GlowWidth = 0;                // px
  bool operator==(const PreviewFrame&) const = default;
};

// Everything the scene layer is drawn from.
struct SceneKey {
  int32_t Width = 0, Height = 0;  // px
  PreviewFrame Frame;
  bool Light = false;  // the light theme's table colours
  ViewCamera Camera;
  TableGeometry Table;
  double HalfX = 0, HalfY = 0;  // TableHalfExtent, mm
  bool ProgramOutsideTravel = false;
  int32_t Language = 0;
  bool SensorShown = false;
  double SensorX = 0, SensorY = 0;  // table frame, mm
  bool SensorInsideProgram = false;
  bool PathShown = false;          // teach mode hides the program path
  const void* Blocks = nullptr;    // the card blocks drawn
  uint64_t BlocksRevision = 0;     // CardBlocksRevision when drawn
  uint32_t Drawable = 0;           // records drawn
  int64_t Start = 0;               // first block after a resumed run's start
  double OriginX = 0, OriginY = 0; // table frame, mm: where the program is placed
};

// The origin moving by less than this on screen keeps the scene: a work
// position read back in single precision wobbles by far less than a pixel.
constexpr double kSceneOriginSlackPx = 0.02;

bool SceneKeysMatch(const SceneKey& kept, const SceneKey& now);

// The progress layer: valid once copied from the scene; executed feed
// moves of [Start, DoneTo) drawn on it.
struct ProgressLayerState {
  bool Valid = false;
  int64_t Start = 0;
  int64_t DoneTo = 0;
};

// What a paint does to the progress layer for the blocks executed now,
// [start, upTo): start again from the scene (Reset) when the layer is not
// valid, the start moved or the progress went back, then draw [From, To).
struct ProgressPlan {
  bool Reset = false;
  int64_t From = 0, To = 0;
  bool Draws() const { return To > From; }
};
ProgressPlan PlanProgress(const ProgressLayerState& layer, int64_t start, int64_t upTo);
// The layer after the plan was carried out.
ProgressLayerState AfterProgress(const ProgressLayerState& layer, const ProgressPlan& plan, int64_t start);
