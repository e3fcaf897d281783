// The two multiplexed channels of the frames: the settings channel, which
// rotates the 31 stored settings through request bytes 87..89, one item per
// two exchanges for the whole connection, and the status channel, which
// polls four status items through byte 86 and reply bytes 86..89.
// Plain functions over plain data; exchange thread, under the library's lock.
#pragma once

#include <cstdint>

struct ParameterChannel {
  uint8_t cursor = 1;       // item 1..31 on the wire; survives reconnects
  uint16_t items[32] = {};  // stored value of item n at [n]; [0] unused
};

// The channel with every item at its value at load.
ParameterChannel MakeParameterChannel();

// Puts the cursor's item and its current value into the request; when the
// reply echoes the item, the next request carries index 0 and the cursor
// moves on (31 wraps to 1).
void SendNextParameter(ParameterChannel& channel, uint8_t* request, const uint8_t* reply);

struct StatusChannel {
  uint8_t cursor = 1;                  // item 1..4 being asked; survives reconnects
  uint16_t program_spindle_speed = 0;  // item 1, the program's S word as the card reports it
  uint16_t status_feed_value = 0;      // item 2, steps/s of X
  bool spindle_running = false;        // item 3
  uint8_t homed_value = 0;             // item 4
};

// Asks the cursor's item; an echoed item stores its value, and the next
// request carries item 0 before the cursor moves on (4 wraps to 1).
void StatusChannelStep(StatusChannel& channel, uint8_t* request, const uint8_t* reply);
