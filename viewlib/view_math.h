// The arithmetic of the view library over a caller-owned ViewState: measure,
// zoom, pan, point transforms, the cross marker and the keypad parser. Pure
// functions, single-precision as the exports define it; the exported shell
// (vistral_exports.cpp) owns the one process-wide state and calls these.
#pragma once

#include <string_view>

struct ViewState {
  float ViewOffsetX = 450.0f;  // screen position of the world origin (screen units)
  float ViewOffsetY = 450.0f;
  float ViewOffsetZ = 450.0f;
  float ViewScale = 10.0f;     // zoom scale
  bool MeasureSecondClick = false;  // the next measure click is the second one
  float MeasureFirstX = 0.0f;  // scaled first measure point (Y not negated)
  float MeasureFirstY = 0.0f;
  float DragAnchorX = 0.0f;    // offset minus the grab point, set when a drag starts
  float DragAnchorY = 0.0f;
  float DragAnchorZ = 0.0f;
};

// One click of the two-click measure; pointers of the half not written may be null.
void ViewMeasureClick(ViewState& s, float* distance, float* x1, float* y1, float* x2, float* y2,
                      float mouse_x, float mouse_y);

// World point (scaled / 100, Y flipped) under a screen point.
void ViewMeasurePoint(const ViewState& s, float* x, float* y, float mouse_x, float mouse_y);

// Zoom about (cx, cy, cz); returns the scale after the step.
float ViewZoom(ViewState& s, int direction, float cx, float cy, float cz);

// Start of a drag at a screen point.
void ViewHold(ViewState& s, float x, float y, float z);

// Drag to a screen point: the grabbed point follows it.
void ViewMove(ViewState& s, float x, float y, float z);

// World point to screen point.
void ViewWorldToScreen(const ViewState& s, float wx, float wy, float wz, float divisor,
                       float* sx, float* sy, float* sz);

// The twelve coordinates of a cross marker (horizontal stroke, vertical stroke, Z tick).
void ViewCrossMarker(float wx, float wy, float wz, float divisor, float ox, float oy, float oz,
                     float out[12]);

// Keypad text to a value: a leading decimal number with at most three decimals.
// Returns false (value untouched) when refused.
bool ParseKeypadNumber(std::string_view text, float* value);
