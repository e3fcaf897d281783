// The production counters of the program panel: total on time, machine run
// time and finished parts, kept in the settings file's Counters element,
// and the job time of the current run. They advance in paint-sized steps:
// each advance adds the whole time since the previous one. GUI thread only.
#pragma once

#include <cstdint>

struct ProductionCountersRecord {
  uint32_t TotalMachMs = 0;  // total on time; sums wrap modulo 2^32
  uint32_t MachRunMs = 0;    // time while a program runs
  int32_t PartCount = 0;
  uint32_t JobMs = 0;        // the current job; not saved
  bool seeded = false;       // the three saved fields hold the file's values
  bool advanced = false;     // lastAdvanceTick has been taken
  uint32_t lastAdvanceTick = 0;
  bool runsTaken = false;    // countedRuns holds the completed runs of an earlier advance
  uint32_t countedRuns = 0;  // CompletedRunCount at the last advance
};
ProductionCountersRecord& ProductionCounters();

// Reads the saved counters from the settings file once per process (zeros
// when it is missing or unreadable).
void SeedProductionCounters();
// The advance of an AUTO paint with a program: time, job time, a finished part.
void AdvanceProductionCounters();
// The two resets the operator confirms (seeded first, so that the next
// save does not bring the file's value back).
void ResetMachineRunTime();
void ResetPartCount();
// The shutdown save: seeds first when nothing has, so the stored values
// go back unchanged. False when the file could not be written.
bool SaveProductionCounters();

void ResetProductionCountersForTest();
