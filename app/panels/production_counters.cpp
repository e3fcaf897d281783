// Production counters: seeded from the settings file, advanced by the
// program panel's paints, written back at shutdown.
#include "production_counters.h"

#include "config_file.h"
#include "machine_operations.h"
#include "machine_state.h"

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
  // The file holds wider numbers than the counters keep; they wrap like
  // every sum of them does.
  c.TotalMachMs = static_cast<uint32_t>(total);
  c.MachRunMs = static_cast<uint32_t>(run);
  c.PartCount = parts;
  c.seeded = true;
}

void AdvanceProductionCounters() {
  ProductionCountersRecord& c = Counters();
  if (!c.advanced) {
    c.lastAdvanceTick = NowMs();
    c.advanced = true;
  }
  SeedProductionCounters();
  const uint32_t now = NowMs();
  const uint32_t d = now - c.lastAdvanceTick;
  c.lastAdvanceTick = now;
  c.TotalMachMs += d;
  const uint8_t run_state = RunControl().RunState;
  if (run_state == kRunRunning) {
    c.JobMs += d;
    c.MachRunMs += d;
  } else if (run_state >= kRunStartRequested) {
    c.JobMs = 0;
  }
  const int32_t card = CardRunState();
  if (card == kCardFinished && c.previousCardRunState != kCardFinished && RunControl().MdiStep == 0 &&
      !IsToolChangeActive())
    ++c.PartCount;
  c.previousCardRunState = card;
}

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
