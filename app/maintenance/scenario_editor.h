// The M6 scenario editor's operations on ToolScenarios, without a window:
// the editor's tool, selection and scroll row, the commands of its buttons,
// the list clicks and the wheel, the enable rules and the parameter texts.
// The editor edits the scenarios in place. GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tool_change_scenario.h"

constexpr int kScenarioRows = 13;  // rows the list shows

// Control ids of the editor.
enum : int {
  kScenarioActionCombo = 4320, kScenarioParam1 = 4321, kScenarioParam2 = 4322,
  kScenarioAdd = 4323, kScenarioUpdate = 4324, kScenarioDelete = 4325, kScenarioUp = 4326,
  kScenarioDown = 4327, kScenarioDefaults = 4328, kScenarioSave = 4329,
  kScenarioToolButtonBase = 4339,  // + tool 1..5
};

struct ScenarioEditorState {
  int Tool = 1;           // ScenarioEditorTool, 1..5
  int SelectedStep = -1;  // ScenarioSelectedStep
  int FirstRow = 0;       // ScenarioFirstRow
  std::wstring Status;    // ScenarioStatusText
};
ScenarioEditorState& ScenarioEditor();

// The scenario the editor shows (T1 when the tool is outside 1..5).
std::vector<ToolChangeStep>& EditedScenario(ToolScenarios& scenarios);

// What the combo and the two edits hold.
struct StepEditorFields {
  int Kind = -1;  // the combo's selection, -1 none
  std::wstring P1, P2;
};

// ReadStepFromEditor: a kind outside 0..7 becomes Delay; a parameter is the
// leading decimal number of its first 32 characters (a comma ends it), 0 when none.
ToolChangeStep StepFromFields(const StepEditorFields& fields);
// A parameter as the editor shows it: "%d" when it is an integer within
// 1e-9, else "%.3f".
std::wstring StepParamText(double value);
StepEditorFields FieldsFromStep(const ToolChangeStep& step);

// The cue texts of the two edits for a kind (empty: none).
std::wstring ParamCue1(int kind);
std::wstring ParamCue2(int kind);

// The result of a command for the window.
struct ScenarioCommandResult {
  bool Handled = false;       // the id is the editor's
  bool ShowSelection = false;  // the selected step goes into the combo and edits
  bool CuesChanged = false;    // the cues follow the combo
};

// A tool button, the combo or one of the seven command buttons. fields is
// what the editor shows; confirmDefaults asks the Defaults question (true:
// Yes); save writes ToolChange.xml (true: written).
ScenarioCommandResult ScenarioEditorCommand(ToolScenarios& scenarios, int id, const StepEditorFields& fields,
                                            bool unlocked, bool (*confirmDefaults)(int tool),
                                            bool (*save)());

// Enable rules of the editor's controls.
struct ScenarioEnables {
  bool Editable = false;  // combo, edits, Add, Defaults, Save
  bool Update = false, Delete = false, Up = false, Down = false;
};
ScenarioEnables ScenarioEditorEnables(const ToolScenarios& scenarios, bool unlocked, int32_t toolChangePhase);

// A click at client pixels (x, y) with the scale k; true when a row was selected.
bool ScenarioEditorClick(const ToolScenarios& scenarios, int x, int y, double uiScale);
// The wheel: two rows per notch, never past the last 13 rows.
void ScenarioEditorWheel(const ToolScenarios& scenarios, int delta);

// The Defaults question for a tool, by the current language.
std::wstring ScenarioDefaultsQuestion(int tool);
