// The tool setup that the card library builds its card blocks with (the
// active tool, the start tool, the offsets of T2..T5), the hash of the setup
// the last parse was built with, and the card outputs that the active tool's
// scenario leaves behind, re-applied after a connect. Owns StartTool and
// SentToolStateHash; ActiveTool belongs to the operator controls and is
// passed in. The card is reached through the entry points given, so a test
// can record the calls; tool_setup_win.* binds the real ones. GUI thread only.
#pragma once

#include "tool_change_scenario.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The stored tool offsets: SettingsValues I22..I33, T2..T5 by X, Y, Z, µm.
constexpr int kToolOffsetFirstValue = 22;
constexpr int kToolOffsetValueCount = 12;

// The card outputs a tool scenario may drive.
constexpr int32_t kToolOutputCount = 16;        // Y0..Y15
constexpr int32_t kFirstToolSelectOutput = 3;   // Y0..Y2 are spindle relay, coolant and air

// --- State owned here ---

// The tool the program is to be started with, 0 for none (the card library
// then chooses). Initially 0.
int32_t StartTool();
void SetStartTool(int32_t tool);

// The ToolStateHash stored by the last SendToolSetup: the setup the card
// library's current parse was built with. 0 until the first send.
uint32_t SentToolStateHash();

// Back to the start-up state: StartTool 0, SentToolStateHash 0 (tests).
void ResetToolSetupStateForTest();

// --- The setup and its hash ---

// What one tool setup is built from.
struct ToolSetupSource {
  int32_t ActiveTool = 1;  // the tool in the spindle, 1..5
  int32_t StartTool = 0;   // 0: none
  float OffsetMm[4][3] = {};  // ToolOffsetSettings: T2..T5 by X, Y, Z, mm (what is sent)
  std::array<int32_t, kToolOffsetValueCount> StoredOffsetUm = {};  // I22..I33, µm (what is hashed)
};

// The current source: activeTool, StartTool(), the run-time tool offsets and
// the settings' I22..I33.
ToolSetupSource CurrentToolSetupSource(int32_t activeTool);

// FNV-1a over whole 32-bit words: ActiveTool, StartTool, I22..I33. The
// in-memory offsets are left out on purpose: only a stored change calls for
// a new parse.
uint32_t ToolStateHashOf(const ToolSetupSource& source);

// ToolStateHashOf (CurrentToolSetupSource (activeTool)). The start sequence
// parses again when this differs from SentToolStateHash().
uint32_t ToolStateHash(int32_t activeTool);

// --- Sending it to the card ---

// The card library's tool entry points; each is optional and skipped when null.
struct ToolSetupEntries {
  int (*SetToolOffset)(uint8_t tool, float x, float y, float z) = nullptr;
  int (*SetActiveTool)(uint8_t tool) = nullptr;
  int (*SetStartTool)(uint8_t tool) = nullptr;
};

// A tool number as the card library's byte argument. A number outside
// 0..255 becomes 0 (rejected as active tool, "none" as start tool) instead of
// wrapping onto a real tool.
uint8_t ToolByteArgument(int32_t tool);

// The offsets (T1 as the zero reference, then T2..T5 from OffsetMm), the
// active tool and the start tool, each through its entry when bound; then
// SentToolStateHash = ToolStateHashOf (source), bound or not.
void SendToolSetup(const ToolSetupEntries& entries, const ToolSetupSource& source);

// SendToolSetup (entries, CurrentToolSetupSource (activeTool)).
void SendToolSetupToCard(const ToolSetupEntries& entries, int32_t activeTool);

// --- The active tool's outputs ---

// What the walk of a scenario left each output at.
struct ToolOutputPlan {
  std::array<bool, kToolOutputCount> Recorded = {};  // a step set this output
  std::array<bool, kToolOutputCount> On = {};        // its last state, when Recorded
};

// Walks steps in order; each Set output step whose output (p1 truncated)
// lies in 3..15 records on for p2 != 0, a later step overriding an earlier
// one. Y0..Y2 are never recorded: the spindle, coolant and air must not
// switch on by themselves after a connect.
ToolOutputPlan ToolOutputPlanOf(const std::vector<ToolChangeStep>& steps);

// The plan of tool's scenario; an empty plan for a tool outside 1..5.
ToolOutputPlan ActiveToolOutputPlan(const ToolScenarios& scenarios, int32_t activeTool);

// "T%d down:" / "T%d aşağıda:" (by language: 1 English, else Turkish)
// followed by " Y%d=%d" for every recorded output in ascending order; empty
// when nothing is recorded.
std::wstring ToolOutputsEventText(int32_t activeTool, const ToolOutputPlan& plan, int32_t language);

// Sends every recorded output of the active tool's scenario in ascending
// order with outChange (output, 1 or 0) and logs ToolOutputsEventText with
// kind success (language by UiLanguage). Nothing is sent or logged when
// outChange is null or nothing is recorded.
void ApplyActiveToolOutputs(int (*outChange)(uint8_t output, char on), const ToolScenarios& scenarios,
                            int32_t activeTool);
