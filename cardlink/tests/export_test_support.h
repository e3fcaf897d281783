// Helpers for the export tests: a known request image before each case and
// a copy of it after, both under the library's lock; a bounded wait; and a
// fixture that connects the library to a simulated card of its own.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "card_simulator.h"
#include "link_exchange.h"
#include "link_state.h"
#include "plenar_q7.h"

using RequestBytes = std::array<uint8_t, frame::kSize>;

// A fresh connection's state with the request payload zeroed: no stream,
// no reply cached, no command on its way.
inline void ClearRequestImage() {
  LinkExchangeResetForConnect();
  LinkLock lock;
  std::memset(LinkRequest() + 1, 0, frame::kPayload - 1);
  LinkStopStreaming();
}

inline void SetRequestByte(size_t at, uint8_t value) {
  LinkLock lock;
  LinkRequest()[at] = value;
}

inline RequestBytes CopyRequestImage() {
  LinkLock lock;
  RequestBytes r;
  std::memcpy(r.data(), LinkRequest(), r.size());
  return r;
}

// The payload bytes (1..107) whose value differs between two images.
inline std::array<bool, frame::kSize> ChangedBytes(const RequestBytes& before, const RequestBytes& after) {
  std::array<bool, frame::kSize> changed{};
  for (size_t i = 1; i < frame::kPayload; ++i) changed[i] = before[i] != after[i];
  return changed;
}

// --- exports against the card simulator ---

// Polls until `done` holds, for at most timeout_ms; the link runs a 2 ms
// cycle, so every wait is generous and only bounds a failure.
inline bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 10000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// A simulated card on a loopback address of the test's own, connected
// through the library's own connection exports; settings back at their
// defaults afterwards.
class CardLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.address = cardsim::UniqueLoopbackAddress();
    ConfigureCard(options_);
    sim_ = std::make_unique<cardsim::CardSimulator>(options_);
    ASSERT_TRUE(sim_->Start());
    ASSERT_EQ(CONNECT_TO_CARD(3, options_.address.c_str()), 0);
    ASSERT_TRUE(sim_->WaitForRequests(5, 10000));
  }
  void TearDown() override {
    CONNECT_TO_CLOSE();
    sim_->Stop();
    SET_STEPS_PER_MM(320, 320, 320, 320, 320, 1, 1, 1, 1, 1);
  }
  virtual void ConfigureCard(cardsim::Options&) {}

  // Waits until the card has answered `n` more requests.
  bool MoreExchanges(uint64_t n) { return sim_->WaitForRequests(sim_->GetCounters().requests + n, 10000); }

  cardsim::Options options_;
  std::unique_ptr<cardsim::CardSimulator> sim_;
};
