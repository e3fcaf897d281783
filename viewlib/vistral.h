// Exported interface of the view library Vistral.dll: screen/world
// transforms of a 2D view over one process-wide view state, and a parser for
// decimal keypad texts. Plain C calls, no exceptions cross them; they are not
// thread-safe (one caller thread, as the view state is shared).
#pragma once

#if defined(_WIN32) && defined(VISTRAL_BUILDING)
#define VISTRAL_API __declspec(dllexport)
#else
#define VISTRAL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// MOUSE_MEASURE_PRES: two-click measure; the first click writes x1, y1, the
//   second x2, y2 and the distance between the two (points scaled, distance / 100). Returns 0.
// MOUSE_MEASURE: the world point under a screen point (scaled / 100, Y flipped). Returns 0.
// MOUSE_ZOOM: zooms in (direction > 0) or out (< 0) about (cx, cy, cz); writes the scale. Returns 1.
// MOUSE_HOLD: grabs the view at a screen point (start of a drag). Returns 1.
// MOUSE_MOVE: moves the view so the grabbed point follows the mouse. Returns 1.
// MOUSE_MOVE_OUT: writes the three view offsets. Returns 1.
// DRAW_LINE: world point to screen point (Y grows downward). Returns 1.
// DRAW_MOVE_POS: the six end points of a cross marker at a world point. Returns 1.
// KEYPAD_NUMERIC_SPLIT: parses a keypad text with at most three decimals; 0 accepted, -1 refused.
#define VISTRAL_EXPORT(name, result, params) VISTRAL_API result name params;
#include "vistral_exports.inc"
#undef VISTRAL_EXPORT

#ifdef __cplusplus
}
#endif
