// Stand-ins for the panel services whose modules are not in the program yet.
// A module that lands removes its own stand-ins from this file.
#include "panel_services.h"

// program_listing.cpp
void SetCurrentProgramLine(int32_t) {}
void SelectProgramLine(int32_t) {}
void StepSimulation() {}
void BuildLineEndpointCache() {}
int HitTestSimSpeedButtons(const PanelRect&, int, int, float) { return -1; }
