// Tool setup for the card: owns StartTool and SentToolStateHash, hashes the
// setup, sends it through the entry points given and re-applies the active
// tool's outputs. The entry points come from the caller (the Win32 side
// binds the card library's), so nothing here loads or calls a library by
// itself. GUI thread only.
#include "tool_setup.h"

#include "config_file.h"
#include "event_log.h"
#include "runtime_settings.h"
#include "ui_texts.h"

#include <string>

namespace {

struct ToolSetupState {
  int32_t StartTool = 0;           // 0: none
  uint32_t SentToolStateHash = 0;  // hash of the last setup sent
};

ToolSetupState& State() {
  static ToolSetupState state;
  return state;
}

constexpr uint32_t kFnvOffsetBasis = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;

// One whole word into the hash (not byte by byte).
uint32_t HashWord(uint32_t hash, int32_t word) {
  return (hash ^ static_cast<uint32_t>(word)) * kFnvPrime;
}

}  // namespace

int32_t StartTool() { return State().StartTool; }

void SetStartTool(int32_t tool) { State().StartTool = tool; }

uint32_t SentToolStateHash() { return State().SentToolStateHash; }

void ResetToolSetupStateForTest() { State() = ToolSetupState(); }

ToolSetupSource CurrentToolSetupSource(int32_t activeTool) {
  ToolSetupSource source;
  source.ActiveTool = activeTool;
  source.StartTool = StartTool();
  const RuntimeSettings& runtime = CurrentRuntimeSettings();
  for (int t = 0; t < 4; ++t)
    for (int a = 0; a < 3; ++a) source.OffsetMm[t][a] = runtime.ToolOffsetMm[t][a];
  for (int i = 0; i < kToolOffsetValueCount; ++i)
    source.StoredOffsetUm[static_cast<size_t>(i)] = SettingValue(kToolOffsetFirstValue + i);
  return source;
}

uint32_t ToolStateHashOf(const ToolSetupSource& source) {
  uint32_t hash = kFnvOffsetBasis;
  hash = HashWord(hash, source.ActiveTool);
  hash = HashWord(hash, source.StartTool);
  for (int32_t word : source.StoredOffsetUm) hash = HashWord(hash, word);
  return hash;
}

uint32_t ToolStateHash(int32_t activeTool) { return ToolStateHashOf(CurrentToolSetupSource(activeTool)); }

uint8_t ToolByteArgument(int32_t tool) {
  if (tool < 0 || tool > 255) return 0;
  return static_cast<uint8_t>(tool);
}

void SendToolSetup(const ToolSetupEntries& entries, const ToolSetupSource& source) {
  if (entries.SetToolOffset != nullptr) {
    entries.SetToolOffset(1, 0.0f, 0.0f, 0.0f);  // T1 is the length reference
    for (int t = 0; t < 4; ++t) {
      const float* xyz = source.OffsetMm[t];
      entries.SetToolOffset(static_cast<uint8_t>(t + 2), xyz[0], xyz[1], xyz[2]);
    }
  }
  if (entries.SetActiveTool != nullptr) entries.SetActiveTool(ToolByteArgument(source.ActiveTool));
  if (entries.SetStartTool != nullptr) entries.SetStartTool(ToolByteArgument(source.StartTool));
  // Stored even with nothing bound: the card library then builds with its
  // own setup, and a start must not parse again for nothing.
  State().SentToolStateHash = ToolStateHashOf(source);
}

void SendToolSetupToCard(const ToolSetupEntries& entries, int32_t activeTool) {
  SendToolSetup(entries, CurrentToolSetupSource(activeTool));
}

ToolOutputPlan ToolOutputPlanOf(const std::vector<ToolChangeStep>& steps) {
  ToolOutputPlan plan;
  for (const ToolChangeStep& step : steps) {
    if (step.kind != kStepSetOutput) continue;
    const int64_t output = StepParamInteger(step.p1);
    if (output < kFirstToolSelectOutput || output >= kToolOutputCount) continue;
    const size_t n = static_cast<size_t>(output);
    plan.Recorded[n] = true;
    plan.On[n] = step.p2 != 0.0;  // as the executor switches it
  }
  return plan;
}

ToolOutputPlan ActiveToolOutputPlan(const ToolScenarios& scenarios, int32_t activeTool) {
  const std::vector<ToolChangeStep>* steps = ScenarioFor(scenarios, activeTool);
  if (steps == nullptr) return ToolOutputPlan();
  return ToolOutputPlanOf(*steps);
}

std::wstring ToolOutputsEventText(int32_t activeTool, const ToolOutputPlan& plan, int32_t language) {
  std::wstring outputs;
  for (int32_t n = 0; n < kToolOutputCount; ++n) {
    const size_t i = static_cast<size_t>(n);
    if (!plan.Recorded[i]) continue;
    outputs += L" Y" + std::to_wstring(n) + L"=" + (plan.On[i] ? L"1" : L"0");
  }
  if (outputs.empty()) return outputs;
  return L"T" + std::to_wstring(activeTool) + (language == 1 ? L" down:" : L" a\u015fa\u011f\u0131da:") + outputs;
}

void ApplyActiveToolOutputs(int (*outChange)(uint8_t output, char on), const ToolScenarios& scenarios,
                            int32_t activeTool) {
  if (outChange == nullptr) return;
  const ToolOutputPlan plan = ActiveToolOutputPlan(scenarios, activeTool);
  for (int32_t n = 0; n < kToolOutputCount; ++n) {
    const size_t i = static_cast<size_t>(n);
    if (plan.Recorded[i]) outChange(static_cast<uint8_t>(n), plan.On[i] ? 1 : 0);
  }
  const std::wstring text = ToolOutputsEventText(activeTool, plan, UiLanguage());
  if (!text.empty()) AddEventLogLine(text, kEventSuccess);
}
