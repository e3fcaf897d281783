// Stand-ins for the operations whose modules are not in the program yet:
// each does nothing (a step returns at once, as an idle operation does).
// A module that lands removes its own stand-ins from this file.
#include "machine_operations.h"

// tool_change.cpp, tool_probe.cpp
void RunToolChangeStep() {}
void RunProbeStep() {}
void ResetToolChangeState() {}
bool IsToolChangeActive() { return false; }
void StartManualToolChange(int32_t) {}
void StartProbe(bool) {}
bool CheckProbeStart(std::wstring& reason) {
  reason = L"Probe is not available.";
  return false;
}
