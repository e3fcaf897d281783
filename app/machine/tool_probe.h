// The tool-length probe: measures the Z work zero of the selected work
// system with the sensor at its fixed machine position, or learns the
// sensor's reference distance D from a Z zero set by hand. One cycle of eight
// states stepped by the supervisor tick right after the tool change: Z up to
// machine 0, over the sensor, the spindle seen standing, arm the card's
// tool-length function, search down (inside the Z travel, at a capped feed)
// until the card stops Z, Z back up, learn D or store the new zero (each
// checked for plausibility), then to the work zero X0 Y0 and 5 mm above it,
// where the cycle ends.
// RunControl().ProbeStep is the state (0 idle) and everyone's busy flag;
// StartProbe and RunProbeStep are declared in machine_operations.h. The
// contact is the tool-sensor lamp of MachineStatus(). GUI thread only.
#pragma once

#include <cstdint>
#include <string>

constexpr double kProbeTolerance = 0.02;        // mm: an axis is at its probe target
constexpr uint32_t kProbeIdleFailMs = 400;      // idle off target this long in a state: failed
constexpr uint32_t kProbeStateTimeoutMs = 120000;
constexpr uint32_t kProbeArmSettleMs = 150;     // least time between arming and the search
constexpr uint32_t kProbeArmTimeoutMs = 2000;   // the card has not taken the arming
constexpr uint32_t kProbeContactStopMs = 150;   // contact without the card's stop this long: cancel
constexpr uint32_t kProbeContactSettleMs = 250; // least wait after the card's stop
constexpr uint32_t kProbeZeroCheckMs = 3000;    // the new work Z must show on the card by then
constexpr double kProbeApproachZ = 5.0;         // work mm above the new zero where the cycle ends
constexpr uint16_t kProbeSlowRamp = 25;         // acceleration and deceleration of the search
constexpr uint16_t kProbeFeedCap = 300;         // mm/min: the search never runs faster (a stop from it takes < 0.5 mm)
constexpr double kProbeExpectedMarginMm = 30.0; // the search ends this far past the contact the reference expects
constexpr uint32_t kProbeSpindleStopMs = 10000; // longest wait for the spindle to stand before the search
constexpr uint32_t kProbeCycleTimeoutMs = 300000;  // the whole cycle

struct ProbeCycleRecord {
  bool LearnMode = false;        // true: learn D; false: measure the Z zero
  uint32_t StepTick = 0;         // ms: the last state change
  double Targets[3] = {};        // X, Y, Z targets, mm, in the coordinates the state checks
  bool ContactSeen = false;      // the lamp has shown contact during the search
  uint32_t ContactTick = 0;      // ms: when it first did
  double ContactZ = 0.0;         // machine mm of Z at the contact
  double ZeroZ = 0.0;            // machine mm: the selected system's Z zero, measured or stored
  uint32_t StartTick = 0;        // ms: the cycle began
  bool StoppedOnContact = false; // the PC stopped Z on a contact the card had not reported yet
};
const ProbeCycleRecord& ProbeCycle();

// The preconditions of a probe; on false reason holds the refusal (by
// UiLanguage) and is otherwise untouched.
bool CheckProbeStart(std::wstring& reason);

// Feed when it lies in 1..5000 mm/min, else 50, and at most kProbeFeedCap:
// the speed of the search.
uint16_t ProbeSpeed();

// Where the search ends (machine Z, mm), from machine Z start: Travel below
// it, but never below the Z travel, and, when the reference and the
// selected system's Z zero are known, no more than kProbeExpectedMarginMm
// below the contact they expect (zero + D).
double ProbeSearchEnd(double start);

// For the axes chosen: 0 while one is busy, 1 when all stand within
// kProbeTolerance of their targets, -1 when all stand, one off target,
// more than kProbeIdleFailMs into the state; else 0.
int32_t ProbeAxesSettled(bool machineCoordinates, bool x, bool y, bool z);

// Soft-stops the busy axes and ends the cycle with the reason.
void CancelProbe(const std::wstring& reason);

// The settings window refills its probe fields through this after the
// reference was learned (null: nothing; the window decides whether its
// fields are showing).
void SetShowToolSensorFieldsHook(void (*hook)());

// Back to the start-up state, the hook included (tests).
void ResetProbeForTest();
