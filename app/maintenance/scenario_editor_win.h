// The M6 scenario editor's controls on the TOOLS / M6 page of the settings
// window. The operations themselves are scenario_editor.h. GUI thread only.
#pragma once

#include <windows.h>

// Loads ToolChange.xml and creates the editor's controls, hidden, on host.
void CreateScenarioEditor(HWND host);
// Captions, the kind names and the tool captions for the current language.
void SetScenarioEditorCaptions();
// Shows or hides every editor control.
void ShowScenarioEditor(bool show);
// The enable rules applied to the controls.
void EnableScenarioButtons();
// A command of host; false when the id is not the editor's.
bool OnScenarioEditorCommand(HWND host, int id);
void ScenarioListClick(int x, int y);
void ScenarioListWheel(int delta);
// The page content, in the reference coordinates of the host paint.
void PaintToolChangePage(HDC dc);
// The selected step into the combo and the edits.
void ShowStepInEditor();
