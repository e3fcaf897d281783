// The worker threads of RunParallelTasks.
#include "parallel_tasks.h"

#include <algorithm>
#include <atomic>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <condition_variable>
#include <mutex>
#endif

namespace {

// The workers' lock and wake-ups. On Windows the system's slim lock and
// condition variable: under Wine they wait on the kernel directly, where
// the C++ library's (over its threads library's semaphores) go through the
// Wine server, and waking the workers cost a millisecond or two a job.
#ifdef _WIN32
struct TaskLock {
  SRWLOCK lock = SRWLOCK_INIT;
  void Lock() { AcquireSRWLockExclusive(&lock); }
  void Unlock() { ReleaseSRWLockExclusive(&lock); }
};
struct TaskSignal {
  CONDITION_VARIABLE signal = CONDITION_VARIABLE_INIT;
  void Wait(TaskLock& held) { SleepConditionVariableSRW(&signal, &held.lock, INFINITE, 0); }
  void WakeOne() { WakeConditionVariable(&signal); }
  void WakeAll() { WakeAllConditionVariable(&signal); }
};
#else
struct TaskLock {
  std::mutex lock;
  void Lock() { lock.lock(); }
  void Unlock() { lock.unlock(); }
};
struct TaskSignal {
  std::condition_variable signal;
  void Wait(TaskLock& held) {
    std::unique_lock<std::mutex> relock(held.lock, std::adopt_lock);
    signal.wait(relock);
    relock.release();
  }
  void WakeOne() { signal.notify_one(); }
  void WakeAll() { signal.notify_all(); }
};
#endif

// A paint wants a few threads, not the whole machine: the card link and
// the rest of the program keep theirs.
constexpr unsigned kMostWorkers = 7;

struct Pool {
  TaskLock mutex;
  TaskSignal wake;  // a job was opened
  TaskSignal idle;  // the last worker left a job
  // Under the mutex: a worker joins a job only while it is open, and the
  // caller closes it before it waits for the workers inside to leave, so
  // none can come late into the next job's data.
  bool open = false;
  unsigned long long generation = 0;
  int inside = 0;
  // Set before the job opens, read by those inside it.
  int count = 0;
  void (*task)(void*, int, bool) = nullptr;
  void* context = nullptr;
  std::atomic<int> next{0};
  bool started = false;
  int workers = 0;
};

// Never destroyed: the workers may still wait on it while the process ends.
Pool& ThePool() {
  static Pool* pool = new Pool;
  return *pool;
}

void TakeTasks(Pool& p, bool caller) {
  for (int i = p.next.fetch_add(1); i < p.count; i = p.next.fetch_add(1)) p.task(p.context, i, caller);
}

void WorkerLoop(Pool* p) {
  unsigned long long seen = 0;
  p->mutex.Lock();
  for (;;) {
    while (!p->open || p->generation == seen) p->wake.Wait(p->mutex);
    seen = p->generation;
    ++p->inside;
    p->mutex.Unlock();
    TakeTasks(*p, false);
    p->mutex.Lock();
    if (--p->inside == 0) p->idle.WakeOne();
  }
}

void StartWorkers(Pool& p) {
  p.started = true;
  const unsigned cores = std::thread::hardware_concurrency();
  const unsigned wanted = std::min(cores > 1 ? cores - 1 : 0u, kMostWorkers);
  for (unsigned i = 0; i < wanted; ++i) {
    try {
      std::thread(WorkerLoop, &p).detach();
      ++p.workers;
    } catch (...) {
      break;  // fewer workers, the same result
    }
  }
}

}  // namespace

int ParallelTaskThreads() {
  Pool& p = ThePool();
  if (!p.started) StartWorkers(p);
  return p.workers + 1;
}

void RunParallelTasks(int count, void (*task)(void*, int, bool), void* context) {
  if (count <= 0) return;
  Pool& p = ThePool();
  if (!p.started) StartWorkers(p);
  if (count == 1 || p.workers == 0) {
    for (int i = 0; i < count; ++i) task(context, i, true);
    return;
  }
  p.mutex.Lock();
  p.count = count;
  p.task = task;
  p.context = context;
  p.next.store(0);
  p.open = true;
  ++p.generation;
  p.mutex.Unlock();
  p.wake.WakeAll();
  TakeTasks(p, true);
  p.mutex.Lock();
  p.open = false;
  while (p.inside != 0) p.idle.Wait(p.mutex);
  p.mutex.Unlock();
}
