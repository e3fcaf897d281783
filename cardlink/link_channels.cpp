// Settings and status channels. Because the index is written at the end of
// one exchange and sent in the next, and the request after an echo carries
// index 0, each item takes two exchanges: a settings rotation is 62
// exchanges (124 ms), a status round 8 exchanges (16 ms). A card that never
// echoes holds the channel on one item; the value is re-read from the store
// every cycle, so a setter's change still goes out with the next request.
// Exchange thread, under the library's lock.
#include "link_channels.h"

#include "frame_layout.h"

using namespace frame;

ParameterChannel MakeParameterChannel() {
  ParameterChannel c;
  c.items[3] = 1500;                              // spindle PWM value
  c.items[4] = 1500;                              // maximum velocity, steps/s of X
  c.items[6] = 100;                               // jog percent
  c.items[8] = c.items[9] = c.items[10] = 320;    // steps per mm X..Z
  c.items[19] = 3000;                             // a constant the card expects
  c.items[20] = c.items[21] = 1000;               // acceleration, deceleration ramp
  c.items[22] = c.items[23] = c.items[24] = 2000; // home speeds, steps/s
  c.items[25] = c.items[26] = c.items[27] = 500;  // home offsets, steps
  return c;
}

void SendNextParameter(ParameterChannel& channel, uint8_t* request, const uint8_t* reply) {
  uint8_t p = channel.cursor;
  if (p < 1 || p > 31) p = channel.cursor = 1;
  request[req::kParameterIndex] = p;
  PutU16(request, req::kParameterValue, channel.items[p]);
  if (reply[rep::kParameterEcho] == p) {
    request[req::kParameterIndex] = 0;
    PutU16(request, req::kParameterValue, 0);
    channel.cursor = static_cast<uint8_t>(p == 31 ? 1 : p + 1);
  }
}

void StatusChannelStep(StatusChannel& channel, uint8_t* request, const uint8_t* reply) {
  uint8_t i = channel.cursor;
  if (i < 1 || i > 4) i = channel.cursor = 1;
  request[req::kStatusItem] = i;
  if (reply[rep::kStatusItemEcho] != i) return;
  const uint16_t value = GetU16(reply, rep::kStatusItemValue);
  switch (i) {
    case 1: channel.program_spindle_speed = value; break;
    case 2: channel.status_feed_value = value; break;
    case 3: channel.spindle_running = reply[rep::kStatusItemValue] != 0; break;
    default: channel.homed_value = reply[rep::kStatusItemValue]; break;
  }
  request[req::kStatusItem] = 0;
  channel.cursor = static_cast<uint8_t>(i == 4 ? 1 : i + 1);
}
