// The interlude of long paints and the slow-paint test hook.
#include "paint_interlude.h"

namespace {

struct InterludeState {
  bool (*service)() = nullptr;
  uint32_t slowdownMs = 0;  // test hook
};

InterludeState& State() {
  static InterludeState state;
  return state;
}

}  // namespace

void SetPaintInterlude(bool (*service)()) { State().service = service; }

bool PaintInterlude() { return State().service ? State().service() : true; }

void SetPaintSlowdownForTest(uint32_t ms) { State().slowdownMs = ms; }
uint32_t PaintSlowdownForTest() { return State().slowdownMs; }
