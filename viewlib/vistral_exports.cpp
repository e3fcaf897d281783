// The exported shell of Vistral.dll: owns the one process-wide ViewState and
// forwards each export to the arithmetic in view_math.cpp. No exception can
// leave an export (the parser does not throw). Caller's thread; not
// thread-safe, as the view state is shared.
#include "vistral.h"

#include "view_math.h"

#include <cstring>

static ViewState g_view;  // the process-wide view state, initialised at load

int MOUSE_MEASURE_PRES(float* distance, float* x1, float* y1, float* x2, float* y2, float mouse_x,
                       float mouse_y) {
  ViewMeasureClick(g_view, distance, x1, y1, x2, y2, mouse_x, mouse_y);
  return 0;
}

int MOUSE_MEASURE(float* x, float* y, float mouse_x, float mouse_y) {
  ViewMeasurePoint(g_view, x, y, mouse_x, mouse_y);
  return 0;
}

int MOUSE_ZOOM(int direction, float* new_scale, float cx, float cy, float cz) {
  const float scale = ViewZoom(g_view, direction, cx, cy, cz);
  if (new_scale) *new_scale = scale;
  return 1;
}

int MOUSE_HOLD(float x, float y, float z) {
  ViewHold(g_view, x, y, z);
  return 1;
}

int MOUSE_MOVE(float x, float y, float z) {
  ViewMove(g_view, x, y, z);
  return 1;
}

int MOUSE_MOVE_OUT(float* x, float* y, float* z) {
  if (x) *x = g_view.ViewOffsetX;
  if (y) *y = g_view.ViewOffsetY;
  if (z) *z = g_view.ViewOffsetZ;
  return 1;
}

int DRAW_LINE(float wx, float wy, float wz, float divisor, float* sx, float* sy, float* sz) {
  ViewWorldToScreen(g_view, wx, wy, wz, divisor, sx, sy, sz);
  return 1;
}

int DRAW_MOVE_POS(float wx, float wy, float wz, float divisor, float ox, float oy, float oz, float* p1,
                  float* p2, float* p3, float* p4, float* p5, float* p6, float* p7, float* p8,
                  float* p9, float* p10, float* p11, float* p12) {
  float points[12];
  ViewCrossMarker(wx, wy, wz, divisor, ox, oy, oz, points);
  float* const out[12] = {p1, p2, p3, p4, p5, p6, p7, p8, p9, p10, p11, p12};
  for (int i = 0; i < 12; ++i)
    if (out[i]) *out[i] = points[i];
  return 1;
}

int KEYPAD_NUMERIC_SPLIT(const char* text, float* value) {
  if (text == nullptr || value == nullptr) return -1;
  return ParseKeypadNumber(std::string_view(text, std::strlen(text)), value) ? 0 : -1;
}

#ifdef _WIN32
#include <windows.h>

// The load-time entry point has nothing to set up: the view state is a
// static initialised with the image.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
