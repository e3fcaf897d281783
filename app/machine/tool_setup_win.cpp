// Binds the tool setup to the card library: the optional tool entries and
// OUT_CHANGE come from CardApi (), the scenarios from CurrentToolScenarios ().
// The logic is tool_setup.cpp's. GUI thread only.
#include "tool_setup_win.h"

#include "library_binding_win.h"
#include "tool_change_scenario.h"
#include "tool_setup.h"

void SendToolSetupToCard(int32_t activeTool) {
  const CardLibraryApi& card = CardApi();
  ToolSetupEntries entries;
  entries.SetToolOffset = card.SET_TOOL_OFFSET;
  entries.SetActiveTool = card.SET_ACTIVE_TOOL;
  entries.SetStartTool = card.SET_START_TOOL;
  SendToolSetupToCard(entries, activeTool);
}

void ApplyActiveToolOutputs(int32_t activeTool) {
  ApplyActiveToolOutputs(CardApi().OUT_CHANGE, CurrentToolScenarios(), activeTool);
}
