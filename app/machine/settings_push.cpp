// The settings push after a connection. The card keeps what it is sent
// until the next push, except the set-points that the supervisor keeps in
// step itself, so every value the card works from goes out here, in an
// order the card library depends on: the home speeds and offsets are
// converted into steps with the steps per mm in force, so they follow it.
#include "settings_push.h"

#include "card_calls.h"
#include "config_file.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "runtime_settings.h"
#include "tool_change_scenario.h"
#include "tool_setup.h"

namespace {

ThcParamsRecord g_thc;

constexpr uint16_t kThcSafetyUp = 500;
constexpr uint16_t kThcPierceHeight = 100;
constexpr uint16_t kHomeOffsetMm = 3;
// A and B are never configured: the card gets a fixed 1600 pulses per 5 mm.
constexpr int kRotaryPulses = 1600;
constexpr int kRotaryPitch = 5;

// Calls entry with args when the entry is bound.
template <typename Entry, typename... Args>
void Send(Entry entry, Args... args) {
  if (entry) entry(args...);
}

// A speed in rpm as the card's 16-bit argument. Saturated: a wrapped value
// (70000 rpm becoming 4464) would run the spindle at a wrong speed.
uint16_t Rpm16(int64_t rpm) {
  if (rpm < 0) return 0;
  return rpm > 65535 ? 65535 : static_cast<uint16_t>(rpm);
}

}  // namespace

ThcParamsRecord& ThcParams() { return g_thc; }

void ResetSettingsPushForTest() { g_thc = ThcParamsRecord{}; }

uint16_t HomeSpeedFor(int32_t configured, uint16_t g0Velocity) {
  if (configured >= 1) return configured > 65535 ? 65535 : static_cast<uint16_t>(configured);
  const uint16_t half = static_cast<uint16_t>(g0Velocity / 2);
  return half == 0 ? 1 : half;
}

void SendSettingsToCard() {
  const CardLibraryEntries& card = Card();
  const RuntimeSettings& settings = CurrentRuntimeSettings();
  const CardMotionParams& m = settings.Motion;
  OperatorControlsRecord& controls = OperatorControls();

  // The operator controls keep copies of the feed flags; they follow the
  // file as it was just read.
  controls.FeedPotentiometer = settings.FeedPotentiometer;
  controls.AutoFeed = settings.AutoFeed;

  Send(card.NLINE_CLEAR);
  Send(card.SET_SPINDLE_SPEED_MAX, Rpm16(m.SpindleMax));
  Send(card.SET_SPINDLE_SPEED, Rpm16(controls.SpindleSpeed));
  Send(card.SET_ACCELERATION, m.G0Acceleration);
  Send(card.SET_VELOCITY_MAX, m.G0Velocity);
  Send(card.SET_DECELERATION, m.G0Deceleration);
  // The exit speed is not sent: the card plans with its own.
  Send(card.SET_ENTRY_SPEED, m.EntrySpeed);
  Send(card.SET_IVME, m.CornerAcceleration);
  Send(card.SET_BACHLASH, m.BacklashX, m.BacklashY);
  Send(card.SET_FEEDRATE_POTENTIOMETER, static_cast<char>(settings.FeedPotentiometer ? 1 : 0));
  Send(card.SET_JOG_SPEED, controls.JogPercent);
  Send(card.SET_START_DELAY, static_cast<int>(m.StartDelay));

  g_thc.SafetyUp = kThcSafetyUp;
  g_thc.PierceHeight = kThcPierceHeight;
  // The card's setter order, not the field order: sheet thickness and move
  // delay go before the cut speed.
  Send(card.SET_THC_HISTERITIZ, static_cast<int16_t>(g_thc.Hysteresis));
  Send(card.SET_THC_SENSITIBILITY, static_cast<int16_t>(g_thc.Sensitivity));
  Send(card.SET_THC_SAFETY_UP, static_cast<int16_t>(g_thc.SafetyUp));
  Send(card.SET_THC_EXPLODE_MM, static_cast<int16_t>(g_thc.PierceHeight));
  Send(card.SET_THC_EXPLODE_DELAY, static_cast<int16_t>(g_thc.PierceDelay));
  Send(card.SET_THC_SPEED, static_cast<int16_t>(g_thc.Speed));
  Send(card.SET_THC_SHEET_THICNKNESS, static_cast<int16_t>(g_thc.SheetThickness));
  Send(card.SET_THC_MOVE_DELAY, static_cast<int16_t>(g_thc.MoveDelay));
  Send(card.SET_THC_CUT_SPEED, static_cast<int16_t>(g_thc.CutSpeed));
  Send(card.SET_THC_CUT_MM, static_cast<int16_t>(g_thc.CutHeight));

  Send(card.SET_POS_MAXIMUM, m.TravelX, m.TravelY, m.TravelZ, 0, 0);

  // Spindle, coolant and air off; the coolant and air keys keep their
  // set-points until the operator or a program start changes them.
  controls.SpindleOn = false;
  Send(card.OUT_CHANGE, static_cast<uint8_t>(1), static_cast<char>(0));
  Send(card.OUT_CHANGE, static_cast<uint8_t>(2), static_cast<char>(0));
  ApplyActiveToolOutputs(card.OUT_CHANGE, CurrentToolScenarios(), controls.ActiveTool);
  Send(card.SPINDLE_RUN, static_cast<char>(controls.SpindleOn ? 1 : 0));

  Send(card.SET_STEPS_PER_MM, m.PulseX, m.PulseY, m.PulseZ, kRotaryPulses, kRotaryPulses, m.PitchX, m.PitchY,
       m.PitchZ, kRotaryPitch, kRotaryPitch);
  for (uint8_t axis = 0; axis < 3; ++axis) {
    Send(card.SET_HOME_SPEED, axis, HomeSpeedFor(SettingValue(48 + axis), m.G0Velocity));
  }
  for (uint8_t axis = 0; axis < 3; ++axis) Send(card.SET_HOME_OFFSET, axis, kHomeOffsetMm);
}

bool RunSettingsPush(const SettingsPushHooks& hooks) {
  if (hooks.StopSetupTimer) hooks.StopSetupTimer();
  // Settings that could not be read are not sent: the card would get
  // whatever memory holds, zeros on a first start from a damaged file.
  if (hooks.LoadSettings && !hooks.LoadSettings()) {
    if (hooks.ReportLoadFailure) hooks.ReportLoadFailure();
    return false;
  }
  SendSettingsToCard();
  NoteSettingsPushed(true);
  // A library of another release moves nothing; the version check of the
  // first ticks tells the operator why.
  CheckLibraryVersion();
  RedrawPanel(PanelId::StatusHeader);
  if (hooks.StartSupervisor) hooks.StartSupervisor();
  return true;
}
