// Owner of the library's one lock and of the link state it guards (the
// request image, the StatusCache, streaming, channels, decoders, versions,
// stored settings). The exports reach it through link_state.h on the
// caller's thread; the exchange thread through link_exchange.h. Neither ever
// holds the lock across a socket call or a wait.
#include "link_state.h"

#include <cassert>
#include <cstring>
#include <mutex>

#include "card_block_store.h"
#include "exchange_cycle.h"
#include "link_exchange.h"

namespace {

// Each thread counts only its own locks, so a lock held by the other thread does not satisfy the
// assert, and the counter itself needs no guarding.
thread_local int t_lock_depth = 0;  // LinkLocks held by this thread, for the (locked) asserts

LinkData MakeLibraryLinkData() {
  LinkData d;
  d.blocks.count = &CardBlockStoreCount;
  d.blocks.read = &CardBlockStoreRead;
  return d;
}

struct SharedLink {
  std::mutex lock;                       // the library's one lock
  LinkData data = MakeLibraryLinkData();  // everything it guards
};
SharedLink g_shared;
// Refers into g_shared, so it must stay defined after it in this file.
LinkData& g_link = g_shared.data;

// Compiled out under NDEBUG: a release build does not notice a caller that forgot the lock.
inline void AssertLocked() { assert(t_lock_depth > 0 && "link state used without LinkLock"); }

}  // namespace

// The assert comes before the mutex is taken because locking a std::mutex twice on one thread is
// undefined and would typically hang there.
LinkLock::LinkLock() {
  assert(t_lock_depth == 0 && "LinkLock is not recursive");
  g_shared.lock.lock();
  ++t_lock_depth;
}

LinkLock::~LinkLock() {
  --t_lock_depth;
  g_shared.lock.unlock();
}

// The pointer leads to the live image, not a copy, so it may be used only until the caller's
// LinkLock ends.
uint8_t* LinkRequest() {
  AssertLocked();
  return g_link.request;
}

const uint8_t* LinkStatusCache() {
  AssertLocked();
  return g_link.status_cache;
}

// `proposed` is a full edited copy of the request, as LinkIssueCommand builds it; the gate gets it
// beside the live request and the cached reply.
int LinkCommitCommand(const uint8_t* proposed, CommandKind kind) {
  AssertLocked();
  return CommitCommand(g_link.commands, g_link.request, g_link.status_cache, proposed, kind);
}

int LinkUnsentCommands() {
  AssertLocked();
  return UnsentCommandCount(g_link.commands);
}

uint64_t LinkFramesPrepared() {
  AssertLocked();
  return g_link.frames.prepared;
}

bool LinkRequestAnsweredSince(uint64_t after) {
  AssertLocked();
  return RequestAnsweredSince(g_link, after);
}

// Items index the array directly, counting from 1, so element 0 is not reachable from here.
void LinkStoreSetting(int item, uint16_t value) {
  AssertLocked();
  if (item >= 1 && item <= kSettingsItemCount) g_link.parameters.items[item] = value;
}

uint16_t LinkStoredSetting(int item) {
  AssertLocked();
  return (item >= 1 && item <= kSettingsItemCount) ? g_link.parameters.items[item] : 0;
}

// X..Z are mirrored into the settings store, axis 2 into item 10 for example; axes 3 and 4 are
// kept in steps_per_mm alone.
void LinkSetStepsPerMm(int axis, uint16_t steps_per_mm) {
  AssertLocked();
  if (axis < 0 || axis > 4) return;
  g_link.steps_per_mm[axis] = steps_per_mm;
  if (axis <= 2) g_link.parameters.items[8 + axis] = steps_per_mm;
}

// The motion exports refuse a move on an axis whose value is 0.
uint16_t LinkStepsPerMm(int axis) {
  AssertLocked();
  return (axis >= 0 && axis <= 4) ? g_link.steps_per_mm[axis] : 0;
}

void LinkSetFeedPotentiometer(bool on) {
  AssertLocked();
  g_link.feed_pot_on = on;
}

// The size is taken from the member because out_mm is really a pointer, whose sizeof would be that
// of an address.
void LinkDecodedPositions(double out_mm[10]) {
  AssertLocked();
  std::memcpy(out_mm, g_link.positions.mm, sizeof g_link.positions.mm);
}

int32_t LinkExecutedLine() {
  AssertLocked();
  return g_link.positions.executed_line;
}

int32_t LinkCurrentLine() {
  AssertLocked();
  return g_link.positions.current_line;
}

uint16_t LinkFilteredAnalog0() {
  AssertLocked();
  return g_link.analog.filtered_analog0;
}

uint16_t LinkEffectiveOverride() {
  AssertLocked();
  return g_link.analog.effective_override;
}

uint16_t LinkProgramSpindleSpeed() {
  AssertLocked();
  return g_link.status.program_spindle_speed;
}

uint16_t LinkStatusFeedValue() {
  AssertLocked();
  return g_link.status.status_feed_value;
}

bool LinkSpindleRunning() {
  AssertLocked();
  return g_link.status.spindle_running;
}

uint8_t LinkHomedValue() {
  AssertLocked();
  return g_link.status.homed_value;
}

// Versions and state are read under the same lock, so they belong together.
uint8_t LinkCardVersion(uint8_t firmware[3], uint8_t boot[3]) {
  AssertLocked();
  if (firmware) std::memcpy(firmware, g_link.version.firmware, 3);
  if (boot) std::memcpy(boot, g_link.version.boot, 3);
  return g_link.version.state;
}

// Passes a fresh BlockStream instead of g_link.stream, which leaves the running stream's position
// alone.
void LinkWriteBlockZero(uint8_t* request) {
  AssertLocked();
  LoadNextBlock(request, BlockStream{}, g_link.blocks);
}

// Moves only the position; the streaming flag stays as it is.
void LinkRestartStreamFromBlockZero() {
  AssertLocked();
  g_link.stream.next_index = 0;
}

void LinkStopStreaming() {
  AssertLocked();
  g_link.stream.on = false;
}

bool LinkIsStreaming() {
  AssertLocked();
  return g_link.stream.on;
}

// Writes the count straight into the live request, not through the command gate. The caller's lock
// keeps the exchange thread from preparing a frame between the two steps.
void LinkAnnounceProgram(uint32_t card_block_count) {
  AssertLocked();
  frame::PutU32(g_link.request, frame::req::kBlockField, card_block_count);
  AnnounceNewProgram(g_link);
}

bool LinkToolChangeRequestPending() {
  AssertLocked();
  return (g_link.status_cache[frame::rep::kToolBits] & frame::rep::kToolChangeRequest) != 0;
}

// --- exchange thread and connection side ---

void LinkExchangePrepare(uint8_t* out) {
  // The lock ends with this call, so the frame is sent from the caller's own buffer while exports
  // may already change the request.
  LinkLock lock;
  PrepareRequest(g_link, out);
}

// ExchangeFrame calls this only after the whole frame was sent; a failed send is not noted.
void LinkExchangeSent() {
  LinkLock lock;
  NoteRequestSent(g_link);
}

// `received` may be less than a full frame. The outcome is returned by value and stays valid after
// the lock is released.
ReplyOutcome LinkExchangeTakeReply(const uint8_t* reply, size_t received) {
  LinkLock lock;
  return TakeReply(g_link, reply, received);
}

void LinkExchangeResetForConnect() {
  LinkLock lock;
  ResetForConnect(g_link);
}
