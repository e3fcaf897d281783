// The machine operations over the card library linked into the test, and a
// fixture that connects it to a simulated card of the test's own, with the
// machine state back at its start-up values around each case.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "card_calls.h"
#include "card_simulator.h"
#include "link_state.h"
#include "machine_safety.h"
#include "machine_state.h"

// Every entry the operator program binds, taken from the linked library; an
// entry the library does not export stays null as it would in the program.
inline const CardLibraryEntries& LinkedCardLibrary() {
  static const CardLibraryEntries entries = [] {
    CardLibraryEntries e;
#define ORVIK_LINKED_REQUIRED(result, name, parameters) e.name = &::name;
#define ORVIK_LINKED_OPTIONAL(result, name, parameters) e.name = &::name;
#define ORVIK_LINKED_NOT_EXPORTED(result, name, parameters)
#define ORVIK_LINKED_UNBOUND(result, name, parameters)
#define PLENAR_Q7_EXPORT(kind, result, name, parameters) ORVIK_LINKED_##kind(result, name, parameters)
#include "plenar_q7_exports.inc"
#undef ORVIK_LINKED_REQUIRED
#undef ORVIK_LINKED_OPTIONAL
#undef ORVIK_LINKED_NOT_EXPORTED
#undef ORVIK_LINKED_UNBOUND
    return e;
  }();
  return entries;
}

// Polls until done holds, for at most timeout_ms (the link runs a 2 ms cycle;
// the bound only ends a failing case).
inline bool WaitFor(const std::function<bool()>& done, int timeout_ms = 10000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

class MachineOnSimulatedCard : public ::testing::Test {
 protected:
  void SetUp() override {
    SaveLibrarySettings();
    ResetMachineStateForTest();
    MakeMachineReadyForTest();
    UseCardEntries(&LinkedCardLibrary());
    options_.address = cardsim::UniqueLoopbackAddress();
    ConfigureCard(options_);
    sim_ = std::make_unique<cardsim::CardSimulator>(options_);
    ASSERT_TRUE(sim_->Start());
    ASSERT_EQ(CONNECT_TO_CARD(3, options_.address.c_str()), 0);
    ASSERT_TRUE(sim_->WaitForRequests(5, 10000));
    CardLinkState().Connected = true;
  }
  void TearDown() override {
    CONNECT_TO_CLOSE();
    sim_->Stop();
    UseCardEntries(nullptr);
    ResetMachineStateForTest();
    MakeMachineReadyForTest();
    RestoreLibrarySettings();
  }
  virtual void ConfigureCard(cardsim::Options&) {}

  cardsim::Options options_;
  std::unique_ptr<cardsim::CardSimulator> sim_;

 private:
  // The library keeps its stored settings for the whole process; a case
  // that pushes settings (slow velocities, other steps per mm) must not
  // change how the next case's program runs.
  void SaveLibrarySettings() {
    LinkLock lock;
    for (int item = 1; item <= kSettingsItemCount; ++item) settings_[item] = LinkStoredSetting(item);
    for (int axis = 0; axis < 5; ++axis) steps_per_mm_[axis] = LinkStepsPerMm(axis);
  }
  void RestoreLibrarySettings() {
    // The setters' own store back at the library's load-time values, then
    // every channel item and the steps per mm as they were.
    SET_VELOCITY_MAX(1500);
    SET_ENTRY_SPEED(50);
    SET_EXIT_SPEED(50);
    SET_IVME(25000);
    SET_SPINDLE_SPEED_MAX(5000);
    SET_POS_MAXIMUM(0, 0, 0, 0, 0);
    LinkLock lock;
    for (int axis = 0; axis < 5; ++axis) LinkSetStepsPerMm(axis, steps_per_mm_[axis]);
    for (int item = 1; item <= kSettingsItemCount; ++item) LinkStoreSetting(item, settings_[item]);
  }
  uint16_t settings_[kSettingsItemCount + 1] = {};
  uint16_t steps_per_mm_[5] = {};
};
