// Decoders run on every matched reply: the peak-hold filters of the analog
// input and the feed potentiometer with the feed-override ramp, and the
// step-to-millimetre conversion of the positions. Plain functions over plain
// data; exchange thread, under the library's lock.
#pragma once

#include <cstdint>

// Moving average of 10 raw samples followed by a peak hold over the last
// 10 averages: a rise is followed at once, a fall only when it exceeds 50
// counts or the old peak leaves the window.
struct PeakHoldFilter {
  uint16_t raw[10] = {};       // last raw samples
  uint8_t raw_pos = 0;         // position of the newest raw sample
  uint32_t raw_sum = 0;        // sum of raw[]
  uint16_t averages[10] = {};  // last averages
  uint8_t average_pos = 0;     // where the next average goes (the oldest)
  uint16_t held = 0;           // output
  bool started = false;
};

// One sample in, the held output out.
uint16_t FilterStep(PeakHoldFilter& filter, uint16_t sample);

struct AnalogDecoder {
  PeakHoldFilter analog;
  PeakHoldFilter pot;
  uint16_t filtered_analog0 = 10;    // output of the analog filter
  uint16_t effective_override = 10;  // feed override, 0..1023 scale
  uint16_t override_target = 0;      // where the override climbs back to after a ramp-down
  uint16_t last_filtered_pot = 0;    // last output of the pot filter
  bool ramp_down = false;            // the card asked for a feed ramp-down last cycle
};

// Analog filter, then the feed override: a ramp-down request lowers it by 4
// per exchange to 4; after the request it climbs by 4 per exchange to the
// last filtered value before the pot filter takes over again.
void UpdateAnalogFilters(AnalogDecoder& decoder, const uint8_t* reply, bool pot_on);

struct DecodedPositions {
  double mm[10] = {};          // work X..B, machine X..B
  int32_t executed_line = 0;   // reply bytes 58..61
  int32_t current_line = 0;    // reply bytes 62..65
};

// Work and machine positions in mm; an axis whose machine-target bit is set
// in the request keeps its machine position, and an axis with 0 steps per mm
// keeps both (the division means nothing then).
void DecodePositions(DecodedPositions& out, const uint8_t* reply, const uint8_t* request,
                     const uint16_t steps_per_mm[5]);
