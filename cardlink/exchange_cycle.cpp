// The exchange cycle's steps over LinkData: the connect reset, the request
// preparation, the reply processing with its fixed step order, the version
// query and the failure counting. No socket, no clock, no allocation; the
// exchange thread calls these under the library's lock.
#include "exchange_cycle.h"

#include <cstring>

#include "command_acks.h"
#include "frame_crc.h"

using namespace frame;

void VersionQueryStep(VersionQuery& v, uint8_t* request, const uint8_t* reply) {
  if (v.state != 0) return;
  request[req::kServiceCode] = req::kServiceVersionQuery;
  if (reply[rep::kServiceEcho] == req::kServiceVersionQuery && reply[rep::kVersionMarker] == 'V') {
    std::memcpy(v.firmware, reply + rep::kFirmwareVersion, 3);
    std::memcpy(v.boot, reply + rep::kBootVersion, 3);
    v.state = 1;
    request[req::kServiceCode] = 0;
    return;
  }
  if (++v.retries >= 20) {
    v.state = 2;
    request[req::kServiceCode] = 0;
  }
}

void ResetForConnect(LinkData& link) {
  uint8_t* r = link.request;
  r[req::kCardFlags] &= static_cast<uint8_t>(~req::kFlagCardReset);
  link.parameters.items[7] = 1000;  // start delay
  r[req::kSequence] = 1;
  link.version = VersionQuery{};
  r[req::kServiceCode] = 0;
  link.stream = BlockStream{};
  std::memset(link.status_cache, 0, sizeof link.status_cache);
  std::memset(r + 1, 0, 44);
  r[req::kOutputsLow] = r[req::kOutputsMiddle] = r[req::kOutputsHigh] = 0;
  r[req::kRunBits] &= req::kRunAbsRel;
  std::memset(r + req::kSoftStopBits, 0, 75 - 67 + 1);
  r[req::kCardFlags] &= static_cast<uint8_t>(~(req::kFlagToolReset | req::kFlagNewProgram | req::kFlagToolDone |
                                               req::kFlagToolCancelled));
  link.announce_pending = false;
}

void PrepareRequest(LinkData& link, uint8_t* out) {
  if (link.stream.on && !(link.status_cache[rep::kToolBits] & rep::kToolChangeRequest))
    LoadNextBlock(link.request, link.stream, link.blocks);
  PutU16(link.request, kCrc, FrameCrc16(link.request, kPayload));
  std::memcpy(out, link.request, kSize);
}

void AnnounceNewProgram(LinkData& link) {
  link.announce_pending = true;
  RaisePendingAnnouncement(link);
}

void RaisePendingAnnouncement(LinkData& link) {
  if (!link.announce_pending) return;
  uint8_t& flags = link.request[req::kCardFlags];
  if ((flags & req::kFlagNewProgram) || (link.status_cache[rep::kCardFlagAcks] & req::kFlagNewProgram)) return;
  flags |= req::kFlagNewProgram;
  link.announce_pending = false;
}

ReplyOutcome TakeReply(LinkData& link, const uint8_t* reply, size_t received) {
  ReplyOutcome outcome;
  if (received < kSize || FrameCrc16(reply, kPayload) != GetU16(reply, kCrc)) {
    outcome.status = kLinkCrcMismatch;
    return outcome;
  }
  std::memcpy(link.status_cache, reply, kSize);
  const uint8_t* cached = link.status_cache;
  AcknowledgeBlock(link.stream, cached);

  uint8_t* r = link.request;
  if (cached[rep::kSequenceEcho] != r[req::kSequence]) return outcome;
  outcome.sequence_matched = true;
  r[req::kSequence] = static_cast<uint8_t>(r[req::kSequence] >= 4 ? 1 : r[req::kSequence] + 1);

  VersionQueryStep(link.version, r, cached);
  UpdateAnalogFilters(link.analog, cached, link.feed_pot_on);
  DecodePositions(link.positions, cached, r, link.steps_per_mm);
  ProcessAcknowledgements(r, cached, link.stream);
  RaisePendingAnnouncement(link);
  StatusChannelStep(link.status, r, cached);
  SendNextParameter(link.parameters, r, cached);
  return outcome;
}

CycleVerdict JudgeExchange(FailureCounters& c, int status, bool sequence_matched) {
  CycleVerdict v;
  v.status = status;
  switch (status) {
    case kLinkTimeout:
      if (++c.timeouts >= kFailuresToEndLink) {
        v.status = kLinkFailed;
        v.keep_running = false;
      }
      break;
    case kLinkRunning:
      c.timeouts = 0;
      if (sequence_matched) {
        c.mismatches = 0;
      } else if (++c.mismatches >= kFailuresToEndLink) {
        v.status = kLinkFailed;
        v.keep_running = false;
      }
      break;
    case kLinkCrcMismatch:
      c.timeouts = 0;
      break;
    default:
      v.keep_running = false;
      break;
  }
  return v;
}
