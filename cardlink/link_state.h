// The library's shared link state as the exports see it: the one lock, the
// request image, the StatusCache, the stored settings of the settings
// channel, what the decoders and the status channel keep, the card's
// versions and the block-streaming controls. The exchange thread works on
// the same state under the same lock.
// Every function below marked (locked) must be called while a LinkLock is
// held on the calling thread; the others take the lock themselves.
#pragma once

#include <cstdint>
#include <cstring>

#include "command_gate.h"
#include "frame_layout.h"  // frame offsets and the PutU16/GetI32/... helpers

// RAII guard of the library's one lock. Never hold it across a wait or a
// socket call; it is not recursive.
class LinkLock {
 public:
  LinkLock();
  ~LinkLock();
  LinkLock(const LinkLock&) = delete;
  LinkLock& operator=(const LinkLock&) = delete;
};

// (locked) The 110-byte request image; bytes 108..109 are filled per send.
uint8_t* LinkRequest();
// (locked) The 110-byte copy of the last reply that passed its CRC check.
const uint8_t* LinkStatusCache();

// (locked) The one way a command export changes the request: `write` fills
// a copy of the request and returns its own result (0, or a refusal of its
// own that leaves the request as it was); the command gate then takes the
// command (0) or refuses it as busy (1) while it would change what a
// pending command goes out with (command_gate.h).
int LinkCommitCommand(const uint8_t* proposed, CommandKind kind);
template <typename Write>
int LinkIssueCommand(CommandKind kind, Write&& write) {
  uint8_t proposed[frame::kSize];
  std::memcpy(proposed, LinkRequest(), frame::kSize);
  const int result = write(proposed);
  return result != 0 ? result : LinkCommitCommand(proposed, kind);
}
// (locked) One-shot bits raised by commands that have not gone out in a
// frame yet.
int LinkUnsentCommands();
// (locked) Frames prepared on this connection so far.
uint64_t LinkFramesPrepared();
// (locked) Whether every command and field written before frame `after`
// was prepared has gone out in a frame that the card has answered.
bool LinkRequestAnsweredSince(uint64_t after);

// Settings channel store: the 31 stored values that the channel rotates.
constexpr int kSettingsItemCount = 31;
// (locked) Stores the value of item 1..31; other item numbers are ignored.
void LinkStoreSetting(int item, uint16_t value);
// (locked) The stored value of item 1..31, 0 for any other number.
uint16_t LinkStoredSetting(int item);

// (locked) Steps per mm of axis 0..4 (320 at load); also stores items 8..10 for X..Z.
void LinkSetStepsPerMm(int axis, uint16_t steps_per_mm);
// (locked) Steps per mm of axis 0..4, 0 for another axis.
uint16_t LinkStepsPerMm(int axis);
// (locked) Whether the feed filter reads the potentiometer (else full scale 1023).
void LinkSetFeedPotentiometer(bool on);

// (locked) Work X..B then machine X..B in mm, as the last matched reply gave them.
void LinkDecodedPositions(double out_mm[10]);
// (locked) The card's executed-line counter and current-line register.
int32_t LinkExecutedLine();
int32_t LinkCurrentLine();
// (locked) Smoothed analog input 0 (10 at load).
uint16_t LinkFilteredAnalog0();
// (locked) Feed override on the potentiometer's 0..1023 scale (10 at load).
uint16_t LinkEffectiveOverride();
// (locked) Status channel items 1..4: programmed spindle speed, feed in steps/s of X,
// spindle running, homed byte.
uint16_t LinkProgramSpindleSpeed();
uint16_t LinkStatusFeedValue();
bool LinkSpindleRunning();
uint8_t LinkHomedValue();

// CardVersionState values.
constexpr uint8_t kVersionPending = 0, kVersionKnown = 1, kVersionNoAnswer = 2;
// (locked) Copies firmware and boot bytes (major, minor, patch) into the non-null
// buffers and returns the CardVersionState.
uint8_t LinkCardVersion(uint8_t firmware[3], uint8_t boot[3]);

// (locked) Writes card block 0, as the stream offers it, into `request`
// (nothing when there is no block 0).
void LinkWriteBlockZero(uint8_t* request);
// (locked) The stream offers block 0 next; streaming itself starts on the start ack.
void LinkRestartStreamFromBlockZero();
// (locked) Ends block streaming.
void LinkStopStreaming();
// (locked) Whether blocks stream (start acknowledged, not yet finished or halted).
bool LinkIsStreaming();

// Announces a new program: the block count goes into the request at once,
// the new-program flag as soon as the card can see it as a new edge.
void LinkAnnounceProgram(uint32_t card_block_count);
// (locked) Whether the cached reply shows the card's tool-change request.
bool LinkToolChangeRequestPending();
