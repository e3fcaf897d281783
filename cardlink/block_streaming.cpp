// Card block streaming over the request image: the streamed block layout
// (which is not the per-axis slot layout) and the advance on AckedBlock.
// Runs on the exchange thread under the library's lock, and once from the
// start export on the caller's thread, also under the lock.
#include "block_streaming.h"

#include <cstring>

#include "frame_layout.h"

using namespace frame;

void WriteStreamedBlock(uint8_t* request, uint32_t index, const BlockRecord& b) {
  PutU32(request, req::kBlockField, index);
  request[req::kBlockKind] = b.Kind;
  request[req::kBlockMode] = b.Mode;
  PutI32(request, 7, b.TargetStepsX);
  PutU16(request, 13, b.NominalRate);
  PutI32(request, 17, b.TargetStepsY);
  PutU16(request, 21, b.EntryRate);
  PutU16(request, 25, b.ExitRate);
  PutI32(request, 27, b.TargetStepsZ);
  PutU32(request, 31, b.AccelRamp);
  PutU32(request, 37, b.StepCount);
  PutU32(request, 41, b.DecelRamp);
  // The card reads the two lowest bytes of the stored double as they lie,
  // not a converted feed.
  uint8_t feed[sizeof b.Feed];
  std::memcpy(feed, &b.Feed, sizeof feed);
  request[req::kStreamFeedBytes] = feed[0];
  request[req::kStreamFeedBytes + 1] = feed[1];
  PutU16(request, req::kStreamSpindle, b.Spindle);
  request[req::kStreamDirections] =
      static_cast<uint8_t>((b.DirX & 1) | ((b.DirY & 1) << 1) | ((b.DirZ & 1) << 2));
  PutI32(request, req::kStreamBlockNumber, b.BlockNumber);
}

void LoadNextBlock(uint8_t* request, const BlockStream& stream, const BlockSource& source) {
  if (!source.count || !source.read) return;
  if (stream.next_index >= source.count()) return;
  BlockRecord b;
  if (source.read(stream.next_index, &b)) WriteStreamedBlock(request, stream.next_index, b);
}

void AcknowledgeBlock(BlockStream& stream, const uint8_t* reply) {
  const uint8_t run = reply[rep::kCardRunByte];
  if (run == rep::kRunFinished || run == rep::kRunHalted) {
    stream.on = false;
    return;
  }
  if (stream.on && GetU32(reply, rep::kAckedBlock) == stream.next_index) ++stream.next_index;
}
