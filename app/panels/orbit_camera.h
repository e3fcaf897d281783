// The orbit camera of the 3D toolpath preview: the camera record, its
// rotation cache, the parallel projection every painter of the preview uses,
// the pick of the 3D point under the cursor, the fits that frame the table
// or a box in a view rectangle, the eased animation towards a fitted view
// and the work origin in the table frame. Owns the camera, the animation,
// the pivot, the cursor, the table's half extent and the path origin; the
// card blocks, live positions and settings are passed in by their owners.
// Nothing is persisted. GUI thread only.
#pragma once

#include "block_record.h"
#include "table_geometry.h"

#include <cstdint>

// Points of the table frame: mm, X and Y from the centre of the travel, Z
// the work Z. Screen values: device pixels of the main panel's client area.

struct ViewCamera {
  double Azimuth = -45.0;     // degrees, kept in [-180, 180) by the animation
  double Elevation = 35.264;  // degrees, -90 (from below) to +90 (straight down)
  double Zoom = 1.0;          // pixels per mm
  double PanX = 540.0;        // pixels: screen X of the table-frame origin
  double PanY = 355.0;        // pixels: screen Y of the table-frame origin
};

// The zoom range of the fits and of the operator's wheel.
constexpr double kViewZoomMin = 0.02;  // pixels per mm
constexpr double kViewZoomMax = 80.0;
constexpr double kViewElevationMin = -90.0;  // degrees
constexpr double kViewElevationMax = 90.0;

// The sines and cosines of the angles they were computed for.
struct ViewRotation {
  double Azimuth = 0;    // degrees
  double Elevation = 0;  // degrees
  double CosAzimuth = 1, SinAzimuth = 0;
  double CosElevation = 1, SinElevation = 0;
  bool Valid = false;
};

// Where the camera is eased to.
struct ViewAnimation {
  double TargetAzimuth = -45.0;  // degrees, in [-180, 180)
  double TargetElevation = 35.264;
  double TargetZoom = 1.0;  // pixels per mm
  double TargetPanX = 540.0;
  double TargetPanY = 355.0;
  bool Animating = false;
};

// The previous tick of the animation; the first step only starts the clock.
struct AnimationClock {
  bool Started = false;
  uint32_t PreviousMs = 0;  // system tick count, ms
};

struct ViewPoint {
  int X = 0, Y = 0;  // pixels
};

struct ViewPointF {
  float X = 0, Y = 0;  // pixels
};

struct ViewPoint3 {
  double X = 0, Y = 0, Z = 0;  // table frame, mm
};

// A view rectangle in the pixels of the projection.
struct ViewRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// A box in program (work) coordinates, mm.
struct ProgramBox {
  double MinX = 0, MaxX = 0;
  double MinY = 0, MaxY = 0;
  double MinZ = 0, MaxZ = 0;
};

// --- Pure camera math ---

// wrap(a): the same angle in [-180, 180) degrees; NaN stays NaN.
double WrapAzimuth(double degrees);

// Recomputes the cache when it is not valid or was made for other angles
// (exact comparison), so the trigonometry runs once per change, not per point.
void RefreshViewRotation(ViewRotation* rotation, double azimuth, double elevation);

// The parallel projection: u = cos a x - sin a y, v = sin a x + cos a y;
// screen X = u zoom + panX; screen Y = panY - (v sin e + z cos e) zoom.
// rotation must have been refreshed for the camera's angles.
ViewPointF ProjectPointF(const ViewCamera& camera, const ViewRotation& rotation, double x, double y, double z);
// The single-precision result rounded half up (floor of value + 0.5 in
// single precision). Values beyond +-2^30 pixels become +-2^30 and NaN
// becomes -2^30, far off screen, instead of an undefined conversion.
ViewPoint RoundViewPoint(ViewPointF p);

// What the pick reads from other owners.
struct PickSources {
  const BlockRecord* Blocks = nullptr;  // CardBlocks records, program coordinates
  uint32_t DrawableCount = 0;           // records that may be read; at most 999,999 are
  float MachineX = 0, MachineY = 0;     // LivePositions machine X, Y, mm
  float WorkZ = 0;                      // LivePositions work Z, mm
  TableGeometry Table;                  // travel and home corner, for the home-corner shift
};

// Records the pick examines one in every stride of: at most 400,000.
uint32_t PickStride(uint32_t drawableCount);

// The 3D point under the cursor: the nearest point of the sampled motion
// path (rapid and feed card blocks placed at pathOrigin) or the machine
// position when one lies within 25 px, the machine position winning only
// when strictly nearer; else the point of the plane Z = 0 under the cursor,
// or of the screen plane through the origin when the view is almost
// horizontal (|sin e| <= 0.08).
ViewPoint3 PickPoint(const ViewCamera& camera, const ViewRotation& rotation, const PickSources& sources,
                     double pathOriginX, double pathOriginY, int cursorX, int cursorY);

// Zoom and pan that frame the table (+-half the X and Y travel, from Z 0 up
// to Z 50) in 92 % of view at the given angles. False, with the outputs
// untouched, for a travel below 2 mm, a view below 50 x 50 px or angles
// that give no finite framing.
bool FitTableToRect(const ViewRect& view, double azimuth, double elevation, double travelX, double travelY,
                    double* zoom, double* panX, double* panY);

// Zoom and pan that frame the box in margin times the view; a box side
// shorter than 10 mm is framed as 10 mm. False, with the outputs untouched,
// for a view below 50 x 50 px or a framing that is not finite.
bool FitBoxToRect(const ViewRect& view, double azimuth, double elevation, double minX, double maxX, double minY,
                  double maxY, double minZ, double maxZ, double margin, double* zoom, double* panX, double* panY);

// Aims *animation at the framing of the program box placed at the work
// origin (originX, originY) and sets it animating. False, with *animation
// untouched, for a program without extent (every side below 1e-6 mm),
// angles that are not finite, or a fit that fails. The target elevation is
// kept within [-90, 90].
bool AimFitAnimation(ViewAnimation* animation, const ViewRect& view, double azimuth, double elevation,
                     const ProgramBox& extents, double originX, double originY);

// One step of the easing at system tick nowMs: the camera covers
// t = 1 - exp(-9 min(dt, 0.1)) of the way (the shorter way round for the
// azimuth, geometric for the zoom) and snaps to the target once it is
// within 0.05 degrees, 0.5 px and 0.2 % of zoom. The clock advances whether
// animating or not.
void StepAnimation(ViewCamera* camera, ViewAnimation* animation, AnimationClock* clock, uint32_t nowMs);

// What the work origin is computed from.
struct WorkOriginInputs {
  bool Connected = false;            // CardLinkState
  float MachineX = 0, MachineY = 0;  // LivePositions, mm
  float WorkX = 0, WorkY = 0;
  int32_t SelectedSystem = 54;  // OperatorControls: 54..56 for G54..G56; other values count as G54
  StoredWorkZeros Zeros;        // SettingsValues I37..I45 and SettingsFlags B20..B28
  TableGeometry Table;          // travel and home corner
};

// The work origin in the table frame: from the card's machine - work
// offset while connected, else from the stored X and Y zeros of the
// selected system when both are valid, else machine zero.
void GetWorkOriginXY(const WorkOriginInputs& in, double* x, double* y);

// --- The preview's camera (module state) ---

// The camera the preview draws with. Written by the animation and by the
// main panel's mouse handling.
ViewCamera& CurrentViewCamera();
// The animation target and flag. The main panel clears the flag when the
// operator takes the view by hand, and aims it for its own fits.
ViewAnimation& CurrentViewAnimation();

// The rotation cache for the current camera, refreshed when the angles changed.
const ViewRotation& GetViewRotation();
ViewPoint ProjectToScreen(double x, double y, double z);
ViewPointF ProjectToScreenF(double x, double y, double z);

// PreviewCursor: the cursor in client pixels, stored by the main panel
// before it picks and on every drag move.
void SetPreviewCursor(int x, int y);
ViewPoint GetPreviewCursor();

// OrbitPivot: the point the main panel orbits about.
ViewPoint3 GetOrbitPivot();

// Stops the animation and sets the pivot to the point under PreviewCursor.
void PickPointUnderCursor(const PickSources& sources);

// TableHalfExtent: half the X and Y travel, mm; PathOrigin: the table-frame
// X and Y where the toolpath view placed the program. Both written by the
// toolpath view at every paint.
struct TableHalfExtent {
  double HalfX = 0, HalfY = 0;
};
struct PathOrigin {
  double X = 0, Y = 0;
};
void SetTableHalfExtent(double halfX, double halfY);
TableHalfExtent GetTableHalfExtent();
void SetPathOrigin(double x, double y);
PathOrigin GetPathOrigin();

// Aims the preview's animation at the loaded program (extents in program
// coordinates) placed at the work origin, with margin 0.78.
bool StartFitAnimation(const ViewRect& view, double azimuth, double elevation, const ProgramBox& extents,
                       const WorkOriginInputs& origin);

// Called once at the start of every paint of the toolpath view with the
// system tick count.
void StepViewAnimation(uint32_t nowMs);

// Back to the initial camera, no animation, pivot at the origin, the clock
// not started: the state every start of the program begins with.
void ResetOrbitCamera();
