// Body of the exchange thread and its one cycle, ExchangeFrame: prepare the
// request under the lock, drop stale bytes, send, wait a bounded time for
// the reply, process it under the lock. The lock is never held across a
// socket call or the timer wait. Run flag and status share one atomic word
// so that a close can never be overwritten by a late exchange.
#include "link_thread.h"

#include <atomic>
#include <cstring>

#include "exchange_cycle.h"
#include "link_exchange.h"
#include "link_thread_platform.h"

namespace {

constexpr int kCyclePeriodUs = 2000;   // one exchange every 2 ms
constexpr int kReplyWaitMs = 100;      // longest wait for a reply
constexpr int kTimerWaitBoundMs = 100; // a timer that never fires cannot hold the thread
constexpr uint32_t kRunBit = 0x100;    // in LinkWord: the thread shall keep running

struct ExchangeThreadState {
  std::atomic<uint32_t> word{kLinkClosed};  // kRunBit | LinkStatus
  LinkSocket socket = kNoSocket;            // written before the start; the thread's from then on
  uint8_t send[frame::kSize] = {};          // exchange thread only
  uint8_t receive[frame::kSize] = {};       // exchange thread only
  std::atomic<void (*)()> cycle_observer{nullptr};  // benchmark hook, see link_thread.h
};
ExchangeThreadState g_thread;

bool Running() { return (g_thread.word.load() & kRunBit) != 0; }

// Stores the exchange's status unless the caller has stopped the link in
// the meantime; false when it has.
bool StoreStatus(int status, bool keep_running) {
  uint32_t seen = g_thread.word.load();
  const uint32_t next = static_cast<uint32_t>(status) | (keep_running ? kRunBit : 0);
  while (seen & kRunBit)
    if (g_thread.word.compare_exchange_weak(seen, next)) return true;
  return false;
}

struct ExchangeOutcome {
  int status;
  bool sequence_matched;
};

ExchangeOutcome ExchangeFrame(LinkSocket s) {
  if (s == kNoSocket) return {kLinkClosed, false};
  LinkExchangePrepare(g_thread.send);

  // A late or partial reply of an earlier cycle must not be read as the
  // answer to this request.
  switch (SocketDiscardPending(s)) {
    case SocketIo::Closed: return {kLinkClosed, false};
    case SocketIo::Failed: return {kLinkFailed, false};
    default: break;
  }
  if (SocketSendAll(s, g_thread.send, frame::kSize) != SocketIo::Ok) return {kLinkFailed, false};
  LinkExchangeSent();

  std::memset(g_thread.receive, 0, sizeof g_thread.receive);
  size_t received = 0;
  const SocketIo io = SocketReceive(s, g_thread.receive, frame::kSize, kReplyWaitMs, &received);
  if (received == 0) {
    if (io == SocketIo::Closed) return {kLinkClosed, false};
    if (io == SocketIo::TimedOut) return {kLinkTimeout, false};
    return {kLinkFailed, false};
  }
  const ReplyOutcome reply = LinkExchangeTakeReply(g_thread.receive, received);
  return {reply.status, reply.sequence_matched};
}

void LinkThreadProc() {
  const LinkSocket s = g_thread.socket;
  if (!CycleTimerOpen()) {
    StoreStatus(kLinkFailed, false);
  } else {
    FailureCounters counters;
    while (Running()) {
      if (!CycleTimerArm(kCyclePeriodUs)) {
        StoreStatus(kLinkFailed, false);
        break;
      }
      if (void (*observe)() = g_thread.cycle_observer.load(std::memory_order_relaxed)) observe();
      const ExchangeOutcome outcome = ExchangeFrame(s);
      const CycleVerdict verdict = JudgeExchange(counters, outcome.status, outcome.sequence_matched);
      if (!StoreStatus(verdict.status, verdict.keep_running) || !verdict.keep_running) break;
      // After a reply that did not answer this request (a wrong echo, a
      // short or corrupt one) the next request waits a whole period, not a
      // catch-up: what the card still sends meanwhile (the real answer, the
      // rest of a short one) is drained, instead of keeping the link one
      // frame behind a card that is slow to answer. A time-out is followed
      // at once, so the card is not left silent longer than the wait.
      const bool stray_reply = outcome.status == kLinkCrcMismatch ||
                               (outcome.status == kLinkRunning && !outcome.sequence_matched);
      if (stray_reply && !CycleTimerRearm(kCyclePeriodUs)) {
        StoreStatus(kLinkFailed, false);
        break;
      }
      const CycleWait wait = CycleTimerWait(kTimerWaitBoundMs);
      if (wait == CycleWait::Stopped) break;
      if (wait == CycleWait::Failed) {
        StoreStatus(kLinkFailed, false);
        break;
      }
    }
    CycleTimerClose();
  }
  SocketClose(s);
}

}  // namespace

bool ExchangeThreadStart(LinkSocket s) {
  if (LinkThreadExists()) return false;
  g_thread.socket = s;
  g_thread.word.store(kRunBit | kLinkRunning);
  if (LinkThreadStart(&LinkThreadProc)) return true;
  g_thread.word.store(kLinkClosed);
  g_thread.socket = kNoSocket;
  return false;
}

bool ExchangeThreadStop(int timeout_ms) {
  g_thread.word.store(kLinkClosed);
  LinkThreadRequestStop();
  return LinkThreadWaitEnd(timeout_ms);
}

bool ExchangeThreadExists() { return LinkThreadExists(); }

bool ExchangeThreadRunning() { return Running(); }

int ExchangeLinkStatus() { return static_cast<int>(g_thread.word.load() & 0xFF); }

void SetExchangeCycleObserver(void (*observer)()) { g_thread.cycle_observer.store(observer); }
