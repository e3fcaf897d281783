// Benchmark of the card link against the card simulator in this process:
//   1. the period of a bare cycle-timer loop (the exchange thread's own
//      thread, priority and timer, with no exchange in it), then the
//      exchange period (mean, p50, p99, maximum, cycles later than 3 ms)
//      and whether the exchange thread allocated memory, and the two side
//      by side;
//   2. block streaming throughput against a card that always takes;
//   3. the cost of one getter (GET_POS) and one setter (SET_FEEDRATE) call
//      while the exchange runs.
// Built natively and for Windows (run under Wine there). Options:
// --seconds N (each period run, 10), --stream-seconds N (10, 0 skips),
// --calls N (per export, 20000). Prints figures; never part of the tests.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "card_simulator.h"
#include "link_thread.h"
#include "link_thread_platform.h"
#include "plenar_q7.h"

namespace {

using Clock = std::chrono::steady_clock;

struct CycleRecord {
  std::atomic<bool> armed{false};                 // record cycle starts
  std::atomic<std::thread::id> exchange_thread{}; // learnt on the first observed cycle
  std::atomic<uint64_t> cycles{0};                // observed cycle starts
  std::atomic<uint64_t> allocations{0};           // operator new calls on the exchange thread
  std::vector<Clock::time_point> starts;          // preallocated; filled by the observer
};
CycleRecord g_record;

void OnCycle() {
  if (g_record.exchange_thread.load(std::memory_order_relaxed) == std::thread::id{})
    g_record.exchange_thread.store(std::this_thread::get_id());
  const uint64_t n = g_record.cycles.fetch_add(1, std::memory_order_relaxed);
  if (g_record.armed.load(std::memory_order_acquire) && n < g_record.starts.size()) g_record.starts[n] = Clock::now();
}

void CountAllocation() {
  const std::thread::id exchange = g_record.exchange_thread.load(std::memory_order_relaxed);
  if (exchange != std::thread::id{} && exchange == std::this_thread::get_id())
    g_record.allocations.fetch_add(1, std::memory_order_relaxed);
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t at = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[at];
}

int Option(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
  return fallback;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

struct PeriodFigures {
  size_t cycles = 0;
  double mean = 0, p50 = 0, p99 = 0, max = 0;  // ms
  int late = 0;                                // periods above 3 ms
};

// Periods between consecutive recorded cycle starts (unset entries skipped).
PeriodFigures Summarise(const std::vector<Clock::time_point>& starts, size_t first, size_t last) {
  std::vector<double> periods_ms;
  for (size_t i = first + 1; i < last; ++i) {
    if (starts[i - 1] == Clock::time_point{} || starts[i] == Clock::time_point{}) continue;
    periods_ms.push_back(std::chrono::duration<double, std::milli>(starts[i] - starts[i - 1]).count());
  }
  PeriodFigures f;
  f.cycles = periods_ms.size();
  if (periods_ms.empty()) return f;
  double sum = 0;
  for (double p : periods_ms) {
    sum += p;
    if (p > 3.0) ++f.late;
  }
  f.mean = sum / static_cast<double>(periods_ms.size());
  f.p50 = Percentile(periods_ms, 0.50);
  f.p99 = Percentile(periods_ms, 0.99);
  f.max = *std::max_element(periods_ms.begin(), periods_ms.end());
  return f;
}

void PrintPeriod(const char* what, int seconds, const PeriodFigures& f) {
  std::printf("%s over %d s: %zu cycles\n", what, seconds, f.cycles);
  std::printf("  mean %.3f ms  p50 %.3f ms  p99 %.3f ms  max %.3f ms\n", f.mean, f.p50, f.p99, f.max);
  std::printf("  cycles later than 3 ms: %d\n", f.late);
}

// The bare loop: the exchange thread's platform side (thread, priority,
// cycle timer) running its 2 ms schedule with nothing in the cycle.
struct BareLoop {
  std::atomic<bool> run{false};
  std::vector<Clock::time_point> starts;  // preallocated
  size_t cycles = 0;                       // written by the loop thread, read after its end
};
BareLoop g_bare;

void BareLoopBody() {
  if (!CycleTimerOpen()) return;
  while (g_bare.run.load() && g_bare.cycles < g_bare.starts.size()) {
    if (!CycleTimerArm(2000)) break;
    g_bare.starts[g_bare.cycles++] = Clock::now();
    if (CycleTimerWait(100) == CycleWait::Failed) break;
  }
  CycleTimerClose();
}

PeriodFigures BareTimerPeriod(int seconds) {
  g_bare.starts.assign(static_cast<size_t>(seconds) * 600 + 1000, Clock::time_point{});
  g_bare.cycles = 0;
  g_bare.run = true;
  if (!LinkThreadStart(&BareLoopBody)) {
    std::printf("bare timer loop: no thread\n");
    return {};
  }
  SleepMs(seconds * 1000);
  g_bare.run = false;
  LinkThreadRequestStop();
  if (!LinkThreadWaitEnd(2000)) std::printf("bare timer loop: the thread did not end\n");
  const PeriodFigures f = Summarise(g_bare.starts, 0, g_bare.cycles);
  PrintPeriod("bare cycle-timer loop", seconds, f);
  return f;
}

PeriodFigures ExchangePeriod(int seconds) {
  const uint64_t first = g_record.cycles.load();
  g_record.starts.assign(static_cast<size_t>(seconds) * 600 + 1000 + first, Clock::time_point{});
  const uint64_t allocations_before = g_record.allocations.load();
  g_record.armed = true;
  SleepMs(seconds * 1000);
  g_record.armed = false;
  SleepMs(20);  // a cycle that was recording has finished its entry
  const uint64_t last = std::min<uint64_t>(g_record.cycles.load(), g_record.starts.size());
  const uint64_t allocations = g_record.allocations.load() - allocations_before;

  const PeriodFigures f = Summarise(g_record.starts, static_cast<size_t>(first), static_cast<size_t>(last));
  PrintPeriod("exchange period", seconds, f);
  std::printf("  allocations on the exchange thread: %llu (%s)\n", static_cast<unsigned long long>(allocations),
              allocations == 0 ? "none" : "EXCHANGE ALLOCATED");
  std::printf("  link status after the run: %d\n", CONNECT_STATUS());
  return f;
}

void ComparePeriods(const PeriodFigures& bare, const PeriodFigures& exchange) {
  const double mean_off = (exchange.mean - 2.0) / 2.0 * 100.0;
  std::printf("exchange against the bare loop:\n");
  std::printf("  mean %+.2f %% from 2.000 ms (target within 0.5 %%)\n", mean_off);
  std::printf("  p99 %.3f ms against %.3f ms: %+.3f ms (target within 1 ms)\n", exchange.p99, bare.p99,
              exchange.p99 - bare.p99);
}

std::string WriteProgram(int lines) {
  const std::string path = "link_bench_program.nc";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return "";
  std::fprintf(f, "G21 G90\n");
  for (int i = 0; i < lines; ++i) std::fprintf(f, "G1 X%d.000 Y0.000 F3000\n", (i % 2) ? 1 : 0);
  std::fprintf(f, "M30\n");
  std::fclose(f);
  return path;
}

// Blocks the card has taken: the in-process simulator counts them; an
// outside card shows them as its executed-line counter (one line a block).
uint64_t BlocksTaken(cardsim::CardSimulator* sim) {
  if (sim) return sim->State().blocks_taken;
  const int32_t lines = NLINE_STATUS();
  return lines > 0 ? static_cast<uint64_t>(lines) : 0;
}

bool WaitForCardRunning(cardsim::CardSimulator* sim) {
  if (sim) return sim->WaitForRunState(1, 2000);
  for (int i = 0; i < 200; ++i, SleepMs(10))
    if (GET_INP_STATUS() == 1) return true;
  return false;
}

// sim: the in-process simulator, or null for a card outside this process.
void Streaming(cardsim::CardSimulator* sim, int seconds) {
  const int lines = seconds * 600 + 2000;
  const std::string path = WriteProgram(lines);
  if (path.empty()) {
    std::printf("streaming: could not write the program file\n");
    return;
  }
  const int parsed = GCODE_PARSER(path.c_str(), 0);
  std::remove(path.c_str());
  // 1 mm moves end within a cycle at this scale, so the card always has
  // room for the next block; a much larger scale only costs the simulator.
  // An outside simulator is started with its own time scale.
  if (sim) sim->SetTimeScale(500);
  SleepMs(100);           // the announcement goes out and is taken
  START_MAC();
  if (!WaitForCardRunning(sim)) {
    std::printf("streaming: the card did not start (parse gave %d)\n", parsed);
    return;
  }
  SleepMs(200);
  const uint64_t cycles0 = g_record.cycles.load();
  const uint64_t blocks0 = BlocksTaken(sim);
  const auto t0 = Clock::now();
  SleepMs(seconds * 1000);
  const uint64_t cycles1 = g_record.cycles.load();
  const uint64_t blocks1 = BlocksTaken(sim);
  const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
  const uint64_t blocks = blocks1 - blocks0;
  const uint64_t cycles = cycles1 - cycles0;
  std::printf("streaming over %.1f s (%d lines parsed):\n", elapsed, parsed);
  std::printf("  %llu blocks, %.1f blocks/s, %llu exchanges, %lld exchanges without a new block (+-1 at the edges)\n",
              static_cast<unsigned long long>(blocks), static_cast<double>(blocks) / elapsed,
              static_cast<unsigned long long>(cycles), static_cast<long long>(cycles) - static_cast<long long>(blocks));
  std::printf("  card run state %d, link status %d\n", GET_INP_STATUS(), CONNECT_STATUS());
  if (sim) {
    const std::vector<std::string> violations = sim->Violations();
    std::printf("  simulator violations: %zu%s%s\n", violations.size(), violations.empty() ? "" : ", first: ",
                violations.empty() ? "" : violations.front().c_str());
  }
  FINISH_STOP(5);
  STOP_MAC();
}

template <typename Call>
void CallCost(const char* name, int calls, Call call) {
  std::vector<double> ns;
  ns.reserve(static_cast<size_t>(calls));
  for (int i = 0; i < calls; ++i) {
    const auto a = Clock::now();
    call();
    const auto b = Clock::now();
    ns.push_back(std::chrono::duration<double, std::nano>(b - a).count());
  }
  std::printf("  %-18s median %.0f ns  p99 %.0f ns\n", name, Percentile(ns, 0.5), Percentile(ns, 0.99));
}

}  // namespace

void* operator new(std::size_t size) {
  CountAllocation();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  CountAllocation();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

const char* TextOption(int argc, char** argv, const char* name) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return nullptr;
}

int main(int argc, char** argv) {
  const int seconds = std::max(1, Option(argc, argv, "--seconds", 10));
  const int stream_seconds = std::max(0, Option(argc, argv, "--stream-seconds", 10));
  const int calls = std::max(1, Option(argc, argv, "--calls", 20000));
  // --card A: a card outside this process at A (port 28), for instance the
  // native simulator (cardsim --address A --timescale 500) while this
  // program runs under Wine, so that only the link's own costs count.
  const char* outside_card = TextOption(argc, argv, "--card");

  const PeriodFigures bare = BareTimerPeriod(seconds);

  cardsim::Options options;
  options.address = outside_card ? outside_card : cardsim::UniqueLoopbackAddress();
  cardsim::CardSimulator in_process(options);
  cardsim::CardSimulator* sim = outside_card ? nullptr : &in_process;
  if (sim && !sim->Start()) {
    std::printf("the simulator cannot listen on %s\n", options.address.c_str());
    return 1;
  }
  std::printf("card: %s at %s\n", sim ? "simulator in this process" : "outside this process", options.address.c_str());
  SetExchangeCycleObserver(&OnCycle);
  const int connected = CONNECT_TO_CARD(3, options.address.c_str());
  if (connected != 0) {
    std::printf("CONNECT_TO_CARD gave %d\n", connected);
    return 1;
  }
  SleepMs(300);
  const PeriodFigures exchange = ExchangePeriod(seconds);
  ComparePeriods(bare, exchange);

  std::printf("export calls while the exchange runs (%d each):\n", calls);
  AxisPositions positions;
  CallCost("GET_POS", calls, [&] { GET_POS(&positions); });
  CallCost("SET_FEEDRATE", calls, [] { SET_FEEDRATE(100); });

  if (stream_seconds > 0) Streaming(sim, stream_seconds);

  CONNECT_TO_CLOSE();
  SetExchangeCycleObserver(nullptr);
  if (sim) sim->Stop();
  return 0;
}
