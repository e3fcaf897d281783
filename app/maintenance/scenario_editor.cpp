// The M6 scenario editor's operations on its copy of the scenarios; see
// scenario_editor.h. Owns the editor's state and its copy. GUI thread only.
#include "scenario_editor.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <optional>
#include <utility>

#include "ui_texts.h"

namespace {

// The whole text as a decimal number: blanks around it, an optional sign,
// digits with at most one point. None for anything else.
std::optional<double> WholeDecimal(std::wstring_view text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == L' ' || text[b] == L'\t')) ++b;
  while (e > b && (text[e - 1] == L' ' || text[e - 1] == L'\t')) --e;
  // Blanks go first because the number's own scan below accepts none, so "1 2" is refused while "
  // 12 " is read as 12.
  text = text.substr(b, e - b);
  size_t i = 0;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) ++i;
  // The scan is narrower than wcstod, which would also take "1e5", "0x10", "inf" and "nan". ".5"
  // and "5." pass, while "-" and "." fail the digit count below.
  size_t digits = 0, points = 0;
  for (; i < text.size(); ++i) {
    if (text[i] >= L'0' && text[i] <= L'9') {
      ++digits;
    } else if (text[i] == L'.' && points == 0) {
      ++points;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  const std::wstring t(text);
  wchar_t* end = nullptr;
  const double v = std::wcstod(t.c_str(), &end);
  // wcstod expects the C locale's decimal separator. Where that is not a point, it stops early in
  // "1.5", and the end check refuses the text instead of returning 1.
  if (end != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// max itself is allowed, and NaN fails the comparisons.
bool IsWholeFromZero(double v, double max) { return v >= 0 && v <= max && v == std::trunc(v); }

// What each kind reads: 0 none, 1 p1 only, 2 p1 and p2.
int ParamsUsed(int kind) {
  // A kind not listed here demands both fields, so a new kind with fewer parameters needs its own
  // case.
  switch (kind) {
    case kStepDelay: return 1;
    case kStepSpindleStop: case kStepSpindleStart: return 0;
    default: return 2;
  }
}

StepFieldsRead Refused(std::wstring why) {
  StepFieldsRead r;
  r.Error = std::move(why);
  return r;
}

// An empty or blank field gets its own message, since quoting it would show the operator nothing.
std::wstring NotANumber(const std::wstring& text) {
  if (text.find_first_not_of(L" \t") == std::wstring::npos)
    return UiPick(L"Değer eksik – değişiklik yok", L"A value is missing – nothing changed");
  return std::wstring(UiPick(L"Sayı değil: \"", L"Not a number: \"")) + text +
         UiPick(L"\" – değişiklik yok", L"\" – nothing changed");
}

// Moves the window no further than needed: a selection above it becomes the first visible row, one
// below it the last. With nothing selected the scroll position stays.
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

// Drops unsaved edits but keeps the tool, selection and scroll position. The old selection may lie
// past the end of the new draft, so users of SelectedStep check it against the list's size.
void ResetScenarioDraft(const ToolScenarios& in_use) { ScenarioEditor().Draft = in_use; }

// The result refers into the collection passed in, so edits through it change that collection. A
// tool without a list falls back to the first one.
std::vector<ToolChangeStep>& EditedScenario(ToolScenarios& scenarios) {
  std::vector<ToolChangeStep>* s = ScenarioFor(scenarios, ScenarioEditor().Tool);
  return s ? *s : scenarios[0];
}

StepFieldsRead ReadStepFields(const StepEditorFields& fields) {
  ToolChangeStep step;
  // A kind out of range, such as -1, is read as a delay.
  step.kind = fields.Kind >= 0 && fields.Kind < kStepKindCount ? fields.Kind : kStepDelay;
  const int used = ParamsUsed(step.kind);
  const std::wstring p1 = fields.P1.substr(0, 32), p2 = fields.P2.substr(0, 32);
  if (used >= 1) {
    const std::optional<double> v = WholeDecimal(p1);
    if (!v) return Refused(NotANumber(p1));
    step.p1 = *v;
  }
  if (used >= 2) {
    const std::optional<double> v = WholeDecimal(p2);
    if (!v) return Refused(NotANumber(p2));
    step.p2 = *v;
  }
  // These checks come after parsing and before the geometry check, so the operator first hears
  // about a malformed value, such as input number 1.5.
  if ((step.kind == kStepWaitInput || step.kind == kStepSetOutput) && !IsWholeFromZero(step.p1, 1e9))
    return Refused(UiPick(L"Giriş/çıkış no. 0 veya büyük tam sayı olmalı", L"Input/output no. must be a whole number ≥ 0"));
  if (used >= 2 && step.p2 != 0 && step.p2 != 1)
    return Refused(UiPick(L"İkinci değer 0 veya 1 olmalı", L"The second value must be 0 or 1"));
  // The upper limit is the largest unsigned 32-bit value.
  if (step.kind == kStepDelay && !IsWholeFromZero(step.p1, 4294967295.0))
    return Refused(UiPick(L"Bekleme 0 veya büyük tam ms olmalı", L"Delay must be whole ms, 0 or more"));
  // A step the card cannot play never enters a scenario.
  const StepProblem problem = CheckToolChangeStep(step, CurrentTableGeometry());
  if (problem != StepProblem::None)
    return Refused(UiPick(L"Adım alınmadı: ", L"Step not taken: ") + StepProblemText(problem, step));
  StepFieldsRead r;
  r.Step = step;
  return r;
}

std::wstring StepParamText(double value) {
  wchar_t buffer[64];
  const double whole = std::trunc(value);
  // Whole values print without decimals, so 1500 gives "1500" and 2.5 gives "2.500". The 1e15
  // bound keeps the cast within long long.
  if (std::fabs(value - whole) < 1e-9 && std::fabs(whole) < 1e15)
    std::swprintf(buffer, 64, L"%lld", static_cast<long long>(whole));
  else
    std::swprintf(buffer, 64, L"%.3f", value);
  return buffer;
}

// Both texts are filled even for kinds that use fewer; ReadStepFields ignores the surplus.
StepEditorFields FieldsFromStep(const ToolChangeStep& step) {
  return {step.kind, StepParamText(step.p1), StepParamText(step.p2)};
}

std::wstring ParamCue1(int kind) {
  // The case numbers are step kinds and must stay in agreement with the kStep constants, here and
  // in ParamCue2.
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

// Tool buttons and the action list work even while locked; the editing commands need Unlocked.
// Edits touch only the draft, and the scenarios in use change only on a successful save.
ScenarioCommandResult ScenarioEditorCommand(const ScenarioEditorContext& context, int id,
                                            const StepEditorFields& fields) {
  ScenarioEditorState& e = ScenarioEditor();
  ScenarioCommandResult result;
  if (id > kScenarioToolButtonBase && id <= kScenarioToolButtonBase + 5) {
    e.Tool = id - kScenarioToolButtonBase;
    e.Status.clear();
    // The old index belongs to the previous tool's list.
    e.SelectedStep = -1;
    e.FirstRow = 0;
    result.Handled = true;
    return result;
  }
  if (id == kScenarioActionCombo) {
    result.Handled = result.CuesChanged = true;
    return result;
  }
  // Ids outside the range stay unhandled for the caller. The test relies on the command ids from
  // kScenarioAdd to kScenarioSave being contiguous.
  if (id < kScenarioAdd || id > kScenarioSave) return result;
  result.Handled = true;
  if (!context.Unlocked) return result;

  std::vector<ToolChangeStep>& s = EditedScenario(e.Draft);
  // Counted before the edit, so it is out of date after an insert or erase.
  const int n = static_cast<int>(s.size());
  int& sel = e.SelectedStep;
  const bool valid = sel >= 0 && sel < n;
  switch (id) {
    case kScenarioAdd: {
      const StepFieldsRead read = ReadStepFields(fields);
      if (!read.Step) {
        e.Status = read.Error;
        break;
      }
      // With step 1 of 4 selected the new step goes to index 3 - 1 = 2; without a valid selection
      // it goes to the end. Selecting it makes repeated adds follow one another in order.
      const int at = valid ? sel + 1 : n;
      s.insert(s.begin() + at, *read.Step);
      sel = at;
      e.Status = UiPick(L"Adım eklendi (kaydetmeyi unutmayın)", L"Step added (remember to save)");
      break;
    }
    case kScenarioUpdate:
      if (valid) {
        const StepFieldsRead read = ReadStepFields(fields);
        if (!read.Step) {
          e.Status = read.Error;
          break;
        }
        s[sel] = *read.Step;
        e.Status = UiPick(L"Adım güncellendi (kaydetmeyi unutmayın)", L"Step updated (remember to save)");
      }
      break;
    case kScenarioDelete:
      if (valid) {
        s.erase(s.begin() + sel);
        const int count = static_cast<int>(s.size());
        // The selection passes to the step that moved up. Deleting index 2 of 3 selects 1, and
        // deleting the only step gives -1, no selection.
        if (sel >= count) sel = count - 1;
        result.ShowSelection = true;
        e.Status = UiPick(L"Adım silindi (kaydetmeyi unutmayın)", L"Step deleted (remember to save)");
      }
      break;
    case kScenarioUp:
      if (sel >= 1 && sel < n) {
        std::swap(s[sel - 1], s[sel]);
        // The selection follows the moved step, so repeated presses carry the same one along.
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
      // Without a confirmation callback nothing is reset.
      if (context.ConfirmDefaults && context.ConfirmDefaults(e.Tool)) {
        FillDefaultScenario(e.Tool, s);
        sel = -1;
        e.Status = UiPick(L"Varsayılan yüklendi (kaydetmeyi unutmayın)", L"Default loaded (remember to save)");
      }
      break;
    case kScenarioSave:
      // A tool change reads the scenarios in use step by step: they are
      // not replaced under a machine that is working.
      if (context.MachineBusy) {
        e.Status = UiPick(L"Kaydedilmedi: makine meşgul", L"Not saved: the machine is busy");
      } else if (context.Save && context.Save(e.Draft)) {
        // Reached only once the file is written; after a failed save the old scenarios stay in use
        // and the draft is kept for another try.
        if (context.InUse) *context.InUse = e.Draft;
        e.Status = UiPick(L"Kaydedildi: ToolChange.xml", L"Saved: ToolChange.xml");
      } else {
        e.Status = UiPick(L"HATA: ToolChange.xml yazılamadı", L"ERROR: ToolChange.xml could not be written");
      }
      break;
    default:
      break;
  }
  ScrollToSelection(e);
  return result;
}

bool ScenarioRowIsRunningStep(const ToolScenarios& in_use, int tool, int i, int32_t toolChangePhase,
                              int change_target, int step_index) {
  // step_index counts in the scenario in use, so the row is marked only while the draft equals it;
  // after an edit the same index could name another step.
  if (toolChangePhase == 0 || change_target != tool || i != step_index) return false;
  const std::vector<ToolChangeStep>* running = ScenarioFor(in_use, tool);
  const std::vector<ToolChangeStep>* shown = ScenarioFor(ScenarioEditor().Draft, tool);
  return running && shown && *running == *shown;
}

ScenarioEnables ScenarioEditorEnables(const ToolScenarios& scenarios, bool unlocked, int32_t toolChangePhase) {
  ScenarioEnables en;
  const std::vector<ToolChangeStep>* s = ScenarioFor(scenarios, ScenarioEditor().Tool);
  const int n = s ? static_cast<int>(s->size()) : 0;
  const int sel = ScenarioEditor().SelectedStep;
  en.Editable = unlocked && toolChangePhase == 0;
  const bool valid = sel >= 0 && sel < n;
  en.Update = en.Delete = en.Editable && valid;
  // With 4 steps and index 3 selected, Up is enabled and Down is not.
  en.Up = en.Update && sel >= 1;
  en.Down = en.Update && sel < n - 1;
  return en;
}

bool ScenarioEditorClick(const ToolScenarios& scenarios, int x, int y, double uiScale) {
  const double k = uiScale > 0.1 ? uiScale : 1.0;
  // Mouse positions are divided back to unscaled layout units, in which the list's rectangle is
  // given.
  const int X = static_cast<int>(x / k), Y = static_cast<int>(y / k);
  if (X < 270 || X > 670 || Y < 158 || Y > 444) return false;
  const std::vector<ToolChangeStep>* s = ScenarioFor(scenarios, ScenarioEditor().Tool);
  const int n = s ? static_cast<int>(s->size()) : 0;
  // Rows are 22 units high: Y 203 gives 45 / 22 = 2, and with FirstRow 3 that is step 5. A click
  // below the last step keeps the selection.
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
  // The lower bound must come last: for a list shorter than the window this limit is negative, and
  // the next line brings it back to 0.
  first = std::min(first, n - kScenarioRows);
  first = std::max(first, 0);
}

std::wstring ScenarioDefaultsQuestion(int tool) {
  wchar_t buffer[256];
  // Both language texts serve as the format, so each must keep exactly one %d for the tool.
  std::swprintf(buffer, 256,
                UiPick(L"T%d senaryosu varsayılan örneğe dönsün mü?\n(Kaydet'e basana kadar takım değişimleri ve dosya "
                       L"kayıtlı senaryoyu kullanır.)",
                       L"Reset the T%d scenario to the default example?\n(Tool changes and the file keep the saved "
                       L"scenario until you press Save.)"),
                tool);
  return buffer;
}
