// The exchange cycle's steps over LinkData: the connect reset, the request
// preparation, the reply processing with its fixed step order, the version
// query and the failure counting. No socket, no clock, no allocation; the
// exchange thread calls these under the library's lock.
#include "exchange_cycle.h"

#include <cstring>

#include "command_acks.h"
#include "frame_crc.h"

using namespace frame;

// Runs from TakeReply on matched replies only. While the state is 0 it rewrites the service code
// on each call, so the query stays in the request until it is answered or given up.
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
  // The count reaches 20 on the twentieth matched reply without an answer; state 2 then makes the
  // early return above skip all later calls, and the service byte stays 0.
  if (++v.retries >= 20) {
    v.state = 2;
    request[req::kServiceCode] = 0;
  }
}

void ResetForConnect(LinkData& link) {
  uint8_t* r = link.request;
  // What carries over into the new connection's request.
  const uint8_t run_levels = r[req::kRunBits] & req::kRunAbsRel;
  const uint8_t home_dir = r[req::kHomeDirBits];
  const uint8_t home_option = r[req::kHomeOptionBits];
  const uint8_t flags = r[req::kCardFlags] & (req::kFlagAutoFeed | req::kFlagSimulation | req::kFlagFlashSave);
  // These are frame bytes 86 to 89: status item, parameter index and the two value bytes. They
  // must be saved before the memset wipes them.
  uint8_t channels[4];
  std::memcpy(channels, r + req::kStatusItem, sizeof channels);

  std::memset(r, 0, kSize);
  r[req::kSequence] = 1;
  r[req::kRunBits] = run_levels;
  r[req::kHomeDirBits] = home_dir;
  r[req::kHomeOptionBits] = home_option;
  r[req::kCardFlags] = flags;
  std::memcpy(r + req::kStatusItem, channels, sizeof channels);

  link.parameters.items[7] = 1000;  // start delay
  link.version = VersionQuery{};
  link.stream = BlockStream{};
  // A zeroed cache also clears the tool-change bit, so a request left from the last connection
  // cannot hold back streaming in PrepareRequest.
  std::memset(link.status_cache, 0, sizeof link.status_cache);
  link.commands = CommandLedger{};
  link.frames = FrameProgress{};
}

void PrepareRequest(LinkData& link, uint8_t* out) {
  if (link.stream.on && !(link.status_cache[rep::kToolBits] & rep::kToolChangeRequest))
    LoadNextBlock(link.request, link.stream, link.blocks);
  // The CRC comes after the last change to the payload, the loaded block included, and before the
  // copy, so that `out` carries a matching pair.
  PutU16(link.request, kCrc, FrameCrc16(link.request, kPayload));
  std::memcpy(out, link.request, kSize);
  NoteFramePrepared(link.commands, link.request);
  ++link.frames.prepared;
}

void NoteRequestSent(LinkData& link) {
  NoteFrameSent(link.commands);
  // With a command still unsent, flushed keeps its older number and RequestAnsweredSince stays
  // false.
  if (UnsentCommandCount(link.commands) == 0) link.frames.flushed = link.frames.prepared;
}

bool RequestAnsweredSince(const LinkData& link, uint64_t after) {
  const FrameProgress& f = link.frames;
  // With `after` at 10, frame 11 must go out with nothing left unsent (flushed 11) and get a
  // matched reply (answered 11). Frame 10 itself does not count, as it was copied before the
  // caller looked.
  return UnsentCommandCount(link.commands) == 0 && f.flushed > after && f.answered >= f.flushed;
}

void AnnounceNewProgram(LinkData& link) {
  RaiseOrDefer(link.commands, link.request, link.status_cache, req::kCardFlags, req::kFlagNewProgram);
}

ReplyOutcome TakeReply(LinkData& link, const uint8_t* reply, size_t received) {
  ReplyOutcome outcome;
  // The length is tested first, so the CRC is never computed over bytes that did not arrive.
  if (received < kSize || FrameCrc16(reply, kPayload) != GetU16(reply, kCrc)) {
    outcome.status = kLinkCrcMismatch;
    return outcome;
  }
  std::memcpy(link.status_cache, reply, kSize);
  const uint8_t* cached = link.status_cache;
  AcknowledgeBlock(link.stream, cached);

  uint8_t* r = link.request;
  // The reply is already cached here, but the request keeps its sequence number and JudgeExchange
  // counts the exchange as failed.
  if (cached[rep::kSequenceEcho] != r[req::kSequence]) return outcome;
  outcome.sequence_matched = true;
  link.frames.answered = link.frames.prepared;
  // Runs 1, 2, 3, 4, 1; zero is never sent, so a zeroed reply cannot match.
  r[req::kSequence] = static_cast<uint8_t>(r[req::kSequence] >= 4 ? 1 : r[req::kSequence] + 1);

  // The steps from here on edit link.request, which reaches the card with the next PrepareRequest.
  VersionQueryStep(link.version, r, cached);
  UpdateAnalogFilters(link.analog, cached, link.feed_pot_on);
  DecodePositions(link.positions, cached, r, link.steps_per_mm);
  ProcessAcknowledgements(r, cached, link.stream);
  RaiseDeferredCommands(link.commands, r, cached);
  StatusChannelStep(link.status, r, cached);
  SendNextParameter(link.parameters, r, cached);
  return outcome;
}

CycleVerdict JudgeExchange(FailureCounters& c, int status, bool sequence_matched) {
  CycleVerdict v;
  v.status = status;
  switch (status) {
    case kLinkRunning:
      if (sequence_matched) {
        c.failures = 0;
        break;
      }
      [[fallthrough]];
    case kLinkTimeout:
    case kLinkCrcMismatch:
      // Fourteen failures in a row pass their own status on and keep the link running; the
      // fifteenth replaces it with 5.
      if (++c.failures >= kFailuresToEndLink) {
        v.status = kLinkFailed;
        v.keep_running = false;
      }
      break;
    default:
      v.keep_running = false;
      break;
  }
  return v;
}
