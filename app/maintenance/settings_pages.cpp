// The settings pages' window-free logic; see settings_pages.h.
#include "settings_pages.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <limits>

#include "config_file.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "runtime_settings.h"
#include "tool_change.h"
#include "tool_change_file.h"
#include "tool_change_scenario.h"
#include "card_calls.h"
#include "tool_setup.h"
#include "ui_texts.h"
#include "work_offsets.h"

namespace {

// The format arrives as a run-time pointer, so the compiler cannot check it: it must hold exactly
// one floating-point conversion, and the finished text with its terminator must fit the 96
// characters.
std::wstring Format(const wchar_t* format, double a) {
  wchar_t buffer[96];
  std::swprintf(buffer, 96, format, a);
  return buffer;
}

// The two conversions are filled in the order a, b. Callers pass a text picked by UiPick, so the
// Turkish and the English version must both carry the same two conversions in the same order.
std::wstring Format2(const wchar_t* format, double a, double b) {
  wchar_t buffer[128];
  std::swprintf(buffer, 128, format, a, b);
  return buffer;
}

// Takes one %d, under the same rule as Format2: a translation that drops or changes the conversion
// breaks one language only.
std::wstring FormatInt(const wchar_t* format, int a) {
  wchar_t buffer[96];
  std::swprintf(buffer, 96, format, a);
  return buffer;
}

// The leading decimal number of text in the C locale's form; none when no
// character converts.
std::optional<double> LeadingDecimal(const std::wstring& text) {
  if (text.empty()) return std::nullopt;
  const wchar_t* begin = text.c_str();
  wchar_t* end = nullptr;
  // wcstod sets errno on a range error and leaves it alone on success, so an ERANGE left by an
  // earlier call would otherwise be charged to this number.
  errno = 0;
  const double v = std::wcstod(begin, &end);
  if (end == begin) return std::nullopt;
  // wcstod also takes hexadecimal, "inf" and "nan": the fields hold decimals.
  for (const wchar_t* p = begin; p < end; ++p) {
    // The loop looks only at the characters wcstod consumed. "12 inch" still gives 12, since the
    // conversion ended before the i, while "0x10" is refused instead of being read as 16.
    if (*p == L'x' || *p == L'X' || *p == L'n' || *p == L'N' || *p == L'i' || *p == L'I') return std::nullopt;
  }
  // ERANGE is also reported for underflow. "1e400" overflows to infinity and is refused; a number
  // too small for a double comes back finite and is accepted.
  if (errno == ERANGE && !std::isfinite(v)) return std::nullopt;
  return v;
}

// A save of ToolChange.xml as the operator hears of it: the saved text, or
// the not-saved text with the writer's reason.
SettingsCommandReport ToolFileReport(bool written, std::wstring saved, std::wstring not_saved) {
  SettingsCommandReport r;
  if (written) {
    r.Status = std::move(saved);
    return r;
  }
  r.Status = std::move(not_saved);
  r.Failed = true;
  // The reason is read from the last write's result, so a report must be built straight after its
  // own save, before another write of ToolChange.xml replaces that result.
  r.Detail = ToolChangeWriteResultText(LastToolChangeWriteResult(), UiLanguage());
  return r;
}

// Tools count from 1 and list rows from 0: T3 gives row 2. A tool number outside 1 to 5 falls back
// to row 0, so the list has a valid selection in each case.
int ActiveToolListIndex() {
  const int32_t index = OperatorControls().ActiveTool - 1;
  return index >= 0 && index <= 4 ? index : 0;
}

}  // namespace

// The kind chooses the parser in StoreSettingsField, and an id of kind None is refused there. A
// new field must therefore be added to one of these ranges before its text can be stored.
SettingsFieldKind SettingsFieldKindOf(int id) {
  if ((id >= 3000 && id <= 3018) || (id >= 3034 && id <= 3036)) return SettingsFieldKind::Integer;
  if ((id >= 3022 && id <= 3033) || (id >= 3037 && id <= 3047)) return SettingsFieldKind::Millimetre;
  return SettingsFieldKind::None;
}

std::optional<int32_t> LeadingInteger(std::wstring_view text) {
  size_t i = 0;
  while (i < text.size() && std::iswspace(text[i])) ++i;
  bool negative = false;
  // One sign at most is taken. "+-5" stops at the minus with no digit read and gives none.
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  int64_t value = 0;
  size_t digits = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i, ++digits) {
    value = value * 10 + (text[i] - L'0');
    // The limit is checked at each digit, so a long row of digits cannot overflow the 64-bit
    // value. One more than the 32-bit maximum is let through because -2147483648 needs it; the
    // final range check refuses the same digits without the minus.
    if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return std::nullopt;
  }
  if (digits == 0) return std::nullopt;
  if (negative) value = -value;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::optional<float> LeadingMillimetres(std::wstring_view text) {
  const std::optional<double> v = LeadingDecimal(std::wstring(text));
  if (!v) return std::nullopt;
  // A finite double can still be too large for single precision, as "1e39" is, so finiteness is
  // tested again after the narrowing.
  const float f = static_cast<float>(*v);
  if (!std::isfinite(f)) return std::nullopt;
  return f;
}

std::optional<int32_t> MicrometresOf(float mm) {
  const double um = std::round(static_cast<double>(mm) * 1000.0);  // halves away from zero
  // The range is tested while the value is still a double, because converting an out-of-range
  // double to an integer is undefined. 12.5 mm gives 12500.
  if (!std::isfinite(um) || um < std::numeric_limits<int32_t>::min() || um > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(um);
}

int SettingIndexOfField(int id) {
  if (id == 3015) return 17;
  if (id == 3017) return 15;
  return id - 3000;
}

// Both kinds finish parsing before the first write, so a text that fails leaves the setting and
// its run-time copy in agreement. An empty field, as while the operator retypes a value, keeps the
// stored one.
bool StoreSettingsField(int id, std::wstring_view text) {
  if (text.empty()) return false;
  const int n = SettingIndexOfField(id);
  switch (SettingsFieldKindOf(id)) {
    case SettingsFieldKind::Integer: {
      const std::optional<int32_t> v = LeadingInteger(text);
      if (!v) return false;
      SetSettingValue(n, *v);
      return true;
    }
    case SettingsFieldKind::Millimetre: {
      // A run or sequence works from the zero it began with.
      if (id >= 3037 && id <= 3045 && MachineBusy()) return false;
      const std::optional<float> mm = LeadingMillimetres(text);
      if (!mm) return false;
      const std::optional<int32_t> um = MicrometresOf(*mm);
      if (!um) return false;
      // The setting is kept in whole micrometres while the run-time copies below take millimetres:
      // "1.25" is stored as 1250 and handed on as 1.25. Fields 3046 and 3047 have no run-time copy
      // here.
      SetSettingValue(n, *um);
      if (id >= 3022 && id <= 3033) {
        // The ids run row by row, three axes to a tool, starting at T2. Id 3027 gives k = 5, so
        // tool 2 + 1 = 3 and axis 2, the Z offset of T3.
        const int k = id - 3022;
        SetRuntimeToolOffsetMm(2 + k / 3, k % 3, *mm);
      } else if (id >= 3037 && id <= 3045) {
        // The same row order, counted from G54 as 0: id 3041 gives k = 4, so zero 1 (G55) and axis
        // 1 (Y).
        const int k = id - 3037;
        SetRuntimeWorkZeroMm(k / 3, k % 3, *mm);
      }
      return true;
    }
    case SettingsFieldKind::None:
      break;
  }
  return false;
}

uint32_t HomeSpeedShown(int32_t stored, uint16_t g0Velocity) {
  if (stored < 1) {
    // Integer division: a G0 velocity of 801 shows 400, and 0 or 1 would show 0, which is raised
    // to 1.
    const uint32_t half = g0Velocity / 2u;
    return half == 0 ? 1u : half;
  }
  return stored > 65535 ? 65535u : static_cast<uint32_t>(stored);
}

bool StoreHomeSpeedField(int id, std::wstring_view text, bool unlocked) {
  // Setting an edit control's text from the program also raises EN_CHANGE, so filling the fields
  // while locked reaches this function too and is turned away here.
  if (!unlocked || id < kHomeSpeedFieldX || id > kHomeSpeedFieldX + 2) return false;
  const std::optional<int32_t> v = LeadingInteger(text.substr(0, 15));
  if (!v || *v < 1) return false;
  // Ids 2042 to 2044 map to settings 48 to 50, so 2044 writes I50. A typed 70000 is stored as
  // 65535.
  SetSettingValue(48 + (id - kHomeSpeedFieldX), *v > 65535 ? 65535 : *v);
  return true;
}

std::optional<double> ReadEditNumberText(std::wstring_view text) {
  // Every comma becomes a point, so "12,5" reads as 12.5. A grouped "1.234,5" becomes "1.234.5"
  // and reads as 1.234, since the second point ends the number.
  std::wstring t(text.substr(0, 63));
  for (wchar_t& c : t)
    if (c == L',') c = L'.';
  return LeadingDecimal(t);
}

// A position or offset that is not valid leaves its text empty, which ApplyProbeFieldTexts
// understands. Speed is shown without decimals and distance with one, so taking the texts back
// rounds the stored values to that precision.
ProbeFieldTexts FormatProbeFields(const ProbeSettings& p) {
  ProbeFieldTexts t;
  if (p.XYValid) {
    t.SensorX = Format(L"%.3f", p.X);
    t.SensorY = Format(L"%.3f", p.Y);
  }
  if (p.DValid) t.Offset = Format(L"%.3f", p.D);
  t.Speed = Format(L"%.0f", p.Feed);
  t.Distance = Format(L"%.1f", p.Travel);
  t.TypeIndex = p.NC ? 0 : 1;
  return t;
}

void ApplyProbeFieldTexts(ProbeSettings& p, const ProbeFieldTexts& t) {
  const std::optional<double> x = ReadEditNumberText(t.SensorX);
  const std::optional<double> y = ReadEditNumberText(t.SensorY);
  // X and Y are taken as a pair: with one of them unreadable both old values stay, so the position
  // is never half new.
  if (x && y) {
    p.X = *x;
    p.Y = *y;
    p.XYValid = true;
  }
  if (const std::optional<double> d = ReadEditNumberText(t.Offset)) {
    p.D = *d;
    // Emptying the offset field is how the operator drops the reference. Text that is present but
    // unreadable leaves both the value and its flag alone.
    p.DValid = true;
  } else if (t.Offset.empty()) {
    p.DValid = false;
  }
  // A speed outside 1 to 5000 or a distance outside 1 to 500 keeps the previous value. TypeIndex
  // is not read in this function; the sensor type changes through SelectSensorTypeCommand.
  if (const std::optional<double> v = ReadEditNumberText(t.Speed); v && *v >= 1 && *v <= 5000) p.Feed = *v;
  if (const std::optional<double> v = ReadEditNumberText(t.Distance); v && *v >= 1 && *v <= 500) p.Travel = *v;
}

SettingsPageState& SettingsPages() {
  static SettingsPageState state;
  return state;
}

void SelectSettingsPage(int tab) {
  if (tab < 0 || tab > 7) return;
  SettingsPageState& s = SettingsPages();
  s.Tab = tab;
  // The mode follows from the page. Each mode remembers its own last page, which is where the USER
  // and MACHINE buttons return to.
  if (tab == kPageToolOffsets || tab == kPageWorkZeros) {
    s.Mode = 0;
    s.LastUserTab = tab;
  } else {
    s.Mode = 1;
    s.LastMachineTab = tab;
  }
}

std::vector<int> PageControlIds(int tab) {
  std::vector<int> ids;
  // With labels set, each field id is followed by its label's id, 3000 by 5000, so both are shown
  // and hidden together. The offset and zero grids have painted headings and list their fields
  // alone.
  auto fields = [&ids](std::initializer_list<int> list, bool labels) {
    for (int id : list) {
      ids.push_back(id);
      if (labels) ids.push_back(id + kFieldLabelOffset);
    }
  };
  switch (tab) {
    case kPageAxes:
      fields({3000, 3001, 3002, 3003, 3004, 3005, 3009, 3010, 3011, 3046, 3047}, true);
      break;
    case kPageSpeed:
      fields({3006, 3007, 3008, 3017, 3016, 3015, 3014, 3018, 3012, 3013}, true);
      break;
    case kPageOptions:
      fields({4006, 4004, 4005, 4010, 4007, 4008}, false);
      break;
    case kPageTiming:
      fields({3034, 3035, 3036}, true);
      break;
    case kPageToolOffsets:
      for (int id = 3022; id <= 3033; ++id) ids.push_back(id);
      break;
    case kPageWorkZeros:
      for (int id = 3037; id <= 3045; ++id) ids.push_back(id);
      break;
    case kPageFirmware:
      fields({4201, 4202}, false);
      break;
    default:
      break;
  }
  return ids;
}

// ShowSettingsTab hides this whole set before it shows one page, so a control missing from
// PageControlIds is not hidden by that step.
std::vector<int> AllPageControlIds() {
  std::vector<int> all;
  for (int tab = 0; tab < 8; ++tab)
    for (int id : PageControlIds(tab)) all.push_back(id);
  return all;
}

bool TabShownInMode(int tabId, int mode) {
  // These are the tab buttons of TOOL OFFSETS and WORK ZEROS: 2010 plus page 4 or 5.
  const bool userTab = tabId == 2014 || tabId == 2015;
  return mode == 0 ? userTab : !userTab;
}

SettingsStatusLine& SettingsStatus() {
  static SettingsStatusLine line;
  return line;
}

void SetSettingsStatus(std::wstring text, bool failed) {
  SettingsStatus().Text = std::move(text);
  SettingsStatus().Tick = NowMs();
  SettingsStatus().Failed = failed;
}

bool SettingsStatusShowing(uint32_t nowMs) {
  const SettingsStatusLine& s = SettingsStatus();
  // The unsigned difference survives the tick counter's wrap: a text stamped at 4294967040 and
  // asked about at 256 is 512 ms old.
  return !s.Text.empty() && static_cast<uint32_t>(nowMs - s.Tick) < kSettingsStatusShowMs;
}

std::wstring SettingsFooterText(bool statusShowing, const std::wstring& versionLine) {
  std::wstring footer = L"Plenar Q7 3 Axis CNC Control";
  // The version gives way while a status shows, because the window draws the status text on the
  // same line as the footer.
  if (!statusShowing) footer += L" \u2022 " + versionLine;
  return footer;
}

ActiveToolChoice SelectActiveToolCommand(int selection) {
  ActiveToolChoice choice;
  if (selection >= 0 && selection <= 4) {
    // The tool's outputs switch at once: not while the machine works.
    // The operator says which tool is down: the same as confirming it after
    // a cancelled change.
    const int tool = selection + 1;
    // The busy test comes first, so a working machine is not asked to confirm a tool at all. A
    // confirmation that returns false is reported as the same refusal.
    if (MachineBusy() || !ConfirmToolDown(tool)) {
      choice.Refused = true;
    } else {
      const bool written = LastToolChangeWriteResult() == ToolFileWriteResult::Ok;
      choice.Report = ToolFileReport(
          written, FormatInt(UiPick(L"Aktif takım: T%d (kaydedildi)", L"Active tool: T%d (saved)"), tool),
          FormatInt(UiPick(L"Aktif takım: T%d (KAYDEDİLMEDİ)", L"Active tool: T%d (NOT saved)"), tool));
    }
  }
  // The row is read back from the controls after the attempt, so a refused choice makes the list
  // jump back to the tool still in force.
  choice.ListIndex = ActiveToolListIndex();
  return choice;
}

WorkSystemChoice SelectWorkSystemCommand(int selection) {
  WorkSystemChoice choice;
  // Every run and sequence works in the system it began in; the card's
  // positions are rewritten once the axes stand (WorkZeroWriteAllowed).
  if (selection >= 0 && selection <= 2 && !MachineBusy()) {
    const int32_t w = 54 + selection;
    // Choosing the system already in use writes nothing to the card and leaves the preview alone;
    // the status text is still given.
    if (w != OperatorControls().WorkSystem) {
      OperatorControls().WorkSystem = w;
      // The card is rewritten only when connected and homed. Otherwise the choice is held in the
      // operator controls alone.
      if (CardLinkState().Connected && MachineStatus().Homed) ApplyWorkZeroToCard();
      PreviewRefitRequest() = LoadedProgram().Loaded != 0;
    }
    choice.Status = FormatInt(UiPick(L"Seçili iş koordinatı: G%d", L"Selected work coordinate: G%d"),
                              OperatorControls().WorkSystem);
  }
  const int32_t index = OperatorControls().WorkSystem - 54;
  choice.ListIndex = index >= 0 && index <= 2 ? index : 0;
  return choice;
}

std::optional<SettingsCommandReport> SelectSensorTypeCommand(int selection, bool unlocked) {
  if (!unlocked || selection < 0 || selection > 1) return std::nullopt;
  // The type is in force from here whatever the write below returns; the report tells the operator
  // whether it also reached the file.
  CurrentProbeSettings().NC = selection == 0;
  const bool written = SaveToolChangeXml(OperatorControls().ActiveTool);
  if (selection == 0)
    return ToolFileReport(written,
                          UiPick(L"Sensör tipi: NC (normalde kapalı) – kaydedildi.",
                                 L"Sensor type: NC (normally closed) – saved."),
                          UiPick(L"Sensör tipi: NC (normalde kapalı) – KAYDEDİLMEDİ.",
                                 L"Sensor type: NC (normally closed) – NOT saved."));
  return ToolFileReport(
      written, UiPick(L"Sensör tipi: NO (normalde açık) – kaydedildi.", L"Sensor type: NO (normally open) – saved."),
      UiPick(L"Sensör tipi: NO (normalde açık) – KAYDEDİLMEDİ.", L"Sensor type: NO (normally open) – NOT saved."));
}

std::optional<SettingsCommandReport> ProbeFieldsLeftCommand(const ProbeFieldTexts& texts, bool unlocked) {
  if (!unlocked) return std::nullopt;
  // All five texts are taken, not only that of the field just left, so the fields must be showing
  // current values whenever one of them loses the focus.
  ApplyProbeFieldTexts(CurrentProbeSettings(), texts);
  const bool written = SaveToolChangeXml(OperatorControls().ActiveTool);
  return ToolFileReport(written, UiPick(L"Probe ayarı kaydedildi.", L"Probe setting saved."),
                        UiPick(L"Probe ayarı KAYDEDİLMEDİ.", L"Probe setting NOT saved."));
}

std::optional<SettingsCommandReport> TakeSensorPositionCommand(bool unlocked) {
  if (!unlocked) return std::nullopt;
  // This is a hint and not a failed write: Failed stays false, so the window shows the status line
  // without a box.
  if (!CardLinkState().Connected || !MachineStatus().Homed) {
    SettingsCommandReport r;
    r.Status = UiPick(L"Önce kartı bağlayıp home yapın.", L"Connect the card and home first.");
    return r;
  }
  ProbeSettings& p = CurrentProbeSettings();
  p.X = LivePositions().Machine[0];
  p.Y = LivePositions().Machine[1];
  p.XYValid = true;
  const bool written = SaveToolChangeXml(OperatorControls().ActiveTool);
  return ToolFileReport(
      written,
      Format2(UiPick(L"Sensör konumu kaydedildi: X %.3f  Y %.3f", L"Sensor position saved: X %.3f  Y %.3f"), p.X, p.Y),
      Format2(UiPick(L"Sensör konumu KAYDEDİLMEDİ: X %.3f  Y %.3f", L"Sensor position NOT saved: X %.3f  Y %.3f"), p.X,
              p.Y));
}

SettingsCommandReport UserSaveCommand(const ProbeFieldTexts& probeTexts) {
  uint64_t total = 0, run = 0;
  int32_t parts = 0;
  // WriteConfigXml takes the interface choices and counters as arguments. They are read from the
  // file first and handed back unchanged, so that this save does not replace them with the
  // session's values.
  const bool dark = ReadConfigDarkMode();
  const int32_t language = ReadConfigLanguage();
  ReadConfigCounters(&total, &run, &parts);
  const ConfigWriteResult config = WriteConfigXml(dark, language, total, run, parts);
  ApplyProbeFieldTexts(CurrentProbeSettings(), probeTexts);
  // ToolChange.xml is written even when the settings file failed. Each write has its own result,
  // and the report below covers the four combinations.
  const bool tools = SaveToolChangeXml(OperatorControls().ActiveTool);
  SettingsCommandReport r;
  if (config == ConfigWriteResult::Ok && tools) {
    r.Status = UiPick(L"Kullanıcı ayarları kaydedildi.", L"User settings saved.");
    return r;
  }
  r.Failed = true;
  if (config != ConfigWriteResult::Ok) {
    r.Status = UiPick(L"Kullanıcı ayarları KAYDEDİLMEDİ.", L"User settings were NOT saved.");
    r.Detail = ConfigWriteResultText(config, UiLanguage());
  } else {
    r.Status = UiPick(L"Ayarlar kaydedildi; ToolChange.xml KAYDEDİLMEDİ.", L"Settings saved; ToolChange.xml NOT saved.");
  }
  if (!tools) {
    // With both writes failed the box holds both reasons, set apart by a blank line.
    if (!r.Detail.empty()) r.Detail += L"\n\n";
    r.Detail += ToolChangeWriteResultText(LastToolChangeWriteResult(), UiLanguage());
  }
  return r;
}

std::optional<std::wstring> MachineSaveRefusal(bool firmware_update_busy) {
  // The firmware update is tested first, so its text wins when the machine is busy as well.
  if (firmware_update_busy)
    return std::wstring(UiPick(L"Firmware güncellemesi sürerken ayarlar kaydedilemez.",
                               L"The settings cannot be saved while a firmware update runs."));
  if (MachineBusy())
    return std::wstring(UiPick(L"Makine çalışırken ayarlar kaydedilemez.\n", L"The settings cannot be saved while the machine is working.\n")) +
           ReasonText(BusyReason());
  return std::nullopt;
}

void SelectHomeCornerCommand(int id) {
  // At most one of the three flags ends up set. Id 4005, the bottom left corner, has none of its
  // own: pressing it clears all three.
  SetSettingFlag(4, id == 4004);
  SetSettingFlag(5, id == 4006);
  SetSettingFlag(6, id == 4010);
}

bool ToggleFeedFlagCommand(int id) {
  // The new state is returned because the check boxes do not toggle themselves; the window sets
  // the mark from it. An id other than 4007 is taken as the automatic feed box.
  OperatorControlsRecord& oc = OperatorControls();
  if (id == 4007) {
    oc.FeedPotentiometer = !oc.FeedPotentiometer;
    SetSettingFlag(1, oc.FeedPotentiometer);
    return oc.FeedPotentiometer;
  }
  oc.AutoFeed = !oc.AutoFeed;
  SetSettingFlag(2, oc.AutoFeed);
  return oc.AutoFeed;
}

KeypadAction ApplyKeypadKey(std::wstring& field, int key, bool unlocked) {
  if (key >= 4100 && key <= 4109) {
    // A tenth digit is dropped without a message, which keeps the text within what
    // ParseNewSettingsPassword accepts.
    if (field.size() < 9) field.push_back(static_cast<wchar_t>(L'0' + (key - 4100)));
    return KeypadAction::None;
  }
  if (key == 4112) {
    if (!field.empty()) field.pop_back();
    return KeypadAction::None;
  }
  if (key == 4110) {
    // Lock leaves the text alone here: the window then locks, and ApplySettingsLockState empties
    // the field.
    if (unlocked) return KeypadAction::Lock;
    field.clear();
    return KeypadAction::None;
  }
  if (key == 4111 && !unlocked) return KeypadAction::CheckUnlock;
  return KeypadAction::None;
}
