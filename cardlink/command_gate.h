// The one guard of every command export: whether a command may be taken
// while earlier one-shot commands are still on their way, and the ledger of
// raised bits that have not yet gone out to the card. A command is written
// into a copy of the request first; the gate compares that copy with the
// request and decides. Plain functions over the request and the cached
// reply; callers hold the library's lock (exports on the caller's thread,
// the exchange thread between its socket calls).
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame_layout.h"

// The request bytes that carry one-shot bits, in ledger order, with the
// bits of each that are commands. The reply acknowledges each in the byte
// of the same number.
struct OneShotByte {
  size_t at;
  uint8_t mask;
};
constexpr int kOneShotByteCount = 10;
constexpr OneShotByte kOneShotBytes[kOneShotByteCount] = {
    {66, 0x07}, {67, 0x7F}, {68, 0x7F}, {69, 0x7F}, {70, 0x7F},
    {71, 0x7F}, {72, 0x7F}, {73, 0x7F}, {75, 0x7F}, {78, 0xE2},
};

struct CommandLedger {
  // Bits per one-shot byte, in the order of kOneShotBytes.
  uint8_t unsent[kOneShotByteCount] = {};    // raised, and in no frame that went out yet
  uint8_t deferred[kOneShotByteCount] = {};  // taken while the card still acknowledged the bit's
                                             // previous raise; raised once that ack has dropped
  uint8_t in_frame[kOneShotByteCount] = {};  // unsent bits in the frame being sent
};

// Results of CommitCommand.
constexpr int kCommandTaken = 0;
constexpr int kCommandBusy = 1;

enum class CommandKind {
  kOrdinary,  // refused while it would change what a pending command goes out with
  kStop,      // a stop is never refused: it goes out whatever else is pending
};

// Decides on a command that would turn `request` into `proposed` (both 110
// bytes). Taken (0): `proposed` becomes the request, except that a bit the
// card still acknowledges from its previous raise waits in the ledger until
// the card has seen it low (so the card sees a new command, not the old one
// held). A command that changes nothing (an identical repeat of a pending
// command) is taken as it stands. Busy (1), request unchanged: an ordinary
// command that would change a field a pending command goes out with (its
// axis slot, its homing direction, the block field), which is how a second
// different command on the same bit or slot is told apart from a repeat.
int CommitCommand(CommandLedger& ledger, uint8_t* request, const uint8_t* cache, const uint8_t* proposed,
                  CommandKind kind);

// Raises a bit into the request at once, or, while the card still
// acknowledges its previous raise or the bit is still up, defers it to the
// round trip; the caller has written the command's fields itself. Used where
// a newer command supersedes the pending one (a new program's block count).
void RaiseOrDefer(CommandLedger& ledger, uint8_t* request, const uint8_t* cache, size_t at, uint8_t bit);

// After the acknowledgements of a matched reply: raises every deferred bit
// whose previous raise is over (request bit low, ack low), and forgets
// unsent bits that are no longer raised.
void RaiseDeferredCommands(CommandLedger& ledger, uint8_t* request, const uint8_t* cache);

// Before a send: notes which unsent bits the frame carries. After the send
// went out: those bits have been sent.
void NoteFramePrepared(CommandLedger& ledger, const uint8_t* request);
void NoteFrameSent(CommandLedger& ledger);

// Raised one-shot bits that have not gone out in a frame yet (deferred ones
// included).
int UnsentCommandCount(const CommandLedger& ledger);
