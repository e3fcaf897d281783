// One exchange cycle without the socket: everything the link keeps between
// exchanges (request image, StatusCache, streaming, channels, decoders,
// version query) as one plain struct, the connect reset, the preparation of
// the request before a send and the processing of a received reply, and the
// rule that turns a run of failed exchanges into the end of the link.
// Callers hold the library's lock around these; tests call them directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "block_streaming.h"
#include "command_gate.h"
#include "frame_layout.h"
#include "link_channels.h"
#include "status_decoders.h"

// LinkStatus values.
constexpr int kLinkRunning = 0;      // last exchange good
constexpr int kLinkClosed = 4;       // no socket, peer closed, or closed by the caller
constexpr int kLinkFailed = 5;       // send/receive failure, or too many failed exchanges in a row
constexpr int kLinkTimeout = 6;      // no reply within the wait
constexpr int kLinkCrcMismatch = 7;  // reply short or with a wrong CRC

// ConnectResult values.
constexpr int kConnectOk = 0;
constexpr int kConnectNoSocketLibrary = 1;
constexpr int kConnectNoSocket = 2;
constexpr int kConnectFailed = 3;
constexpr int kConnectThreadStillRunning = 4;  // the last connection's exchange thread has not ended

struct VersionQuery {
  uint8_t state = 0;                  // CardVersionState: 0 pending, 1 known, 2 no answer
  uint8_t retries = 0;                // matched replies without the answer
  uint8_t firmware[3] = {0, 0, 0};    // major, minor, patch
  uint8_t boot[3] = {255, 255, 255};  // 255 = unknown
};

// Sends the version query until the card answers with 'V', for at most 20
// matched exchanges.
void VersionQueryStep(VersionQuery& version, uint8_t* request, const uint8_t* reply);

// Frames of one connection, counted so that a close can let the last
// commands go out first.
struct FrameProgress {
  uint64_t prepared = 0;  // frames prepared
  uint64_t flushed = 0;   // the last frame sent with no raised command left out of it
  uint64_t answered = 0;  // the last frame answered by a matched reply
};

struct LinkData {
  uint8_t request[frame::kSize] = {};
  uint8_t status_cache[frame::kSize] = {};
  BlockStream stream;
  BlockSource blocks;
  ParameterChannel parameters = MakeParameterChannel();
  StatusChannel status;
  AnalogDecoder analog;
  DecodedPositions positions;
  VersionQuery version;
  uint16_t steps_per_mm[5] = {320, 320, 320, 320, 320};
  bool feed_pot_on = false;  // feed filter reads the potentiometer, else 1023
  CommandLedger commands;    // one-shot bits not yet sent, and those waiting for a round trip
  FrameProgress frames;
};

// Raises the new-program flag; while the card may not yet have seen it low
// since the last announcement, it waits for that round trip (raised again
// before, the card would see no new edge and keep the old block count).
void AnnounceNewProgram(LinkData& link);

// What every connect resets before its thread starts: a clean request, in
// which only the absolute/relative bit, the homing directions and options,
// the auto-feed, simulation and flash-save flags and the settings and status
// channels' bytes carry over; the channels' positions, the decoders and the
// filters carry over too.
void ResetForConnect(LinkData& link);

// Before a send: offers the next block when streaming and no tool change is
// pending, fills the CRC and copies the request into `out` (110 bytes).
void PrepareRequest(LinkData& link, uint8_t* out);
// After the prepared request went out whole.
void NoteRequestSent(LinkData& link);
// Whether every command raised and every field written before frame
// `after` was prepared has gone out in a frame the card has answered.
bool RequestAnsweredSince(const LinkData& link, uint64_t after);

struct ReplyOutcome {
  int status = kLinkRunning;      // kLinkRunning or kLinkCrcMismatch
  bool sequence_matched = false;  // the reply echoed the request's sequence
};

// Processes `received` bytes of a reply. A short or corrupt reply leaves
// every piece of state as it was; a good one is cached and acknowledges
// blocks, and only a matching sequence echo advances the sequence, the
// version query, the decoders, the command acks and the channels.
ReplyOutcome TakeReply(LinkData& link, const uint8_t* reply, size_t received);

// Counts the failed exchanges in a row that end a link: time-outs, corrupt
// or short replies and wrong sequence echoes alike; only a good reply with
// the right echo resets it.
struct FailureCounters {
  int failures = 0;
};
constexpr int kFailuresToEndLink = 15;

struct CycleVerdict {
  int status = kLinkRunning;  // the value CONNECT_STATUS reports
  bool keep_running = true;
};

// Judges one exchange: a time-out (6), a corrupt or short reply (7) or a
// wrong echo (0) is transient until the fifteenth failure in a row, which
// ends the link with 5; 4 and 5 end it at once.
CycleVerdict JudgeExchange(FailureCounters& counters, int status, bool sequence_matched);
