// The production counters of the program panel: total on time, machine run
// time and finished parts, kept in the settings file's Counters element,
// and the job time of the current run. The supervisor tick advances them
// (through the program panel's services), never a paint: each advance adds
// the whole time since the previous one, in 64-bit milliseconds. GUI
// thread only.
#pragma once

#include <cstdint>

struct ProductionCountersRecord {
  uint64_t TotalMachMs = 0;  // total on time, ms
  uint64_t MachRunMs = 0;    // time while a program runs, ms
  int32_t PartCount = 0;
  uint64_t JobMs = 0;        // the current job, ms; not saved
  bool seeded = false;       // the three saved fields hold the file's values
  bool advanced = false;     // lastAdvanceTick has been taken
  uint64_t lastAdvanceTick = 0;  // NowMs64 at the previous advance
  bool runsTaken = false;    // countedRuns holds the completed runs of an earlier advance
  uint32_t countedRuns = 0;  // CompletedRunCount at the last advance
};
ProductionCountersRecord& ProductionCounters();

// Reads the saved counters from the settings file once per process (zeros
// when it is missing or unreadable).
void SeedProductionCounters();
// One advance: time, job time, a finished part.
void AdvanceProductionCounters();
// Makes the supervisor tick advance the counters.
void InstallProductionCounterServices();
// The two resets the operator confirms (seeded first, so that the next
// save does not bring the file's value back).
void ResetMachineRunTime();
void ResetPartCount();
// The shutdown save: seeds first when nothing has, so the stored values
// go back unchanged. False when the file could not be written.
bool SaveProductionCounters();

void ResetProductionCountersForTest();
