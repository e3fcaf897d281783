// Windows side of the exchange thread: the thread at time-critical
// priority, a manual-reset stop event that wakes its timer wait, and the
// cycle timer with the 1 ms system timer resolution. The running thread
// holds a reference on the module that contains it and drops it only as it
// exits, so the library can never be unloaded under it.
#include "link_thread_platform.h"

#include <windows.h>
#include <mmsystem.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

struct ThreadSlot {
  HANDLE thread = nullptr;   // caller's thread only; kept until the thread has ended
  HANDLE stop = nullptr;     // manual-reset stop event, lives as long as the library
  HMODULE module = nullptr;  // reference the thread drops on exit
  void (*body)() = nullptr;  // written before the start
};
ThreadSlot g_slot;

struct CycleClock {
  HANDLE timer = nullptr;   // exchange thread only
  bool resolution = false;  // timeBeginPeriod(1) is in force
  LONGLONG due = 0;         // start of the armed cycle, performance-counter ticks
  LONGLONG frequency = 0;   // performance-counter ticks per second
  bool started = false;     // due holds the previous cycle start
};
CycleClock g_clock;

DWORD WINAPI Entry(LPVOID) {
  HMODULE module = g_slot.module;
  g_slot.body();
  if (module) FreeLibraryAndExitThread(module, 0);
  return 0;
}

}  // namespace

bool LinkThreadStart(void (*body)()) {
  if (g_slot.thread) return false;
  if (!g_slot.stop) g_slot.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!g_slot.stop) return false;
  ResetEvent(g_slot.stop);
  g_slot.body = body;
  g_slot.module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&Entry), &g_slot.module);
  HANDLE thread = CreateThread(nullptr, 0, &Entry, nullptr, CREATE_SUSPENDED, nullptr);
  if (!thread) {
    if (g_slot.module) FreeLibrary(g_slot.module);
    g_slot.module = nullptr;
    return false;
  }
  SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
  g_slot.thread = thread;
  ResumeThread(thread);
  return true;
}

void LinkThreadRequestStop() {
  if (g_slot.stop) SetEvent(g_slot.stop);
}

bool LinkThreadWaitEnd(int timeout_ms) {
  if (!g_slot.thread) return true;
  if (WaitForSingleObject(g_slot.thread, static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0) return false;
  CloseHandle(g_slot.thread);
  g_slot.thread = nullptr;
  return true;
}

bool LinkThreadExists() { return g_slot.thread != nullptr; }

bool CycleTimerOpen() {
  g_clock.started = false;
  g_clock.resolution = timeBeginPeriod(1) == TIMERR_NOERROR;
  g_clock.timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  if (!g_clock.timer) g_clock.timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
  if (g_clock.timer) return true;
  if (g_clock.resolution) timeEndPeriod(1);
  g_clock.resolution = false;
  return false;
}

bool CycleTimerArm(int period_us) {
  // The schedule runs on the performance counter, which never jumps; the
  // timer itself is armed relative, for what is left to the next start.
  LARGE_INTEGER now;
  if (!g_clock.frequency) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    g_clock.frequency = frequency.QuadPart;
  }
  QueryPerformanceCounter(&now);
  if (!g_clock.started) {
    g_clock.due = now.QuadPart;
    g_clock.started = true;
  }
  const LONGLONG period = g_clock.frequency * period_us / 1000000;
  g_clock.due += period;
  if (now.QuadPart - g_clock.due > kCycleCatchUpPeriods * period) g_clock.due = now.QuadPart;
  const LONGLONG left_100ns = (g_clock.due - now.QuadPart) * 10000000 / g_clock.frequency;
  LARGE_INTEGER relative;
  relative.QuadPart = -(left_100ns > 0 ? left_100ns : 1);
  return SetWaitableTimer(g_clock.timer, &relative, 0, nullptr, nullptr, FALSE) != 0;
}

bool CycleTimerRearm(int period_us) {
  g_clock.started = false;
  return CycleTimerArm(period_us);
}

CycleWait CycleTimerWait(int max_ms) {
  HANDLE handles[2] = {g_clock.timer, g_slot.stop};
  const DWORD r = WaitForMultipleObjects(2, handles, FALSE, static_cast<DWORD>(max_ms));
  if (r == WAIT_OBJECT_0 || r == WAIT_TIMEOUT) return CycleWait::Due;
  if (r == WAIT_OBJECT_0 + 1) return CycleWait::Stopped;
  return CycleWait::Failed;
}

void CycleTimerClose() {
  if (g_clock.timer) CloseHandle(g_clock.timer);
  g_clock.timer = nullptr;
  if (g_clock.resolution) timeEndPeriod(1);
  g_clock.resolution = false;
}
