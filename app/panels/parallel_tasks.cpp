// The worker threads of RunParallelTasks.
#include "parallel_tasks.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A paint wants a few threads, not the whole machine: the card link and
// the rest of the program keep theirs.
constexpr unsigned kMostWorkers = 7;

struct Pool {
  std::mutex mutex;
  std::condition_variable wake;  // a job was opened
  std::condition_variable idle;  // the last worker left a job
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
  std::unique_lock<std::mutex> lock(p->mutex);
  for (;;) {
    p->wake.wait(lock, [&] { return p->open && p->generation != seen; });
    seen = p->generation;
    ++p->inside;
    lock.unlock();
    TakeTasks(*p, false);
    lock.lock();
    if (--p->inside == 0) p->idle.notify_one();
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
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    p.count = count;
    p.task = task;
    p.context = context;
    p.next.store(0);
    p.open = true;
    ++p.generation;
  }
  p.wake.notify_all();
  TakeTasks(p, true);
  std::unique_lock<std::mutex> lock(p.mutex);
  p.open = false;
  p.idle.wait(lock, [&] { return p.inside == 0; });
}
