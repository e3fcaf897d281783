// The splash window's progress arithmetic: the timer step, the percentage,
// the fade of each loading step's badge, the active step and the layout
// scale of the painting. Pure functions over plain numbers, so a test calls
// them directly; the splash window procedure is their only user.
#pragma once

#include <algorithm>
#include <cstdint>

constexpr uint16_t kSplashProgressEnd = 640;   // progress units at completion
constexpr uint16_t kSplashProgressStep = 16;   // units per 30 ms step
constexpr int kSplashStepCount = 5;
constexpr uint16_t kSplashStepThresholds[kSplashStepCount] = {60, 190, 320, 450, 580};

inline uint16_t AdvanceSplashProgress(uint16_t progress) {
  if (progress >= kSplashProgressEnd) return progress;
  return static_cast<uint16_t>(std::min<int>(progress + kSplashProgressStep, kSplashProgressEnd));
}

inline bool IsSplashComplete(uint16_t progress) { return progress >= kSplashProgressEnd; }

inline int SplashPercent(uint16_t progress) {
  return std::min(static_cast<int>(progress) * 100 / kSplashProgressEnd, 100);
}

// 0 until the threshold is passed, then rising to 1 over 40 units.
inline float SplashStepFade(uint16_t progress, uint16_t threshold) {
  const float t = (static_cast<float>(progress) - threshold) / 40.0f;
  return std::clamp(t, 0.0f, 1.0f);
}

// The first step whose threshold is not yet passed; -1 when all are.
inline int SplashActiveStep(uint16_t progress) {
  for (int i = 0; i < kSplashStepCount; ++i) {
    if (progress <= kSplashStepThresholds[i]) return i;
  }
  return -1;
}

// Margins and gaps of the painting scale with the window, within limits.
inline float SplashLayoutScale(float width, float height) {
  const float s = std::min(width / 1500.0f, height / 760.0f);
  return std::clamp(s, 0.65f, 1.25f);
}
