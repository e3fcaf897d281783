// Production counters: seeded from the settings file, advanced by the
// supervisor tick, written back at shutdown.
#include "production_counters.h"

#include "config_file.h"
#include "machine_operations.h"
#include "machine_state.h"
#include "run_watch.h"

namespace {

ProductionCountersRecord& Counters() {
  static ProductionCountersRecord record;
  return record;
}

}  // namespace

ProductionCountersRecord& ProductionCounters() { return Counters(); }

void SeedProductionCounters() {
  ProductionCountersRecord& c = Counters();
  if (c.seeded) return;
  uint64_t total = 0, run = 0;
  int32_t parts = 0;
  ReadConfigCounters(&total, &run, &parts);  // zeros for a missing or damaged file
  c.TotalMachMs = total;
  c.MachRunMs = run;
  c.PartCount = parts;
  c.seeded = true;
}

void AdvanceProductionCounters() {
  ProductionCountersRecord& c = Counters();
  if (!c.advanced) {
    c.lastAdvanceTick = NowMs64();
    c.advanced = true;
  }
  SeedProductionCounters();
  const uint64_t now = NowMs64();
  const uint64_t d = now - c.lastAdvanceTick;
  c.lastAdvanceTick = now;
  c.TotalMachMs += d;
  const uint8_t run_state = RunControl().RunState;
  if (run_state == kRunRunning) {
    c.JobMs += d;
    c.MachRunMs += d;
  } else if (run_state >= kRunStartRequested) {
    c.JobMs = 0;
  }
  // A part is a run that ended with the card finished after it was seen
  // executing, not the card's finished state alone: a card still finished
  // from the last run, or an MDI move that ends, counts none.
  const uint32_t runs = CompletedRunCount();
  if (!c.runsTaken) {
    c.countedRuns = runs;
    c.runsTaken = true;
  }
  c.PartCount += static_cast<int32_t>(runs - c.countedRuns);
  c.countedRuns = runs;
}

void InstallProductionCounterServices() { Screen().AdvanceProductionCounters = AdvanceProductionCounters; }

void ResetMachineRunTime() {
  SeedProductionCounters();
  Counters().MachRunMs = 0;
}

void ResetPartCount() {
  SeedProductionCounters();
  Counters().PartCount = 0;
}

bool SaveProductionCounters() {
  SeedProductionCounters();
  const ProductionCountersRecord& c = Counters();
  return SaveCountersToConfig(c.TotalMachMs, c.MachRunMs, c.PartCount) == ConfigWriteResult::Ok;
}

void ResetProductionCountersForTest() { Counters() = ProductionCountersRecord(); }
