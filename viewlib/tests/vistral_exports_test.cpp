// Loads the shipped library by file name and binds its exports by name, as
// the operator program does, so a missing or decorated name fails here.
#include "vistral.h"

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// Loads the library on construction and unloads it on destruction, so pointers obtained from Find
// must not be called after this object is gone. A failed load leaves handle null, and Find then
// returns null for every name.
struct Library {
#ifdef _WIN32
  HMODULE handle = LoadLibraryA(VISTRAL_TEST_LIBRARY);
  void* Find(const char* name) const {
    return handle ? reinterpret_cast<void*>(GetProcAddress(handle, name)) : nullptr;
  }
  ~Library() { if (handle) FreeLibrary(handle); }
#else
  // RTLD_NOW makes an unresolved symbol fail the load itself instead of a later call.
  void* handle = dlopen(VISTRAL_TEST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  void* Find(const char* name) const { return handle ? dlsym(handle, name) : nullptr; }
  ~Library() { if (handle) dlclose(handle); }
#endif
};

// Holds one typed function pointer per entry of the export list, named like the export, so the
// list alone decides the members.
struct Entries {
#define VISTRAL_EXPORT(name, result, params) result(*name) params = nullptr;
#include "vistral_exports.inc"
#undef VISTRAL_EXPORT
};

}  // namespace

// The calls share the one view state inside the library, so their order matters: later expected
// values build on the zoom and drag before them.
TEST(VistralLibrary, ExportsAllNineNamesAndStartsFromTheLoadState) {
  Library lib;
  ASSERT_NE(lib.handle, nullptr) << "cannot load " << VISTRAL_TEST_LIBRARY;
  Entries e;
  int bound = 0;
// The list is expanded a second time, now to look up each name as a string and count those found.
#define VISTRAL_EXPORT(name, result, params)                                  \
  e.name = reinterpret_cast<result(*) params>(lib.Find(#name));               \
  EXPECT_NE(e.name, nullptr) << "missing export " #name;                      \
  bound += e.name != nullptr;
#include "vistral_exports.inc"
#undef VISTRAL_EXPORT
  // Stops the test before a null pointer could be called. The number has to follow the list when
  // an export is added or removed.
  ASSERT_EQ(bound, 9);

  float x = 0, y = 0, z = 0;
  EXPECT_EQ(e.MOUSE_MEASURE(&x, &y, 460, 440), 0);
  EXPECT_FLOAT_EQ(x, 1.0f);
  EXPECT_FLOAT_EQ(y, 1.0f);
  EXPECT_EQ(e.MOUSE_MOVE_OUT(&x, &y, &z), 1);
  EXPECT_FLOAT_EQ(x, 450.0f);
  EXPECT_FLOAT_EQ(z, 450.0f);

  float s = 0;
  // Zooming about the offsets' own point changes the scale from 10 to 12 but leaves the offsets at
  // 450, which the drag below relies on.
  EXPECT_EQ(e.MOUSE_ZOOM(1, &s, 450, 450, 450), 1);
  EXPECT_FLOAT_EQ(s, 12.0f);
  // Direction 0 takes no step and just reads the scale back.
  EXPECT_EQ(e.MOUSE_ZOOM(0, &s, 0, 0, 0), 1);
  EXPECT_FLOAT_EQ(s, 12.0f);

  EXPECT_EQ(e.MOUSE_HOLD(100, 100, 0), 1);
  EXPECT_EQ(e.MOUSE_MOVE(110, 95, 0), 1);
  e.MOUSE_MOVE_OUT(&x, &y, &z);
  EXPECT_FLOAT_EQ(x, 460.0f);
  EXPECT_FLOAT_EQ(y, 445.0f);

  float sx = 0, sy = 0, sz = 0;
  // Uses the offsets left by the drag: 10 / 1 + 460 is 470, and 445 - 10 / 1 is 435.
  EXPECT_EQ(e.DRAW_LINE(10, 10, 10, 1, &sx, &sy, &sz), 1);
  EXPECT_FLOAT_EQ(sx, 470.0f);
  EXPECT_FLOAT_EQ(sy, 435.0f);

  float p[12] = {};
  // The marker gets its offsets as arguments, here zeros, so the earlier drag does not show in the
  // results.
  EXPECT_EQ(e.DRAW_MOVE_POS(0, 0, 0, 1, 0, 0, 0, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6],
                            &p[7], &p[8], &p[9], &p[10], &p[11]), 1);
  EXPECT_FLOAT_EQ(p[0], -20.0f);
  EXPECT_FLOAT_EQ(p[11], 20.0f);

  float v = 0;
  EXPECT_EQ(e.KEYPAD_NUMERIC_SPLIT("3.125", &v), 0);
  EXPECT_FLOAT_EQ(v, 3.125f);
  EXPECT_EQ(e.KEYPAD_NUMERIC_SPLIT("3.0625", &v), -1);
  EXPECT_EQ(e.KEYPAD_NUMERIC_SPLIT(nullptr, &v), -1);
  EXPECT_EQ(e.KEYPAD_NUMERIC_SPLIT("3", nullptr), -1);

  float d = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // Both clicks hit the same point, so the distance is 0 at any scale.
  EXPECT_EQ(e.MOUSE_MEASURE_PRES(&d, &x1, &y1, &x2, &y2, 460, 445), 0);
  EXPECT_EQ(e.MOUSE_MEASURE_PRES(&d, &x1, &y1, &x2, &y2, 460, 445), 0);
  EXPECT_FLOAT_EQ(d, 0.0f);
}
