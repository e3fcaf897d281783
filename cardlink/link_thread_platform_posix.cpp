// Native build of the exchange thread's platform side (tests and the
// benchmark): a pthread, a bounded join, and an absolute-deadline sleep as
// the cycle timer. The thread runs at normal priority here; the shipped
// Windows library raises it to time-critical.
#include "link_thread_platform.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <pthread.h>

namespace {

struct ThreadSlot {
  pthread_t thread{};
  bool exists = false;        // caller's thread only
  void (*body)() = nullptr;   // written before the start
};
ThreadSlot g_slot;

struct CycleClock {
  timespec due{};        // absolute CLOCK_MONOTONIC start of the armed cycle
  bool started = false;  // due holds the previous cycle start
};
CycleClock g_clock;  // exchange thread only

void* Entry(void*) {
  g_slot.body();
  return nullptr;
}

}  // namespace

bool LinkThreadStart(void (*body)()) {
  if (g_slot.exists) return false;
  g_slot.body = body;
  if (pthread_create(&g_slot.thread, nullptr, &Entry, nullptr) != 0) return false;
  g_slot.exists = true;
  return true;
}

void LinkThreadRequestStop() {}  // the thread sleeps at most one cycle

bool LinkThreadWaitEnd(int timeout_ms) {
  if (!g_slot.exists) return true;
  timespec until{};
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += timeout_ms / 1000;
  until.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  if (pthread_timedjoin_np(g_slot.thread, nullptr, &until) != 0) return false;
  g_slot.exists = false;
  return true;
}

bool LinkThreadExists() { return g_slot.exists; }

bool CycleTimerOpen() {
  g_clock.started = false;
  return true;
}

bool CycleTimerArm(int period_us) {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return false;
  if (!g_clock.started) {
    g_clock.due = now;
    g_clock.started = true;
  }
  g_clock.due.tv_nsec += static_cast<long>(period_us) * 1000L;
  while (g_clock.due.tv_nsec >= 1000000000L) {
    g_clock.due.tv_sec += 1;
    g_clock.due.tv_nsec -= 1000000000L;
  }
  const int64_t late_ns = (static_cast<int64_t>(now.tv_sec) - g_clock.due.tv_sec) * 1000000000LL +
                          (now.tv_nsec - g_clock.due.tv_nsec);
  if (late_ns > kCycleCatchUpPeriods * period_us * 1000LL) g_clock.due = now;
  return true;
}

bool CycleTimerRearm(int period_us) {
  g_clock.started = false;
  return CycleTimerArm(period_us);
}

CycleWait CycleTimerWait(int /*max_ms*/) {
  // The deadline is at most one period away, so the sleep is bounded.
  int r;
  do {
    r = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &g_clock.due, nullptr);
  } while (r == EINTR);
  return r == 0 ? CycleWait::Due : CycleWait::Failed;
}

void CycleTimerClose() {}
