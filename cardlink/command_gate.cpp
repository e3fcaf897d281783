// The command gate and the ledger of unsent one-shot bits. What a pending
// command goes out with is written beside the bit that carries it (its
// footprint): the slot of a move or a position set, the homing levels of a
// homing, the block fields of a start, a program announcement or a tool
// change answer. Callers hold the library's lock.
#include "command_gate.h"

#include <bit>
#include <cstring>

using namespace frame;

namespace {

using ByteMask = uint8_t[kSize];

void Mark(ByteMask footprint, size_t from, size_t count, uint8_t mask = 0xFF) {
  for (size_t i = from; i < from + count; ++i) footprint[i] |= mask;
}

// The streamed block's bytes: what a start, an announcement's block count
// and a tool change answer go out with.
void MarkBlockFields(ByteMask footprint) {
  Mark(footprint, 1, 44);
  Mark(footprint, req::kStreamFeedBytes, 4);
  Mark(footprint, req::kStreamDirections, 5);
}

// What the pending command on bit `bit` of one-shot byte `at` relies on.
void MarkFootprint(ByteMask footprint, size_t at, int bit) {
  const uint8_t axis_bit = static_cast<uint8_t>(1u << bit);
  switch (at) {
    case req::kRunBits:
      if (axis_bit == req::kRunStart) MarkBlockFields(footprint);
      break;
    case req::kSetPosBits:
    case req::kSetMachPosBits:
      if (bit <= 4) Mark(footprint, req::SlotOffset(bit) + req::kSlotTarget, 4);
      break;
    case req::kMoveBits:
      if (bit <= 4) {
        Mark(footprint, req::SlotOffset(bit), req::kAxisSlotSize);
        Mark(footprint, req::kMachineTargetBits, 1, axis_bit);
      } else {
        // Interpolated: X's whole slot, the targets of Y (and Z).
        Mark(footprint, req::SlotOffset(0), req::kAxisSlotSize);
        Mark(footprint, req::SlotOffset(1) + req::kSlotTarget, 4);
        if (bit == 6) Mark(footprint, req::SlotOffset(2) + req::kSlotTarget, 4);
      }
      break;
    case req::kHomeBits:
      Mark(footprint, req::kHomeDirBits, 1, axis_bit);
      Mark(footprint, req::kHomeOptionBits, 1, axis_bit);
      break;
    case req::kCardFlags:
      if (axis_bit == req::kFlagNewProgram) Mark(footprint, req::kBlockField, 4);
      if (axis_bit == req::kFlagToolDone || axis_bit == req::kFlagToolCancelled) MarkBlockFields(footprint);
      break;
    default:
      break;
  }
}

// Bits of one-shot byte k that are on their way: raised in the request, or
// deferred.
uint8_t PendingBits(const CommandLedger& ledger, const uint8_t* request, int k) {
  return static_cast<uint8_t>((request[kOneShotBytes[k].at] & kOneShotBytes[k].mask) | ledger.deferred[k]);
}

// Whether `proposed` changes a byte that a pending command relies on.
bool TouchesPendingCommand(const CommandLedger& ledger, const uint8_t* request, const uint8_t* proposed) {
  ByteMask footprint = {};
  bool any = false;
  for (int k = 0; k < kOneShotByteCount; ++k) {
    const uint8_t pending = PendingBits(ledger, request, k);
    for (int bit = 0; bit < 8; ++bit) {
      if (!(pending & (1u << bit))) continue;
      MarkFootprint(footprint, kOneShotBytes[k].at, bit);
      any = true;
    }
  }
  if (!any) return false;
  for (size_t i = 1; i < kPayload; ++i)
    if ((request[i] ^ proposed[i]) & footprint[i]) return true;
  return false;
}

// The card still acknowledges (or has not yet been sent low) these bits of
// one-shot byte k from their previous raise: raised again now, the card
// would see no new command.
uint8_t RoundTripOpen(const CommandLedger& ledger, const uint8_t* request, const uint8_t* cache, int k) {
  const OneShotByte& b = kOneShotBytes[k];
  return static_cast<uint8_t>(((request[b.at] | cache[b.at]) & b.mask) | ledger.deferred[k]);
}

}  // namespace

int CommitCommand(CommandLedger& ledger, uint8_t* request, const uint8_t* cache, const uint8_t* proposed,
                  CommandKind kind) {
  if (std::memcmp(request + 1, proposed + 1, kPayload - 1) == 0) return kCommandTaken;
  if (kind == CommandKind::kOrdinary && TouchesPendingCommand(ledger, request, proposed)) return kCommandBusy;

  uint8_t raised[kOneShotByteCount];
  uint8_t defer[kOneShotByteCount];
  for (int k = 0; k < kOneShotByteCount; ++k) {
    const OneShotByte& b = kOneShotBytes[k];
    raised[k] = static_cast<uint8_t>(proposed[b.at] & ~request[b.at] & b.mask);
    // A bit that is only deferred is not raised in the request either, so
    // it shows here as raised again: the same deferral holds it.
    defer[k] = static_cast<uint8_t>(raised[k] & RoundTripOpen(ledger, request, cache, k));
  }
  std::memcpy(request + 1, proposed + 1, kPayload - 1);
  for (int k = 0; k < kOneShotByteCount; ++k) {
    request[kOneShotBytes[k].at] &= static_cast<uint8_t>(~defer[k]);
    ledger.deferred[k] |= defer[k];
    ledger.unsent[k] |= raised[k];
  }
  return kCommandTaken;
}

void RaiseOrDefer(CommandLedger& ledger, uint8_t* request, const uint8_t* cache, size_t at, uint8_t bit) {
  for (int k = 0; k < kOneShotByteCount; ++k) {
    if (kOneShotBytes[k].at != at) continue;
    ledger.unsent[k] |= bit;
    if (RoundTripOpen(ledger, request, cache, k) & bit) {
      ledger.deferred[k] |= bit;
    } else {
      request[at] |= bit;
    }
  }
}

void RaiseDeferredCommands(CommandLedger& ledger, uint8_t* request, const uint8_t* cache) {
  for (int k = 0; k < kOneShotByteCount; ++k) {
    const OneShotByte& b = kOneShotBytes[k];
    const uint8_t ready = static_cast<uint8_t>(ledger.deferred[k] & ~((request[b.at] | cache[b.at]) & b.mask));
    request[b.at] |= ready;
    ledger.deferred[k] &= static_cast<uint8_t>(~ready);
    // An acknowledgement of a bit before it went out (a card answering a
    // command it never got) leaves nothing to send.
    ledger.unsent[k] &= static_cast<uint8_t>(request[b.at] | ledger.deferred[k]);
  }
}

void NoteFramePrepared(CommandLedger& ledger, const uint8_t* request) {
  for (int k = 0; k < kOneShotByteCount; ++k)
    ledger.in_frame[k] = static_cast<uint8_t>(ledger.unsent[k] & request[kOneShotBytes[k].at]);
}

void NoteFrameSent(CommandLedger& ledger) {
  for (int k = 0; k < kOneShotByteCount; ++k) {
    ledger.unsent[k] &= static_cast<uint8_t>(~ledger.in_frame[k]);
    ledger.in_frame[k] = 0;
  }
}

int UnsentCommandCount(const CommandLedger& ledger) {
  int n = 0;
  for (int k = 0; k < kOneShotByteCount; ++k) n += std::popcount(ledger.unsent[k]);
  return n;
}
