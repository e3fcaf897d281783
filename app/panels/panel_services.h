// The panels' services that run natively: the program listing's line cursor
// and simulation, the cube's hit test and face angles, the simulation speed
// buttons' hit test. Each is defined by the module named above its group.
// GUI thread only.
#pragma once

#include <cstdint>

#include "machine_state.h"  // PanelRect

// --- program_listing.cpp -----------------------------------------------------
void SetCurrentProgramLine(int32_t line);
void SelectProgramLine(int32_t line);
void StepSimulation();
void BuildLineEndpointCache();
// The main panel's simulation button: StartSimulation, ToggleSimulationPause,
// StopSimulation and the simulated seconds of SimulationPlayback
// (program_listing.h).
// 0..4, or -1 when (x, y) is on none of the speed buttons beside simButton.
int HitTestSimSpeedButtons(const PanelRect& simButton, int x, int y, float scale);

// --- view_cube.cpp -----------------------------------------------------------
int HitTestViewCube(int x, int y, double size, double cx, double cy);
bool ViewCubeFaceAngles(int item, double* azimuth, double* elevation);
