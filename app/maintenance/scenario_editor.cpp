// The M6 scenario editor's operations; see scenario_editor.h.
#include "scenario_editor.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <utility>

#include "ui_texts.h"

namespace {

double LeadingParam(const std::wstring& text) {
  const std::wstring t = text.substr(0, 32);
  if (t.empty()) return 0.0;
  wchar_t* end = nullptr;
  const double v = std::wcstod(t.c_str(), &end);
  if (end == t.c_str() || !std::isfinite(v)) return 0.0;
  for (const wchar_t* p = t.c_str(); p < end; ++p)
    if (*p == L'x' || *p == L'X' || *p == L'n' || *p == L'N' || *p == L'i' || *p == L'I') return 0.0;
  return v;
}

void ScrollToSelection(ScenarioEditorState& e) {
  if (e.SelectedStep < 0) return;
  e.FirstRow = std::min(e.FirstRow, e.SelectedStep);
  if (e.SelectedStep >= e.FirstRow + kScenarioRows) e.FirstRow = e.SelectedStep - (kScenarioRows - 1);
}

}  // namespace

ScenarioEditorState& ScenarioEditor() {
  static ScenarioEditorState state;
  return state;
}

std::vector<ToolChangeStep>& EditedScenario(ToolScenarios& scenarios) {
  std::vector<ToolChangeStep>* s = ScenarioFor(scenarios, ScenarioEditor().Tool);
  return s ? *s : scenarios[0];
}

ToolChangeStep StepFromFields(const StepEditorFields& fields) {
  ToolChangeStep step;
  step.kind = fields.Kind >= 0 && fields.Kind < kStepKindCount ? fields.Kind : 2;
  step.p1 = LeadingParam(fields.P1);
  step.p2 = LeadingParam(fields.P2);
  return step;
}

std::wstring StepParamText(double value) {
  wchar_t buffer[64];
  const double whole = std::trunc(value);
  if (std::fabs(value - whole) < 1e-9 && std::fabs(whole) < 1e15)
    std::swprintf(buffer, 64, L"%lld", static_cast<long long>(whole));
  else
    std::swprintf(buffer, 64, L"%.3f", value);
  return buffer;
}

StepEditorFields FieldsFromStep(const ToolChangeStep& step) {
  return {step.kind, StepParamText(step.p1), StepParamText(step.p2)};
}

std::wstring ParamCue1(int kind) {
  switch (kind) {
    case 0: return L"X no";
    case 1: return L"Y no";
    case 2: return L"ms";
    case 3: case 4: case 5: return L"mm";
    default: return L"";
  }
}

std::wstring ParamCue2(int kind) {
  switch (kind) {
    case 0: return UiPick(L"durum 0/1", L"state 0/1");
    case 1: return L"0/1";
    case 3: case 4: case 5: return UiPick(L"0 iş/1 mak.", L"0 work/1 mach.");
    default: return L"";
  }
}

ScenarioCommandResult ScenarioEditorCommand(ToolScenarios& scenarios, int id, const StepEditorFields& fields,
                                            bool unlocked, bool (*confirmDefaults)(int tool), bool (*save)()) {
  ScenarioEditorState& e = ScenarioEditor();
  ScenarioCommandResult result;
  if (id > kScenarioToolButtonBase && id <= kScenarioToolButtonBase + 5) {
    e.Tool = id - kScenarioToolButtonBase;
    e.Status.clear();
    e.SelectedStep = -1;
    e.FirstRow = 0;
    result.Handled = true;
    return result;
  }
  if (id == kScenarioActionCombo) {
    result.Handled = result.CuesChanged = true;
    return result;
  }
  if (id < kScenarioAdd || id > kScenarioSave) return result;
  result.Handled = true;
  if (!unlocked) return result;

  std::vector<ToolChangeStep>& s = EditedScenario(scenarios);
  const int n = static_cast<int>(s.size());
  int& sel = e.SelectedStep;
  const bool valid = sel >= 0 && sel < n;
  switch (id) {
    case kScenarioAdd: {
      const int at = valid ? sel + 1 : n;
      s.insert(s.begin() + at, StepFromFields(fields));
      sel = at;
      e.Status = UiPick(L"Adım eklendi (kaydetmeyi unutmayın)", L"Step added (remember to save)");
      break;
    }
    case kScenarioUpdate:
      if (valid) {
        s[sel] = StepFromFields(fields);
        e.Status = UiPick(L"Adım güncellendi (kaydetmeyi unutmayın)", L"Step updated (remember to save)");
      }
      break;
    case kScenarioDelete:
      if (valid) {
        s.erase(s.begin() + sel);
        const int count = static_cast<int>(s.size());
        if (sel >= count) sel = count - 1;
        result.ShowSelection = true;
        e.Status = UiPick(L"Adım silindi (kaydetmeyi unutmayın)", L"Step deleted (remember to save)");
      }
      break;
    case kScenarioUp:
      if (sel >= 1 && sel < n) {
        std::swap(s[sel - 1], s[sel]);
        --sel;
      }
      break;
    case kScenarioDown:
      if (sel >= 0 && sel < n - 1) {
        std::swap(s[sel], s[sel + 1]);
        ++sel;
      }
      break;
    case kScenarioDefaults:
      if (confirmDefaults && confirmDefaults(e.Tool)) {
        FillDefaultScenario(e.Tool, s);
        sel = -1;
        e.Status = UiPick(L"Varsayılan yüklendi (kaydetmeyi unutmayın)", L"Default loaded (remember to save)");
      }
      break;
    case kScenarioSave:
      e.Status = save && save() ? UiPick(L"Kaydedildi: ToolChange.xml", L"Saved: ToolChange.xml")
                                : UiPick(L"HATA: ToolChange.xml yazılamadı", L"ERROR: ToolChange.xml could not be written");
      break;
    default:
      break;
  }
  ScrollToSelection(e);
  return result;
}

ScenarioEnables ScenarioEditorEnables(const ToolScenarios& scenarios, bool unlocked, int32_t toolChangePhase) {
  ScenarioEnables en;
  const std::vector<ToolChangeStep>* s = ScenarioFor(scenarios, ScenarioEditor().Tool);
  const int n = s ? static_cast<int>(s->size()) : 0;
  const int sel = ScenarioEditor().SelectedStep;
  en.Editable = unlocked && toolChangePhase == 0;
  const bool valid = sel >= 0 && sel < n;
  en.Update = en.Delete = en.Editable && valid;
  en.Up = en.Update && sel >= 1;
  en.Down = en.Update && sel < n - 1;
  return en;
}

bool ScenarioEditorClick(const ToolScenarios& scenarios, int x, int y, double uiScale) {
  const double k = uiScale > 0.1 ? uiScale : 1.0;
  const int X = static_cast<int>(x / k), Y = static_cast<int>(y / k);
  if (X < 270 || X > 670 || Y < 158 || Y > 444) return false;
  const std::vector<ToolChangeStep>* s = ScenarioFor(scenarios, ScenarioEditor().Tool);
  const int n = s ? static_cast<int>(s->size()) : 0;
  const int row = (Y - 158) / 22 + ScenarioEditor().FirstRow;
  if (row < 0 || row >= n) return false;
  ScenarioEditor().SelectedStep = row;
  return true;
}

void ScenarioEditorWheel(const ToolScenarios& scenarios, int delta) {
  const std::vector<ToolChangeStep>* s = ScenarioFor(scenarios, ScenarioEditor().Tool);
  const int n = s ? static_cast<int>(s->size()) : 0;
  int& first = ScenarioEditor().FirstRow;
  first += delta > 0 ? -2 : 2;
  first = std::min(first, n - kScenarioRows);
  first = std::max(first, 0);
}

std::wstring ScenarioDefaultsQuestion(int tool) {
  wchar_t buffer[256];
  std::swprintf(buffer, 256,
                UiPick(L"T%d senaryosu varsayılan örneğe dönsün mü?\n(Kaydet'e basana kadar dosya değişmez.)",
                       L"Reset the T%d scenario to the default example?\n(The file does not change until you press Save.)"),
                tool);
  return buffer;
}
