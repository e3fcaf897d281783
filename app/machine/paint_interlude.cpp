// The interlude of long paints and the slow-paint test hook.
#include "paint_interlude.h"

namespace {

struct InterludeState {
  void (*service)() = nullptr;
  uint32_t slowdownMs = 0;  // test hook
};

InterludeState& State() {
  static InterludeState state;
  return state;
}

}  // namespace

void SetPaintInterlude(void (*service)()) { State().service = service; }

void PaintInterlude() {
  if (State().service) State().service();
}

void SetPaintSlowdownForTest(uint32_t ms) { State().slowdownMs = ms; }
uint32_t PaintSlowdownForTest() { return State().slowdownMs; }
