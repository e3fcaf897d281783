// Peak-hold filters, the feed-override ramp and the position decoder.
// Filter step for sample s:
//   raw ring takes s, a = sum / 10, a goes into the averages ring;
//   H = a on the first sample or when a > H; when a < H, H drops to the
//   largest stored average once the average that just left the window was
//   the held peak, or at once when H - a > 50.
// Testing the average that leaves, rather than the oldest one still kept,
// matters: with the latter a signal that settles less than 50 counts below
// a past peak would keep the output above it for good.
// Exchange thread, under the library's lock.
#include "status_decoders.h"

#include <algorithm>
#include <iterator>

#include "frame_layout.h"

using namespace frame;

uint16_t FilterStep(PeakHoldFilter& f, uint16_t sample) {
  f.raw_pos = static_cast<uint8_t>((f.raw_pos + 1) % 10);
  f.raw_sum = f.raw_sum - f.raw[f.raw_pos] + sample;
  f.raw[f.raw_pos] = sample;
  const uint16_t a = static_cast<uint16_t>(f.raw_sum / 10);

  const uint16_t leaving = f.averages[f.average_pos];
  f.averages[f.average_pos] = a;
  f.average_pos = static_cast<uint8_t>((f.average_pos + 1) % 10);

  if (!f.started) {
    f.held = a;
    f.started = true;
  } else if (a > f.held) {
    f.held = a;
  } else if (a < f.held) {
    if (leaving == f.held || f.held - a > 50)
      f.held = *std::max_element(std::begin(f.averages), std::end(f.averages));
  }
  return f.held;
}

void UpdateAnalogFilters(AnalogDecoder& d, const uint8_t* reply, bool pot_on) {
  d.filtered_analog0 = FilterStep(d.analog, GetU16(reply, rep::kAnalog0));

  if (reply[rep::kRunAckBits] & rep::kAckFeedRampDown) {
    d.ramp_down = true;
    d.effective_override = d.effective_override <= 10 ? 4 : static_cast<uint16_t>(d.effective_override - 4);
    return;
  }
  if (d.ramp_down) {
    d.ramp_down = false;
    d.override_target = d.last_filtered_pot < 5 ? 100 : d.last_filtered_pot;
  }
  if (d.effective_override < d.override_target) {
    d.effective_override = static_cast<uint16_t>(std::min(d.effective_override + 4, static_cast<int>(d.override_target)));
    return;
  }
  const uint16_t sample = pot_on ? GetU16(reply, rep::kFeedPot) : 1023;
  const uint16_t out = FilterStep(d.pot, sample);
  d.effective_override = d.last_filtered_pot = d.override_target = out;
}

void DecodePositions(DecodedPositions& out, const uint8_t* reply, const uint8_t* request,
                     const uint16_t steps_per_mm[5]) {
  const uint8_t machine_target = request[req::kMachineTargetBits];
  for (int i = 0; i < 5; ++i) {
    if (steps_per_mm[i] == 0) continue;
    const double spm = steps_per_mm[i];
    out.mm[i] = GetI32(reply, rep::kWorkPos + 4 * static_cast<size_t>(i)) / spm;
    if (!(machine_target & (1u << i)))
      out.mm[5 + i] = GetI32(reply, rep::kMachinePos + 4 * static_cast<size_t>(i)) / spm;
  }
  out.executed_line = GetI32(reply, rep::kExecutedLines);
  out.current_line = GetI32(reply, rep::kCurrentLine);
}
