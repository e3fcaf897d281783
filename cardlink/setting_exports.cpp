// The setter exports and the two version queries. A setter only limits,
// converts and stores; the settings channel carries the channel items to
// the card over and over, and the library's own conversions (moves, the
// program builder) read the rest from here. Everything runs on the caller's
// thread under the library's lock; the exchange thread reads the channel
// items under the same lock. Arithmetic is done wide and saturated, so an
// unusable argument never wraps or divides by zero.
#include <algorithm>
#include <cstdint>

#include "builder_settings.h"
#include "link_state.h"
#include "plenar_q7.h"
#include "setting_exports.h"

namespace {

// Settings channel items written here.
enum Item : int {
  kItemBacklashX = 1,
  kItemBacklashY = 2,
  kItemSpindlePwm = 3,
  kItemVelocityMaxSteps = 4,
  kItemThcOnOff = 5,
  kItemJogPercent = 6,
  kItemStartDelay = 7,
  kItemThcExplodeMm = 11,
  kItemThcExplodeDelay = 12,
  kItemThcSpeed = 13,
  kItemThcSheetThickness = 14,
  kItemThcTest = 15,
  kItemTravelMaxX = 16,  // .. 18 for Z
  kItemAccelRamp = 20,
  kItemDecelRamp = 21,
  kItemHomeSpeedX = 22,  // .. 24 for Z
  kItemHomeOffsetX = 25,  // .. 27 for Z
  kItemThcMoveDelay = 28,
  kItemThcCutSpeed = 29,
  kItemThcCutMm = 30,
  kItemFeedOverride = 31,
};

// The stored settings that have no settings channel item of their own, or
// that the library's conversions need in their own unit. Channel items live
// in the link state's settings store.
struct SetterState {
  uint16_t velocity_max = 1500;     // mm/min
  uint16_t entry_speed = 50;        // mm/min
  uint16_t exit_speed = 50;         // mm/min
  uint16_t ivme = 25000;            // planning acceleration, bare number
  uint16_t spindle_max = 5000;      // rpm
  int16_t thc_hysteresis = 0;       // stored only
  int16_t thc_sensitivity = 0;      // stored only
  int16_t thc_safety_up = 0;        // stored only
  uint16_t home_speed[5] = {2000, 2000, 2000, 2000, 2000};  // steps/s, X..B
  uint16_t home_offset[5] = {500, 500, 500, 500, 500};      // steps, X..B
  int32_t travel_max[5] = {};       // mm, X..B
  uint8_t rotary[5] = {};           // 1 = rotary axis; nothing reads it
};

SetterState g_settings;

// A setter's result when it keeps the stored value because the new one is
// of no use (a pitch of 0, an axis that does not exist, a negative delay).
constexpr int kRefused = -1;

uint16_t Saturate16(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535)); }

// Steps per second of a speed in mm/min; saturated rather than wrapped, so
// a fast setting never turns into a crawl.
uint16_t StepsPerSecond(uint16_t mm_per_min, uint16_t steps_per_mm) {
  return Saturate16(int64_t{mm_per_min} * steps_per_mm / 60);
}

// (locked) The maximum velocity in steps/s always follows the steps per mm
// of X in force, whichever of the two setters ran last.
void StoreVelocityMaxSteps() {
  LinkStoreSetting(kItemVelocityMaxSteps, StepsPerSecond(g_settings.velocity_max, LinkStepsPerMm(0)));
}

int StoreThc(int item, int16_t value) {
  LinkLock lock;
  LinkStoreSetting(item, static_cast<uint16_t>(value));
  return 0;
}

}  // namespace

uint16_t StoredEntrySpeed() { return g_settings.entry_speed; }
uint16_t StoredExitSpeed() { return g_settings.exit_speed; }

BuilderSettings ReadBuilderSettings() {
  LinkLock lock;
  BuilderSettings s;
  for (int axis = 0; axis < 3; ++axis) s.StepsPerMm[axis] = LinkStepsPerMm(axis);
  s.VelocityMax = g_settings.velocity_max;
  s.EntrySpeed = g_settings.entry_speed;
  s.ExitSpeed = g_settings.exit_speed;
  s.Ivme = g_settings.ivme;
  s.AccelRamp = LinkStoredSetting(kItemAccelRamp);
  s.DecelRamp = LinkStoredSetting(kItemDecelRamp);
  return s;
}

extern "C" {

int SET_STEPS_PER_MM(int pulses_x, int pulses_y, int pulses_z, int pulses_a, int pulses_b,
                     int pitch_x, int pitch_y, int pitch_z, int pitch_a, int pitch_b) {
  const int64_t pulses[5] = {pulses_x, pulses_y, pulses_z, pulses_a, pulses_b};
  const int64_t pitch[5] = {pitch_x, pitch_y, pitch_z, pitch_a, pitch_b};
  LinkLock lock;
  bool all_taken = true;
  for (int axis = 0; axis < 5; ++axis) {
    // A pitch of 0, or a ratio that is no usable step count (0, negative,
    // beyond 16 bits), would make every later conversion of the axis
    // meaningless: the axis keeps its previous steps per mm.
    const int64_t steps = pitch[axis] == 0 ? 0 : pulses[axis] / pitch[axis];
    if (steps < 1 || steps > 65535) {
      all_taken = false;
      continue;
    }
    LinkSetStepsPerMm(axis, static_cast<uint16_t>(steps));
  }
  StoreVelocityMaxSteps();
  return all_taken ? 1 : kRefused;
}

int SET_VELOCITY_MAX(uint16_t mm_per_min) {
  LinkLock lock;
  g_settings.velocity_max = std::max<uint16_t>(mm_per_min, 200);
  StoreVelocityMaxSteps();
  return 0;
}

int SET_ENTRY_SPEED(uint16_t mm_per_min) {
  LinkLock lock;
  g_settings.entry_speed = std::max<uint16_t>(std::min(mm_per_min, g_settings.velocity_max), 1);
  return 0;
}

int SET_EXIT_SPEED(uint16_t mm_per_min) {
  LinkLock lock;
  g_settings.exit_speed = std::max<uint16_t>(std::min(mm_per_min, g_settings.velocity_max), 1);
  return 0;
}

int SET_ACCELERATION(uint16_t ramp) {
  LinkLock lock;
  LinkStoreSetting(kItemAccelRamp, std::clamp<uint16_t>(ramp, 1, 10000));
  return 0;
}

int SET_DECELERATION(uint16_t ramp) {
  LinkLock lock;
  LinkStoreSetting(kItemDecelRamp, std::clamp<uint16_t>(ramp, 1, 10000));
  return 0;
}

int SET_IVME(uint16_t acceleration) {
  LinkLock lock;
  g_settings.ivme = std::clamp<uint16_t>(acceleration, 1, 65000);
  return 0;
}

int SET_BACHLASH(uint16_t x, uint16_t y) {
  LinkLock lock;
  LinkStoreSetting(kItemBacklashX, std::min<uint16_t>(x, 65000));
  LinkStoreSetting(kItemBacklashY, std::min<uint16_t>(y, 65000));
  return 0;
}

int SET_SPINDLE_SPEED_MAX(uint16_t rpm) {
  LinkLock lock;
  g_settings.spindle_max = std::min<uint16_t>(rpm, 24000);
  return 0;
}

int SET_SPINDLE_SPEED(uint16_t rpm) {
  LinkLock lock;
  const uint16_t max = g_settings.spindle_max;
  // The speed is limited to 100..maximum before the conversion; a maximum
  // below 100 leaves no such range (0 would divide by zero), so the card
  // keeps the PWM value it has.
  if (max < 100) return kRefused;
  const double s = std::max<uint16_t>(std::min(rpm, max), 100);
  // Inverted duty: the maximum gives 1, slower speeds up to 255.
  const double pwm = 256.0 - s / (max / 255.0);
  LinkStoreSetting(kItemSpindlePwm, static_cast<uint16_t>(static_cast<int>(pwm)));
  return 0;
}

int SET_FEEDRATE(uint8_t percent) {
  LinkLock lock;
  const int64_t p = std::clamp<int64_t>(percent, 1, 200);
  LinkStoreSetting(kItemFeedOverride, Saturate16(int64_t{LinkEffectiveOverride()} * p / 100));
  return 0;
}

int SET_FEEDRATE_POTENTIOMETER(char on) {
  LinkLock lock;
  LinkSetFeedPotentiometer(on == 1);
  return 0;
}

int SET_JOG_SPEED(uint8_t percent) {
  LinkLock lock;
  LinkStoreSetting(kItemJogPercent, std::clamp<uint8_t>(percent, 10, 100));
  return 0;
}

int SET_START_DELAY(int ms) {
  // A negative delay means nothing; a longer one than the 16-bit field holds
  // is its longest, never a wrapped short one.
  if (ms < 0) return kRefused;
  LinkLock lock;
  LinkStoreSetting(kItemStartDelay, Saturate16(int64_t{ms} + 10));
  return 0;
}

int SET_THC_HISTERITIZ(int16_t value) {
  LinkLock lock;
  g_settings.thc_hysteresis = value;
  return 0;
}

int SET_THC_SENSITIBILITY(int16_t value) {
  LinkLock lock;
  g_settings.thc_sensitivity = value;
  return 0;
}

int SET_THC_SAFETY_UP(int16_t value) {
  LinkLock lock;
  g_settings.thc_safety_up = value;
  return 0;
}

int SET_THC_EXPLODE_MM(int16_t value) { return StoreThc(kItemThcExplodeMm, value); }
int SET_THC_EXPLODE_DELAY(int16_t value) { return StoreThc(kItemThcExplodeDelay, value); }
int SET_THC_SPEED(int16_t value) { return StoreThc(kItemThcSpeed, value); }
int SET_THC_SHEET_THICNKNESS(int16_t value) { return StoreThc(kItemThcSheetThickness, value); }
int SET_THC_TEST(int16_t value) { return StoreThc(kItemThcTest, value); }
int SET_THC_MOVE_DELAY(int16_t value) { return StoreThc(kItemThcMoveDelay, value); }
int SET_THC_CUT_SPEED(int16_t value) { return StoreThc(kItemThcCutSpeed, value); }
int SET_THC_CUT_MM(int16_t value) { return StoreThc(kItemThcCutMm, value); }

int SET_THC_ON_OFF(uint8_t on) {
  LinkLock lock;
  LinkStoreSetting(kItemThcOnOff, on);
  return 0;
}

int SET_HOME_SPEED(uint8_t axis, uint16_t mm_per_min) {
  if (axis > 4) return kRefused;
  LinkLock lock;
  const uint16_t v = std::clamp<uint16_t>(mm_per_min, 10, 10000);
  g_settings.home_speed[axis] = StepsPerSecond(v, LinkStepsPerMm(axis));
  if (axis <= 2) LinkStoreSetting(kItemHomeSpeedX + axis, g_settings.home_speed[axis]);
  return 0;
}

int SET_HOME_OFFSET(uint8_t axis, uint16_t mm) {
  if (axis > 4) return kRefused;
  LinkLock lock;
  // Saturated: a wrapped offset would home to a point near the switch
  // instead of the one asked for.
  g_settings.home_offset[axis] = Saturate16(int64_t{LinkStepsPerMm(axis)} * mm);
  if (axis <= 2) LinkStoreSetting(kItemHomeOffsetX + axis, g_settings.home_offset[axis]);
  return 0;
}

int SET_POS_MAXIMUM(int x, int y, int z, int a, int b) {
  LinkLock lock;
  const int32_t values[5] = {x, y, z, a, b};
  for (int axis = 0; axis < 5; ++axis) g_settings.travel_max[axis] = values[axis];
  for (int axis = 0; axis < 3; ++axis)
    LinkStoreSetting(kItemTravelMaxX + axis, static_cast<uint16_t>(static_cast<uint32_t>(values[axis])));
  return 0;
}

int SET_AXIS_DEGREE(uint8_t axis) {
  if (axis > 4) return kRefused;
  LinkLock lock;
  g_settings.rotary[axis] = 1;
  return 0;
}

int ORIJIN_OFF_SET(void) { return 0; }

uint32_t GET_DLL_VERSION(void) { return PLENAR_Q7_LIBRARY_VERSION; }

int GET_CARD_VERSION(uint8_t* firmware, uint8_t* boot_loader) {
  LinkLock lock;
  return LinkCardVersion(firmware, boot_loader);
}

}  // extern "C"
