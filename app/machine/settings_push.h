// The settings push that follows every successful connection: the settings
// file re-read into the run-time copies, then every machine setting sent to
// the card through the card library's setters in one fixed order, the
// auxiliary outputs put into a known state, and only then the supervisor
// tick started. Owns the torch-height values (ThcParams). The timers, the
// settings load and its failure report are the main window's, passed in as
// hooks so the whole push runs in a native test. GUI thread only.
#pragma once

#include <cstdint>

// The ten torch-height values in the order of their fields.
struct ThcParamsRecord {
  uint16_t Hysteresis = 0;
  uint16_t Sensitivity = 0;
  uint16_t SafetyUp = 0;
  uint16_t PierceHeight = 0;
  uint16_t PierceDelay = 0;
  uint16_t Speed = 0;
  uint16_t CutSpeed = 0;
  uint16_t SheetThickness = 0;
  uint16_t MoveDelay = 0;
  uint16_t CutHeight = 0;
};
ThcParamsRecord& ThcParams();

// What the push needs of the main window; a null hook is skipped (a null
// LoadSettings counts as a good read).
struct SettingsPushHooks {
  void (*StopSetupTimer)() = nullptr;   // kills TIMER_CARD_SETUP
  bool (*LoadSettings)() = nullptr;     // re-reads ConfigQ7.xml; false when it could not be read
  void (*ReportLoadFailure)() = nullptr;  // the invalid-operation box
  void (*StartSupervisor)() = nullptr;  // arms TIMER_SUPERVISOR
};

// The whole push. False when the settings could not be read: the failure
// is reported, nothing is sent and no supervisor tick starts (the
// connection stays up; the next connection pushes again).
bool RunSettingsPush(const SettingsPushHooks& hooks);

// The setters' part of the push, from the current run-time copies, in the
// card's order (line counter, spindle, G0 dynamics, ..., steps per mm, home
// speeds and offsets). Results are not examined; null entries are skipped.
void SendSettingsToCard();

// The home speed the card gets for an axis: the configured speed
// (I48..I50) when 1 or more, capped at 65535; otherwise half the G0
// velocity, at least 1.
uint16_t HomeSpeedFor(int32_t configured, uint16_t g0Velocity);

// ThcParams back to its start-up state (tests).
void ResetSettingsPushForTest();
