// Gathers what the toolpath view reads of its neighbours (the teach page,
// the program listing's selected move and simulated tool, the preview's
// orbit drag, the running tool change) into ToolpathViewState before each
// paint, so the view reads one record. GUI thread only.
#pragma once

void RefreshToolpathViewInputs();
