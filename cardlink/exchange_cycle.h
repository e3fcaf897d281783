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
#include "frame_layout.h"
#include "link_channels.h"
#include "status_decoders.h"

// LinkStatus values.
constexpr int kLinkRunning = 0;      // last exchange good
constexpr int kLinkClosed = 4;       // no socket, peer closed, or closed by the caller
constexpr int kLinkFailed = 5;       // send/receive failure, or too many failures in a row
constexpr int kLinkTimeout = 6;      // no reply within the wait
constexpr int kLinkCrcMismatch = 7;  // reply short or with a wrong CRC

// ConnectResult values.
constexpr int kConnectOk = 0;
constexpr int kConnectNoSocketLibrary = 1;
constexpr int kConnectNoSocket = 2;
constexpr int kConnectFailed = 3;

struct VersionQuery {
  uint8_t state = 0;                  // CardVersionState: 0 pending, 1 known, 2 no answer
  uint8_t retries = 0;                // matched replies without the answer
  uint8_t firmware[3] = {0, 0, 0};    // major, minor, patch
  uint8_t boot[3] = {255, 255, 255};  // 255 = unknown
};

// Sends the version query until the card answers with 'V', for at most 20
// matched exchanges.
void VersionQueryStep(VersionQuery& version, uint8_t* request, const uint8_t* reply);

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
  // A new-program announcement waiting until the card has seen the flag low
  // since the last one: raised again before that, the card would see no new
  // edge and keep the old block count.
  bool announce_pending = false;
};

// Raises the new-program flag, or leaves it to RaisePendingAnnouncement
// while the card may not yet have seen it low since the last announcement.
void AnnounceNewProgram(LinkData& link);

// After the acknowledgements of a reply: raises a waiting announcement once
// the request carries the flag low and the card's acknowledgement is low.
void RaisePendingAnnouncement(LinkData& link);

// What every connect resets before its thread starts; outputs go off, the
// one-shot bits and the pause/handwheel/spindle levels clear, while the
// absolute/relative bit, the auto-feed, simulation and flash-save flags,
// the channels, the decoders and the filters carry over.
void ResetForConnect(LinkData& link);

// Before a send: offers the next block when streaming and no tool change is
// pending, fills the CRC and copies the request into `out` (110 bytes).
void PrepareRequest(LinkData& link, uint8_t* out);

struct ReplyOutcome {
  int status = kLinkRunning;      // kLinkRunning or kLinkCrcMismatch
  bool sequence_matched = false;  // the reply echoed the request's sequence
};

// Processes `received` bytes of a reply. A short or corrupt reply leaves
// every piece of state as it was; a good one is cached and acknowledges
// blocks, and only a matching sequence echo advances the sequence, the
// version query, the decoders, the command acks and the channels.
ReplyOutcome TakeReply(LinkData& link, const uint8_t* reply, size_t received);

// Counts the failures in a row that end a link.
struct FailureCounters {
  int timeouts = 0;    // time-outs in a row (a good or corrupt reply resets it)
  int mismatches = 0;  // good replies in a row with a wrong sequence echo
};
constexpr int kFailuresToEndLink = 15;

struct CycleVerdict {
  int status = kLinkRunning;  // the value CONNECT_STATUS reports
  bool keep_running = true;
};

// Judges one exchange: a time-out or a wrong echo is transient until the
// fifteenth in a row, which ends the link with 5; 4 and 5 end it at once.
CycleVerdict JudgeExchange(FailureCounters& counters, int status, bool sequence_matched);
