// Small helpers the sequencers share: card calls that tolerate an unbound
// entry, the elapsed-time test of a step on the wrapping millisecond tick,
// the halved and quartered motion parameters, and the message that ends a
// sequence. Header only; GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "card_calls.h"

#include "machine_state.h"

// Calls entry with args when it is bound; an unbound entry answers
// unbound (the result a caller reads as "not taken" or "not idle").
template <typename Entry, typename... Args>
int CallCardEntry(Entry entry, int unbound, Args... args) {
  return entry ? static_cast<int>(entry(args...)) : unbound;
}

// True once at least ms have passed since tick (unsigned difference, so the
// 49-day wrap of the tick does not stall a step).
inline bool ElapsedSince(uint32_t tick, uint32_t ms) { return static_cast<uint32_t>(NowMs() - tick) >= ms; }

// The settling time between two steps of a sequence, ms.
constexpr uint32_t kSequenceStepSettleMs = 60;

// Integer division of the 16-bit motion parameters (801 / 2 is 400).
inline uint16_t HalfOf(uint16_t value) { return static_cast<uint16_t>(value / 2); }
inline uint16_t QuarterOf(uint16_t value) { return static_cast<uint16_t>(value / 4); }

// The operator's message at the end of a sequence (a warning box).
inline void SequenceMessage(const std::wstring& text, const std::wstring& caption) {
  ShowBox(text, caption, kBoxOk | kBoxIconWarning);
}
