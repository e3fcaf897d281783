// The tool setup and the active tool's outputs through the program's card
// library binding (CardApi) and the program's scenarios. GUI thread only.
#pragma once

#include <cstdint>

// Sends the offsets, the active tool and the start tool through the bound
// entries of CardApi () and stores the hash (before every parse).
void SendToolSetupToCard(int32_t activeTool);

// Sets the outputs that activeTool's scenario in CurrentToolScenarios ()
// leaves behind and logs them (after a connect, after a new active tool).
void ApplyActiveToolOutputs(int32_t activeTool);
