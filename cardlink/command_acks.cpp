// The acknowledgement rule of the one-shot command bits. Bit 7 of the
// per-axis bytes is never a command, so it is never cleared here; the level
// bits of the same bytes (pause, handwheel, spindle, card flags 0, 2..4) are
// outside every mask. Exchange thread, under the library's lock.
#include "command_acks.h"

#include "frame_layout.h"

using namespace frame;

void ProcessAcknowledgements(uint8_t* request, const uint8_t* reply, BlockStream& stream) {
  static constexpr size_t kAxisBytes[] = {67, 68, 69, 70, 71, 72, 73, 75};
  for (size_t at : kAxisBytes) request[at] = static_cast<uint8_t>(request[at] & ~(reply[at] & 0x7F));

  const uint8_t run_ack = reply[rep::kRunAckBits];
  uint8_t& run = request[req::kRunBits];
  if ((run_ack & req::kRunLineClear) && (run & req::kRunLineClear)) run &= static_cast<uint8_t>(~req::kRunLineClear);
  if ((run_ack & req::kRunStart) && (run & req::kRunStart)) {
    run &= static_cast<uint8_t>(~req::kRunStart);
    stream.on = true;
  }
  if ((run_ack & req::kRunStop) && (run & req::kRunStop)) run &= static_cast<uint8_t>(~req::kRunStop);

  constexpr uint8_t kOneShotFlags = req::kFlagToolReset | req::kFlagNewProgram | req::kFlagToolDone | req::kFlagToolCancelled;
  request[req::kCardFlags] =
      static_cast<uint8_t>(request[req::kCardFlags] & ~(reply[rep::kCardFlagAcks] & kOneShotFlags));
}
