// The operator's hold on the 3D preview behind the main panel: orbit about
// the picked point, pan, zoom about the cursor, the cube's views, the fit
// button and the fits that frame the program, the teach path or the table.
// Works on the orbit camera's state; owns the drag flags and the fitted
// flag. The fit request is the work offsets' PreviewRefitRequest. GUI
// thread only.
#pragma once

#include "toolpath_geometry.h"  // CurrentWorkOriginInputs

#include <cstdint>

#include "orbit_camera.h"

// The rectangle every fit frames its content in (panel pixels).
ViewRect PreviewViewRect(int width, int height, float scale);

bool& OrbitDragActive();
bool& PanDragActive();
bool& PreviewFitted();
bool& PreviewFitRequested();  // the same flag as PreviewRefitRequest()


// What the camera functions read, from the machine state.
PickSources CurrentPickSources();
ProgramBox CurrentProgramBox();

// The first table fit and a requested program fit, at the start of a paint.
void RunPreviewFits(int width, int height, float scale);

// Left press on the preview (the cursor already in PreviewCursor): orbit,
// or pan with Shift.
void BeginPreviewLeftDrag(bool shift);
// Right or middle press.
void BeginPanDrag(int x, int y);
void EndDrags();

// A mouse move; true when the camera moved (a full repaint is wanted).
bool PreviewDragMove(int x, int y);
// A wheel turn of delta (120 a notch) at client (cx, cy).
void PreviewWheel(int cx, int cy, int delta);

// Aims the animation at the content framed at the given angles.
void FitPreviewToProgram(const ViewRect& view, double azimuth, double elevation);
// A cube item: its view; false when the item has none.
bool PreviewCubeItem(int item, const ViewRect& view);
// The fit button: the simulation stopped, the iso view of the content.
void PreviewFitButton(const ViewRect& view);

// The supervisor's camera and drag hooks and the link reset's hook.
void InstallPreviewHooks();

void ResetPreviewInteractionForTest();
