// The operator's hold on the 3D preview: orbit about the picked point, pan,
// wheel zoom about the cursor, the view rectangle, the first fit, the fit
// requests and the fits of the cube, the fit button and the teach path.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <string>

#include "config_file.h"
#include "machine_inputs.h"
#include "machine_state.h"
#include "orbit_camera.h"
#include "panel_services.h"
#include "preview_interaction.h"
#include "program_listing.h"
#include "runtime_settings.h"
#include "supervisor_tick.h"
#include "teach_mode.h"
#include "toolpath_geometry.h"
#include "work_offsets.h"

namespace preview_interaction_test {

// The angles that the first fit and the fit button are expected to use. An elevation of 35.264 is
// atan(1/√2) in degrees, rounded to three places.
constexpr double kIsoAzimuth = -45.0;
constexpr double kIsoElevation = 35.264;

ViewCamera Camera(double azimuth, double elevation, double zoom, double panX, double panY) {
  ViewCamera c;
  c.Azimuth = azimuth;
  c.Elevation = elevation;
  c.Zoom = zoom;
  c.PanX = panX;
  c.PanY = panY;
  return c;
}

// Exact comparison: it serves for cameras that must not have moved and for fits worked out again
// from the same inputs. A NaN field fails here, because NaN never equals itself.
void ExpectCamera(const ViewCamera& got, const ViewCamera& want, const std::string& what) {
  EXPECT_EQ(got.Azimuth, want.Azimuth) << what;
  EXPECT_EQ(got.Elevation, want.Elevation) << what;
  EXPECT_EQ(got.Zoom, want.Zoom) << what;
  EXPECT_EQ(got.PanX, want.PanX) << what;
  EXPECT_EQ(got.PanY, want.PanY) << what;
}

// Passes only if an animation is running, so a correct target left over from a stopped one does
// not count. The targets may differ by a few units in the last place.
void ExpectTarget(const ViewAnimation& got, const ViewAnimation& want, const std::string& what) {
  EXPECT_TRUE(got.Animating) << what;
  EXPECT_DOUBLE_EQ(got.TargetAzimuth, want.TargetAzimuth) << what;
  EXPECT_DOUBLE_EQ(got.TargetElevation, want.TargetElevation) << what;
  EXPECT_DOUBLE_EQ(got.TargetZoom, want.TargetZoom) << what;
  EXPECT_DOUBLE_EQ(got.TargetPanX, want.TargetPanX) << what;
  EXPECT_DOUBLE_EQ(got.TargetPanY, want.TargetPanY) << what;
}

class PreviewInteraction : public ::testing::Test {
 protected:
  // The travel is set last, after the resets, so that each test starts with a table of 1000 x 600
  // that can be framed. The path is set before the config state is reset, so nothing in a test
  // works with the real settings file.
  void SetUp() override {
    ResetAll();
    dir_ = std::filesystem::temp_directory_path() /
           ("orvik_preview_interaction_" + std::to_string(std::random_device{}()));
    // Never created: the settings come from memory only.
    SetConfigFilePathForTest(dir_ / "ConfigQ7.xml");
    ResetConfigStateForTest();
    ResetRuntimeSettingsForTest();
    SetTravel(1000, 600);
  }
  void TearDown() override {
    ResetAll();
    ResetConfigStateForTest();
    ResetRuntimeSettingsForTest();
    SetConfigFilePathForTest({});
  }
  // The state under test is global to the process, so this runs both before and after each test. A
  // drag, hook or loaded program left by one test would otherwise reach the next.
  static void ResetAll() {
    ResetMachineStateForTest();
    ResetOrbitCamera();
    ResetPreviewInteractionForTest();
    ResetTeachStateForTest();
    ResetSupervisorTickForTest();
    ResetMachineInputsForTest();
    ResetProgramListingForTest();
  }
  // X and Y MAX into the run-time settings the camera's table fit reads.
  static void SetTravel(int32_t x, int32_t y) {
    SetSettingValue(9, x);
    SetSettingValue(10, y);
    // Storing the two values is not enough: the fits read the loaded run-time copy, so it has to
    // be loaded again after each change.
    LoadRuntimeSettings();
  }
  // Marks a program as loaded and gives its box, without any lines or blocks. The arguments are
  // min and max pairs per axis, not two corners.
  static void LoadProgramBox(double minX, double maxX, double minY, double maxY, double minZ, double maxZ) {
    LoadedProgram().Loaded = 1;
    ProgramExtents() = ProgramExtentsRecord{minX, maxX, minY, maxY, minZ, maxZ};
  }
  // What the program fit aims at for these angles.
  static ViewAnimation ProgramTarget(const ViewRect& view, double a, double e) {
    // The target comes from AimFitAnimation itself, so the tests check which box, origin and
    // angles a fit picks, not the fit's arithmetic. Call this with the box and the settings
    // already in place, since it reads the current ones. It returns a value, so ASSERT_TRUE would
    // not compile here.
    double ox = 0, oy = 0;
    GetWorkOriginXY(CurrentWorkOriginInputs(), &ox, &oy);
    ViewAnimation want;
    EXPECT_TRUE(AimFitAnimation(&want, view, a, e, CurrentProgramBox(), ox, oy));
    return want;
  }
  // The expected target when no program is loaded. Zoom and pan start from the current camera, as
  // they do in a fit that finds nothing to frame. The target azimuth is wrapped, so 540 becomes
  // -180. The 1000 x 600 must match the travel set in SetUp.
  static ViewAnimation TableTarget(const ViewRect& view, double a, double e) {
    const ViewCamera& cam = CurrentViewCamera();
    ViewAnimation want;
    want.TargetAzimuth = WrapAzimuth(a);
    want.TargetElevation = e;
    want.TargetZoom = cam.Zoom;
    want.TargetPanX = cam.PanX;
    want.TargetPanY = cam.PanY;
    FitTableToRect(view, a, e, 1000, 600, &want.TargetZoom, &want.TargetPanX, &want.TargetPanY);
    return want;
  }
  std::filesystem::path dir_;
};

// Built before main runs, so it can rest on nothing but its three arguments. Its value is the
// first row of the table below: 470, 50, 1900, 1010.
const ViewRect kView = PreviewViewRect(1920, 1080, 1.0f);

// --- The view rectangle -----------------------------------------------------

TEST_F(PreviewInteraction, ViewRectKeepsTheReadoutClearUnlessThePanelIsNarrow) {
  // The margins scale with s: 470 on the left, 50 at the top, 20 on the right and 70 at the
  // bottom. The 200 px limit does not scale: at 2.0 a width of 1180 gives 1140 - 940 = 200 and
  // keeps the wide margin, while 1179 gives 199 and falls back to 20 x 2 = 40. Fractions are cut,
  // so at 1.25 the left edge is 587 (from 587.5) and the bottom is 312 (from 312.5).
  const struct {
    int w, h;
    float s;
    ViewRect want;
  } cases[] = {
      {1920, 1080, 1.0f, {470, 50, 1900, 1010}},
      {1080, 715, 1.0f, {470, 50, 1060, 645}},  // the main panel on the reference screen
      {690, 300, 1.0f, {470, 50, 670, 230}},    // exactly 200 px left between the margins
      {689, 300, 1.0f, {20, 50, 669, 230}},     // one pixel narrower: the left margin shrinks
      {1180, 600, 2.0f, {940, 100, 1140, 460}},
      {1179, 600, 2.0f, {40, 100, 1139, 460}},
      {812, 400, 1.25f, {587, 62, 787, 312}},
      {811, 400, 1.25f, {25, 62, 786, 312}},
  };
  for (const auto& c : cases) {
    const ViewRect r = PreviewViewRect(c.w, c.h, c.s);
    const std::string what = std::to_string(c.w) + " x " + std::to_string(c.h) + " at " + std::to_string(c.s);
    EXPECT_EQ(r.Left, c.want.Left) << what;
    EXPECT_EQ(r.Top, c.want.Top) << what;
    EXPECT_EQ(r.Right, c.want.Right) << what;
    EXPECT_EQ(r.Bottom, c.want.Bottom) << what;
  }
}

// --- Orbit --------------------------------------------------------------------

TEST_F(PreviewInteraction, OrbitTurnsAboutThePickedPointAndKeepsItUnderTheSamePixel) {
  // A pixel turns the view by 0.35 degrees on either axis. Azimuth wraps: 170 + 40 x 0.35 = 184
  // becomes -176. Elevation stops at its ends: 35.264 + 300 x 0.35 is far over 90 and gives 90. In
  // the diagonal case -20 px gives -7 degrees and 30 px gives 10.5.
  const struct {
    const char* name;
    double azimuth, elevation;
    int dx, dy;
    double wantAzimuth, wantElevation;
  } cases[] = {
      {"100 px right turns 35 degrees", 0, 35.264, 100, 0, 35, 35.264},
      {"past +180 wraps to the negative side", 170, 35.264, 40, 0, -176, 35.264},
      {"past -180 wraps to the positive side", -170, 35.264, -40, 0, 176, 35.264},
      {"reaching 180 gives -180", 145, 35.264, 100, 0, -180, 35.264},
      {"300 px down stops at the top view", kIsoAzimuth, kIsoElevation, 0, 300, kIsoAzimuth, 90},
      {"far up stops at the bottom view", kIsoAzimuth, -80, 0, -100, kIsoAzimuth, -90},
      {"diagonal", -45, 20, -20, 30, -52, 30.5},
  };
  for (const auto& c : cases) {
    // The resets come before the camera is set, since they would put it back, and they keep the
    // last case's drag and pivot out of this one.
    ResetOrbitCamera();
    ResetPreviewInteractionForTest();
    CurrentViewCamera() = Camera(c.azimuth, c.elevation, 2, 500, 400);
    // Left running so that the press can be seen to stop it; otherwise the animation and the hand
    // would both move the camera.
    CurrentViewAnimation().Animating = true;
    // The left press takes no coordinates and picks at the stored cursor, so the cursor has to be
    // set first.
    SetPreviewCursor(620, 470);
    BeginPreviewLeftDrag(false);
    EXPECT_TRUE(OrbitDragActive()) << c.name;
    EXPECT_FALSE(PanDragActive()) << c.name;
    EXPECT_FALSE(CurrentViewAnimation().Animating) << c.name;
    // Nothing drawn and the machine far away: the pick lands on the table plane under the cursor.
    const ViewPoint3 pivot = GetOrbitPivot();
    const ViewPointF before = ProjectToScreenF(pivot.X, pivot.Y, pivot.Z);
    EXPECT_NEAR(before.X, 620, 1e-3) << c.name;
    EXPECT_NEAR(before.Y, 470, 1e-3) << c.name;

    EXPECT_TRUE(PreviewDragMove(620 + c.dx, 470 + c.dy)) << c.name;
    const ViewCamera& cam = CurrentViewCamera();
    EXPECT_NEAR(cam.Azimuth, c.wantAzimuth, 1e-9) << c.name;
    EXPECT_NEAR(cam.Elevation, c.wantElevation, 1e-9) << c.name;
    // The range is half open: -180 belongs to it and +180 does not, which is why 145 + 35 gives
    // -180.
    EXPECT_GE(cam.Azimuth, -180) << c.name;
    EXPECT_LT(cam.Azimuth, 180) << c.name;
    EXPECT_EQ(cam.Zoom, 2) << c.name;
    // Turning alone would carry the picked point away from the cursor, so the drag has to correct
    // the pan as well. The pivot is projected again with the new camera and must land on the old
    // pixel, not on the new cursor position.
    const ViewPointF after = ProjectToScreenF(pivot.X, pivot.Y, pivot.Z);
    EXPECT_NEAR(after.X, before.X, 1e-2) << c.name;
    EXPECT_NEAR(after.Y, before.Y, 1e-2) << c.name;
    // The move stores its own position, because the next move is measured from there.
    EXPECT_EQ(GetPreviewCursor().X, 620 + c.dx) << c.name;
    EXPECT_EQ(GetPreviewCursor().Y, 470 + c.dy) << c.name;
  }
}

TEST_F(PreviewInteraction, OrbitMovesAddUpFromTheLastCursorAndKeepThePivot) {
  // The pivot on the drawn path: a feed move along X at Z -2.
  BlockRecord a{}, b{};
  a.Kind = b.Kind = 1;  // card moves
  a.Mode = 0;
  b.Mode = 1;
  b.X = 100;
  a.Z = b.Z = -2;
  CardBlocks() = {a, b};
  // The count is kept apart from the block array and has to be set along with it.
  LoadedProgram().CardBlockCount = 2;
  // With zoom 2 and pan (500, 400), table point (50, 0) is drawn at 500 + 50 x 2 = 600 across and
  // 400 down. A cursor at (600, 404) is then 4 px off the line, near enough to pick it. The
  // pivot's Z of -2 shows that the path was picked and not the table plane, where Z would be 0.
  CurrentViewCamera() = Camera(0, 90, 2, 500, 400);  // top view, X to the right
  SetPreviewCursor(600, 404);                       // 4 px from the path at table (50, 0)
  BeginPreviewLeftDrag(false);
  const ViewPoint3 pivot = GetOrbitPivot();
  EXPECT_NEAR(pivot.X, 50, 1e-3);
  EXPECT_NEAR(pivot.Y, 0, 1e-3);
  EXPECT_NEAR(pivot.Z, -2, 1e-3);
  const ViewPointF start = ProjectToScreenF(pivot.X, pivot.Y, pivot.Z);
  // Each step adds 10 px across and 15 px up. Ten steps make 100 x 0.35 = 35 degrees of azimuth
  // and 150 x 0.35 = 52.5 degrees down from 90. If the moves were measured from the press instead,
  // the steps would add up to 550 px across, and both checks after the loop would fail.
  for (int step = 1; step <= 10; ++step) {
    ASSERT_TRUE(PreviewDragMove(600 + 10 * step, 404 - 15 * step));
    const ViewPointF now = ProjectToScreenF(pivot.X, pivot.Y, pivot.Z);
    // Compared with the start and not with the step before, so a slow drift of the pivot would
    // show up too.
    EXPECT_NEAR(now.X, start.X, 0.05) << "step " << step;
    EXPECT_NEAR(now.Y, start.Y, 0.05) << "step " << step;
  }
  EXPECT_NEAR(CurrentViewCamera().Azimuth, 35, 1e-9);
  EXPECT_NEAR(CurrentViewCamera().Elevation, 90 - 52.5, 1e-9);
  EndDrags();
  // A copy, not a reference: it has to hold the camera as it was at the release while the late
  // move is tried.
  const ViewCamera kept = CurrentViewCamera();
  EXPECT_FALSE(PreviewDragMove(0, 0));
  ExpectCamera(CurrentViewCamera(), kept, "no drag after the release");
}

// --- Pan ------------------------------------------------------------------

TEST_F(PreviewInteraction, PanDragsMoveTheViewByTheMouseAndNeverOrbit) {
  // Both ways into a pan must behave alike. They differ in where the press point comes from: the
  // shift + left press uses the stored cursor, while BeginPanDrag is given its point.
  const struct {
    const char* name;
    bool rightOrMiddle;
  } cases[] = {{"shift + left", false}, {"right or middle", true}};
  for (const auto& c : cases) {
    ResetOrbitCamera();
    ResetPreviewInteractionForTest();
    const ViewCamera start = Camera(30, 20, 1.5, 400, 300);
    CurrentViewCamera() = start;
    CurrentViewAnimation().Animating = true;
    if (c.rightOrMiddle) {
      // A wrong point on purpose: if the press used it, the first move would pan by (730, 480)
      // instead of (30, -20).
      SetPreviewCursor(0, 0);  // the press stores its own point
      BeginPanDrag(700, 500);
    } else {
      SetPreviewCursor(700, 500);
      BeginPreviewLeftDrag(true);
    }
    EXPECT_TRUE(PanDragActive()) << c.name;
    EXPECT_FALSE(OrbitDragActive()) << c.name;
    EXPECT_FALSE(CurrentViewAnimation().Animating) << c.name;

    // The moves are (30, -20) and then (-5, 10), in all (25, -10), so the pan goes from (400, 300)
    // to (425, 290). The pan is in screen pixels and is not scaled by the zoom of 1.5.
    ASSERT_TRUE(PreviewDragMove(730, 480)) << c.name;
    ASSERT_TRUE(PreviewDragMove(725, 490)) << c.name;
    const ViewCamera& cam = CurrentViewCamera();
    EXPECT_EQ(cam.PanX, 425) << c.name;
    EXPECT_EQ(cam.PanY, 290) << c.name;
    EXPECT_EQ(cam.Azimuth, start.Azimuth) << c.name;
    EXPECT_EQ(cam.Elevation, start.Elevation) << c.name;
    EXPECT_EQ(cam.Zoom, start.Zoom) << c.name;

    // An animation started meanwhile (a fit request) gives way to the hand.
    CurrentViewAnimation().Animating = true;
    ASSERT_TRUE(PreviewDragMove(726, 490)) << c.name;
    EXPECT_FALSE(CurrentViewAnimation().Animating) << c.name;
    EndDrags();
    EXPECT_FALSE(PanDragActive()) << c.name;
  }
}

// --- Wheel ----------------------------------------------------------------

TEST_F(PreviewInteraction, WheelZoomsAboutTheCursorWithinItsLimits) {
  // The zoom is multiplied by 1.15 to the power delta / 120, so half a notch gives the square root
  // of 1.15 and two notches in one message equal two messages. The result is held between 0.02 and
  // 80: 79 x 1.15 = 90.85 gives 80. With the largest int the power overflows to infinity, and that
  // must end at 80 as well.
  const struct {
    const char* name;
    double zoom;
    int delta;
    double wantZoom;
  } cases[] = {
      {"one notch forward", 2, 120, 2 * 1.15},
      {"one notch back", 2, -120, 2 / 1.15},
      {"two notches in one message", 2, 240, 2 * 1.15 * 1.15},
      {"half a notch", 2, 60, 2 * std::sqrt(1.15)},
      {"stops at 80", 79, 120, 80},
      {"stays at 80", 80, 600, 80},
      {"stops at 0.02", 0.021, -120, 0.02},
      {"a huge turn back", 1, -120 * 1000, 0.02},
      {"a huge turn forward", 1, std::numeric_limits<int>::max(), 80},
  };
  for (const auto& c : cases) {
    CurrentViewCamera() = Camera(-45, 35.264, c.zoom, 500, 400);
    CurrentViewAnimation().Animating = true;
    const double points[][3] = {{0, 0, 0}, {120, -35, 10}, {-300, 200, -20}};
    ViewPointF before[3];
    // Projected before the wheel turns, since the check below needs the old and the new position
    // of the same table points.
    for (int i = 0; i < 3; ++i) before[i] = ProjectToScreenF(points[i][0], points[i][1], points[i][2]);
    const int cx = 812, cy = 233;

    PreviewWheel(cx, cy, c.delta);
    EXPECT_FALSE(CurrentViewAnimation().Animating) << c.name;
    EXPECT_NEAR(CurrentViewCamera().Zoom, c.wantZoom, 1e-12) << c.name;
    // Scaling about the cursor: the point under it stays, the others move away or in by r.
    const double r = c.wantZoom / c.zoom;
    for (int i = 0; i < 3; ++i) {
      const ViewPointF after = ProjectToScreenF(points[i][0], points[i][1], points[i][2]);
      // A point 100 px right of the cursor ends up 115 px right of it after one notch forward.
      EXPECT_NEAR(after.X, cx + r * (before[i].X - cx), 0.05) << c.name << " point " << i;
      EXPECT_NEAR(after.Y, cy + r * (before[i].Y - cy), 0.05) << c.name << " point " << i;
    }
  }
}

// The new pan depends on the ratio of new to old zoom, which has no usable value for these zooms.
// The wheel has to leave the pan alone, or it would become NaN and the view would be lost.
TEST_F(PreviewInteraction, WheelIgnoresAZoomThatIsNotFiniteOrNotPositive) {
  const struct {
    const char* name;
    double zoom;
  } cases[] = {
      {"zero", 0.0},
      {"negative", -2.0},
      {"NaN", std::numeric_limits<double>::quiet_NaN()},
      {"infinite", std::numeric_limits<double>::infinity()},
  };
  for (const auto& c : cases) {
    const ViewCamera start = Camera(-45, 35.264, c.zoom, 500, 400);
    CurrentViewCamera() = start;
    PreviewWheel(812, 233, 120);
    const ViewCamera& cam = CurrentViewCamera();
    EXPECT_EQ(cam.PanX, 500) << c.name;
    EXPECT_EQ(cam.PanY, 400) << c.name;
    // NaN is unequal to itself, so it needs its own check; ExpectCamera could not be used here for
    // the same reason.
    if (std::isnan(c.zoom))
      EXPECT_TRUE(std::isnan(cam.Zoom)) << c.name;
    else
      EXPECT_EQ(cam.Zoom, c.zoom) << c.name;
  }
}

// --- The first fit and the fit request --------------------------------------

TEST_F(PreviewInteraction, FirstPaintFitsTheTableOnceAndALinkResetFitsItAgain) {
  // Puts ClearPreviewFitted into the input hooks, which the last part of this test calls.
  InstallPreviewHooks();
  CurrentViewCamera() = Camera(60, 10, 7, 1, 2);
  CurrentViewAnimation().Animating = true;
  RunPreviewFits(1920, 1080, 1.0f);
  // The zeros are placeholders that FitTableToRect fills in. The first fit sets the camera
  // directly and leaves no animation running, unlike a fit request, which only sets a target.
  ViewCamera want = Camera(kIsoAzimuth, kIsoElevation, 0, 0, 0);
  ASSERT_TRUE(FitTableToRect(kView, kIsoAzimuth, kIsoElevation, 1000, 600, &want.Zoom, &want.PanX, &want.PanY));
  ExpectCamera(CurrentViewCamera(), want, "first fit");
  EXPECT_FALSE(CurrentViewAnimation().Animating);
  EXPECT_TRUE(PreviewFitted());

  // Fitted: later paints leave the operator's view alone.
  const ViewCamera moved = Camera(10, 50, 3, 100, 200);
  CurrentViewCamera() = moved;
  RunPreviewFits(1920, 1080, 1.0f);
  ExpectCamera(CurrentViewCamera(), moved, "after the first fit");

  // The link reset's hook clears the flag; the next paint fits again.
  ASSERT_NE(InputHooks().ClearPreviewFitted, nullptr);
  InputHooks().ClearPreviewFitted();
  EXPECT_FALSE(PreviewFitted());
  RunPreviewFits(1920, 1080, 1.0f);
  ExpectCamera(CurrentViewCamera(), want, "after the link reset");
  EXPECT_TRUE(PreviewFitted());
}

TEST_F(PreviewInteraction, FailedFirstFitKeepsZoomAndPanAndIsRetried) {
  SetTravel(1, 600);  // below 2 mm: no table to frame
  CurrentViewCamera() = Camera(60, 10, 7, 1, 2);
  RunPreviewFits(1920, 1080, 1.0f);
  // The angles turn to the iso view even though the fit fails, while zoom and pan keep their
  // values. The flag stays clear, and that is what makes a later paint try again.
  ExpectCamera(CurrentViewCamera(), Camera(kIsoAzimuth, kIsoElevation, 7, 1, 2), "failed fit");
  EXPECT_FALSE(PreviewFitted());

  // An empty client area does nothing at all.
  CurrentViewCamera() = Camera(60, 10, 7, 1, 2);
  RunPreviewFits(0, 1080, 1.0f);
  RunPreviewFits(1920, 0, 1.0f);
  // Here even the angles stay: the empty size is turned away before anything is touched, unlike
  // the failed fit above.
  ExpectCamera(CurrentViewCamera(), Camera(60, 10, 7, 1, 2), "empty client");

  SetTravel(1000, 600);
  RunPreviewFits(1920, 1080, 1.0f);
  EXPECT_TRUE(PreviewFitted());
  // Any zoom other than the starting 7 shows that the retry framed the table.
  EXPECT_NE(CurrentViewCamera().Zoom, 7);
}

TEST_F(PreviewInteraction, FitRequestAimsAtTheProgramAndWithoutOneMovesNothing) {
  // Compares addresses: both names must give the same flag, so that a request made through one is
  // seen and cleared through the other.
  EXPECT_EQ(&PreviewFitRequested(), &PreviewRefitRequest());
  RunPreviewFits(1920, 1080, 1.0f);  // the first fit
  ASSERT_TRUE(PreviewFitted());
  const ViewCamera fitted = CurrentViewCamera();

  // No program: the request is taken and nothing moves.
  PreviewFitRequested() = true;
  RunPreviewFits(1920, 1080, 1.0f);
  EXPECT_FALSE(PreviewFitRequested());
  EXPECT_FALSE(CurrentViewAnimation().Animating);
  ExpectCamera(CurrentViewCamera(), fitted, "no program");

  // A program at G54's stored zero: the animation aims at it; the camera waits for the paints.
  SetSettingFlag(20, true);
  SetSettingFlag(21, true);
  SetSettingValue(37, 150000);
  SetSettingValue(38, 80000);
  LoadProgramBox(0, 120, -10, 60, -5, 0);
  PreviewFitRequested() = true;
  RunPreviewFits(1920, 1080, 1.0f);
  EXPECT_FALSE(PreviewFitRequested());
  ExpectTarget(CurrentViewAnimation(), ProgramTarget(kView, kIsoAzimuth, kIsoElevation), "program");
  ExpectCamera(CurrentViewCamera(), fitted, "the camera waits for the animation");
}

// With no travel the table cannot be fitted, but the program can. The flag must be set all the
// same, or a later paint with a usable table would put the table fit over the view just aimed at.
TEST_F(PreviewInteraction, FitRequestBeforeATableFitCountsAsTheFirstFit) {
  SetTravel(0, 0);
  LoadProgramBox(0, 50, 0, 50, -1, 0);
  PreviewFitRequested() = true;
  RunPreviewFits(1920, 1080, 1.0f);
  EXPECT_TRUE(CurrentViewAnimation().Animating);
  EXPECT_TRUE(PreviewFitted());
}

// --- Fits of the cube, the fit button and the teach path -------------------

TEST_F(PreviewInteraction, FitFramesTheProgramOrElseTheTableWithoutMovingTheCamera) {
  const ViewCamera start = Camera(10, 20, 3, 100, 200);
  struct Case {
    const char* name;
    bool loaded;
    double a, e;
  } cases[] = {
      {"program, iso", true, kIsoAzimuth, kIsoElevation},
      {"program, wrapped azimuth", true, 190, 0},
      {"no program: the table", false, kIsoAzimuth, kIsoElevation},
      {"no program, wrapped azimuth", false, 540, 90},
  };
  for (const Case& c : cases) {
    // The cases with a program come first, so its box has to be cleared before the table cases.
    // The travel set in SetUp is still there afterwards, as the table targets show.
    ResetMachineStateForTest();
    ResetOrbitCamera();
    CurrentViewCamera() = start;
    if (c.loaded) LoadProgramBox(-20, 80, 0, 40, -3, 0);
    // Worked out before the fit runs. An azimuth of 190 must come out as -170, and 540 as -180.
    const ViewAnimation want = c.loaded ? ProgramTarget(kView, c.a, c.e) : TableTarget(kView, c.a, c.e);
    FitPreviewToProgram(kView, c.a, c.e);
    ExpectTarget(CurrentViewAnimation(), want, c.name);
    EXPECT_GE(CurrentViewAnimation().TargetAzimuth, -180) << c.name;
    EXPECT_LT(CurrentViewAnimation().TargetAzimuth, 180) << c.name;
    ExpectCamera(CurrentViewCamera(), start, c.name);
  }
}

// The turn still takes place when there is nothing to frame: 200 wraps to -160 and the elevation
// becomes 45, while zoom and pan aim at the values the camera already has.
TEST_F(PreviewInteraction, FitWithNothingToFrameAimsAtTheCurrentView) {
  SetTravel(0, 0);
  CurrentViewCamera() = Camera(10, 20, 3, 100, 200);
  FitPreviewToProgram(kView, 200, 45);
  ViewAnimation want;
  want.TargetAzimuth = -160;
  want.TargetElevation = 45;
  want.TargetZoom = 3;
  want.TargetPanX = 100;
  want.TargetPanY = 200;
  ExpectTarget(CurrentViewAnimation(), want, "no table, no program");
}

TEST_F(PreviewInteraction, TeachModeFramesTheTeachPathWithTheWorkOrigin) {
  // Static, so the lambda can read it without a capture and it outlives the test body if the hook
  // is called later.
  static bool teachShown = false;
  teachShown = true;
  SupervisorPanelValues().TeachModeShown = [] { return teachShown; };
  InsertTeachLine(L"G0 X10 Y20 Z5");
  InsertTeachLine(L"G1 X40 Y30 Z-3");
  // The path is built from the lines on request; inserting them is not enough to give the fit its
  // points.
  RebuildTeachPath();
  ASSERT_EQ(TeachPathPoints().size(), 2u);
  LoadProgramBox(-500, 500, -300, 300, -50, 0);  // a loaded program does not take over

  double ox = 0, oy = 0;
  GetWorkOriginXY(CurrentWorkOriginInputs(), &ox, &oy);
  ViewAnimation want;
  want.TargetAzimuth = 0;
  want.TargetElevation = 90;
  // The box reaches back to the work origin on every axis.
  ASSERT_TRUE(FitBoxToRect(kView, 360, 90, ox, 40 + ox, oy, 30 + oy, -3, 5, 0.78, &want.TargetZoom, &want.TargetPanX,
                           &want.TargetPanY));
  FitPreviewToProgram(kView, 360, 90);
  ExpectTarget(CurrentViewAnimation(), want, "teach path");

  // Teach mode hidden, or no teach points: the program.
  teachShown = false;
  FitPreviewToProgram(kView, kIsoAzimuth, kIsoElevation);
  ExpectTarget(CurrentViewAnimation(), ProgramTarget(kView, kIsoAzimuth, kIsoElevation), "teach mode hidden");
  teachShown = true;
  ResetTeachStateForTest();
  FitPreviewToProgram(kView, kIsoAzimuth, kIsoElevation);
  ExpectTarget(CurrentViewAnimation(), ProgramTarget(kView, kIsoAzimuth, kIsoElevation), "no teach points");
}

TEST_F(PreviewInteraction, CubeItemTurnsToItsViewAndEndsTheDrags) {
  LoadProgramBox(0, 100, 0, 100, -10, 0);
  for (int item : {1, 2, 3, 6}) {
    double a = 0, e = 0;
    ASSERT_TRUE(ViewCubeFaceAngles(item, &a, &e)) << item;
    OrbitDragActive() = true;
    PanDragActive() = true;
    // Emptied for each item, so the target of the item before cannot pass for this one.
    CurrentViewAnimation() = ViewAnimation{};
    EXPECT_TRUE(PreviewCubeItem(item, kView)) << item;
    EXPECT_FALSE(OrbitDragActive()) << item;
    EXPECT_FALSE(PanDragActive()) << item;
    ExpectTarget(CurrentViewAnimation(), ProgramTarget(kView, a, e), "item " + std::to_string(item));
  }
  // An item without a view is refused: the call returns false, starts no animation and leaves the
  // drag running.
  for (int item : {0, -1, 99}) {
    OrbitDragActive() = true;
    CurrentViewAnimation() = ViewAnimation{};
    EXPECT_FALSE(PreviewCubeItem(item, kView)) << item;
    EXPECT_TRUE(OrbitDragActive()) << item;
    EXPECT_FALSE(CurrentViewAnimation().Animating) << item;
  }
}

TEST_F(PreviewInteraction, FitButtonStopsTheSimulationAndFramesTheIsoView) {
  ProgramLines() = {L"G0 X0 Y0", L"G1 X50", L"G1 Y50", L"M30"};
  LoadProgramBox(0, 50, 0, 50, 0, 0);
  // Running, record, line and drag are all given values other than the reset ones, so each check
  // below shows that the button changed it.
  SimulationState().Running = true;
  SimulationState().RecordIndex = 37;
  LineSelection().CurrentLine = 2;
  PanDragActive() = true;
  PreviewFitButton(kView);
  EXPECT_FALSE(SimulationState().Running);
  EXPECT_EQ(SimulationState().RecordIndex, 0);
  EXPECT_EQ(LineSelection().CurrentLine, 0);
  EXPECT_FALSE(PanDragActive());
  EXPECT_FALSE(OrbitDragActive());
  ExpectTarget(CurrentViewAnimation(), ProgramTarget(kView, kIsoAzimuth, kIsoElevation), "program");

  // Without a program: the iso view of the table.
  ResetMachineStateForTest();
  // Clears the program's target, so the table target has to come from the second press.
  CurrentViewAnimation() = ViewAnimation{};
  PreviewFitButton(kView);
  ExpectTarget(CurrentViewAnimation(), TableTarget(kView, kIsoAzimuth, kIsoElevation), "table");
}

// --- The hooks ----------------------------------------------------------------

TEST_F(PreviewInteraction, SupervisorHooksReportTheCameraAndTheDrags) {
  InstallPreviewHooks();
  const SupervisorPanelHooks& h = SupervisorPanelValues();
  // Five different numbers, so a hook that returned the wrong field would show.
  CurrentViewCamera() = Camera(12, 34, 5, 67, 89);
  CurrentViewAnimation().Animating = true;
  EXPECT_EQ(h.CameraAzimuth(), 12);
  EXPECT_EQ(h.CameraElevation(), 34);
  EXPECT_EQ(h.CameraZoom(), 5);
  EXPECT_EQ(h.CameraPanX(), 67);
  EXPECT_EQ(h.CameraPanY(), 89);
  EXPECT_TRUE(h.CameraAnimating());
  EXPECT_FALSE(h.OrbitDragging());
  EXPECT_FALSE(h.PanDragging());
  BeginPanDrag(10, 10);
  EXPECT_TRUE(h.PanDragging());
  // Ends the pan first, so the orbit hook is read with that drag alone under way.
  EndDrags();
  BeginPreviewLeftDrag(false);
  EXPECT_TRUE(h.OrbitDragging());
}

}  // namespace preview_interaction_test
