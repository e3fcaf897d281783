// The M6 scenario editor's operations, without a window: the editor's tool,
// selection and scroll row, the commands of its buttons, the list clicks
// and the wheel, the enable rules and the parameter texts. The editor works
// on a copy of the scenarios; tool changes keep running the scenarios in
// use until Save has written the copy to ToolChange.xml and put it in their
// place. A parameter it cannot read is refused with the reason, never taken
// as 0. GUI thread only.
#pragma once

#include <cstdint>
#include <optional>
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
  ToolScenarios Draft;    // the copy the editor shows and edits
};
ScenarioEditorState& ScenarioEditor();

// The editor's copy starts again from the scenarios in use (after they were
// loaded from ToolChange.xml).
void ResetScenarioDraft(const ToolScenarios& in_use);

// The scenario the editor shows (T1 when the tool is outside 1..5).
std::vector<ToolChangeStep>& EditedScenario(ToolScenarios& scenarios);

// What the combo and the two edits hold.
struct StepEditorFields {
  int Kind = -1;  // the combo's selection, -1 none
  std::wstring P1, P2;
};

// ReadStepFromEditor: a kind outside 0..7 becomes Delay. Each parameter the
// kind uses must be a decimal number in full (blanks around it aside, '.'
// as the point; "1,5" or "5mm" is refused); input and output numbers are
// whole numbers from 0, a state or coordinate choice is 0 or 1, a delay is
// whole ms from 0. A parameter the kind does not use is 0 whatever its text.
// A step the card cannot play (CheckToolChangeStep against the current
// travel) is refused with its reason.
struct StepFieldsRead {
  std::optional<ToolChangeStep> Step;
  std::wstring Error;  // why not, in the current language, when Step is empty
};
StepFieldsRead ReadStepFields(const StepEditorFields& fields);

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

// What a command works on and asks of the program.
struct ScenarioEditorContext {
  ToolScenarios* InUse = nullptr;  // what tool changes run; replaced only by a Save that was written
  bool Unlocked = false;           // the settings lock is open and no tool change runs
  bool MachineBusy = false;        // Save then replaces nothing
  bool (*ConfirmDefaults)(int tool) = nullptr;              // the Defaults question; true: Yes
  bool (*Save)(const ToolScenarios& scenarios) = nullptr;  // ToolChange.xml written with these
};

// A tool button, the combo or one of the seven command buttons on the
// editor's copy. fields is what the editor shows.
ScenarioCommandResult ScenarioEditorCommand(const ScenarioEditorContext& context, int id,
                                            const StepEditorFields& fields);

// Enable rules of the editor's controls.
struct ScenarioEnables {
  bool Editable = false;  // combo, edits, Add, Defaults, Save
  bool Update = false, Delete = false, Up = false, Down = false;
};
ScenarioEnables ScenarioEditorEnables(const ToolScenarios& scenarios, bool unlocked, int32_t toolChangePhase);

// Whether row i of the editor's list is the step a running tool change to
// tool executes (step_index): only while the copy of that tool's scenario
// is the one in use.
bool ScenarioRowIsRunningStep(const ToolScenarios& in_use, int tool, int i, int32_t toolChangePhase,
                              int change_target, int step_index);

// A click at client pixels (x, y) with the scale k; true when a row was selected.
bool ScenarioEditorClick(const ToolScenarios& scenarios, int x, int y, double uiScale);
// The wheel: two rows per notch, never past the last 13 rows.
void ScenarioEditorWheel(const ToolScenarios& scenarios, int delta);

// The Defaults question for a tool, by the current language.
std::wstring ScenarioDefaultsQuestion(int tool);
