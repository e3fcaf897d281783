// The jog-key ring between the hook thread and the GUI thread.
#include "jog_key_queue.h"

#include <atomic>

#include "keyboard_jog.h"

namespace {

struct JogKeyQueue {
  JogKeyEvent slots[kJogKeyQueueCapacity];
  std::atomic<uint32_t> head{0};  // next slot the GUI thread reads; written by it
  std::atomic<uint32_t> tail{0};  // next slot the hook thread writes; written by it
  std::atomic<bool> lost{false};  // an event did not fit
};

JogKeyQueue& Queue() {
  static JogKeyQueue queue;
  return queue;
}

}  // namespace

bool PushJogKeyEvent(JogKeyEvent event) {
  JogKeyQueue& q = Queue();
  const uint32_t tail = q.tail.load(std::memory_order_relaxed);
  if (tail - q.head.load(std::memory_order_acquire) >= kJogKeyQueueCapacity) {
    q.lost.store(true, std::memory_order_release);
    return false;
  }
  q.slots[tail % kJogKeyQueueCapacity] = event;
  q.tail.store(tail + 1, std::memory_order_release);
  return true;
}

int DrainJogKeyEvents() {
  JogKeyQueue& q = Queue();
  int handled = 0;
  uint32_t head = q.head.load(std::memory_order_relaxed);
  for (;;) {
    if (head == q.tail.load(std::memory_order_acquire)) break;
    const JogKeyEvent e = q.slots[head % kJogKeyQueueCapacity];
    q.head.store(++head, std::memory_order_release);
    if (e.Down) {
      HandleJogKeyDown(e.VirtualKey);
    } else {
      HandleJogKeyUp(e.VirtualKey);
    }
    ++handled;
  }
  // A lost key-up must not leave a jog running: the keyboard says what is down.
  if (q.lost.exchange(false, std::memory_order_acq_rel)) PollJogKeys();
  return handled;
}

void ResetJogKeyQueueForTest() {
  JogKeyQueue& q = Queue();
  q.head.store(0);
  q.tail.store(0);
  q.lost.store(false);
}
