// The settings pages' logic that needs no window: which setting a field
// edits and how its text is taken, the home speed and probe field texts,
// the page and mode bookkeeping with the controls each page shows, the
// status line's timing, and the page commands that change machine state.
// The Win32 window reads and writes the controls and calls these.
// GUI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool_change_file.h"

// --- Settings fields -----------------------------------------------------

enum class SettingsFieldKind { None, Integer, Millimetre };

// 3000..3018 and 3034..3036 integer fields, 3022..3033 and 3037..3047 mm
// fields (3019..3021 do not exist).
SettingsFieldKind SettingsFieldKindOf(int id);

// The leading integer of text (optional white space and sign, decimal
// digits); none without digits, for "-" alone or outside 32 bits.
std::optional<int32_t> LeadingInteger(std::wstring_view text);

// The leading decimal number of text as a single-precision value (a comma
// ends the number); none without a finite number.
std::optional<float> LeadingMillimetres(std::wstring_view text);

// mm as whole micrometres, halves away from zero; none outside 32 bits.
std::optional<int32_t> MicrometresOf(float mm);

// The setting a field edits: I(id - 3000), except that the field captioned
// JOG ACCELERATION has id 3017 and edits I15 and the one captioned JOG
// DECELERATION has id 3015 and edits I17 (the settings load fills them so).
int SettingIndexOfField(int id);

// Stores a field's text into the setting it edits and, for tool
// offsets and work zeros, into their run-time copies (the work zero's
// valid flag stays as it is). Text that is not a number changes nothing;
// false then.
bool StoreSettingsField(int id, std::wstring_view text);

// --- Home speeds ---------------------------------------------------------

constexpr int kHomeSpeedFieldX = 2042;  // 2043 Y, 2044 Z; I48..I50

// What a home speed field shows for its stored value: the value, or half
// the G0 velocity (at least 1) while it is unset, at most 65535.
uint32_t HomeSpeedShown(int32_t stored, uint16_t g0Velocity);

// Stores a typed home speed (leading integer of at most 15 characters,
// at least 1, limited to 65535) in I48..I50; only while unlocked.
bool StoreHomeSpeedField(int id, std::wstring_view text, bool unlocked);

// --- Probe fields --------------------------------------------------------

// ReadEditNumber's rule: at most 63 characters, ',' read as '.', the
// leading decimal number; none when nothing converts.
std::optional<double> ReadEditNumberText(std::wstring_view text);

// The texts of the probe fields 2036..2040 and the sensor type list's index.
struct ProbeFieldTexts {
  std::wstring SensorX, SensorY, Offset, Speed, Distance;
  int TypeIndex = 0;  // 0 NC, 1 NO
};
ProbeFieldTexts FormatProbeFields(const ProbeSettings& probe);

// Takes the five field texts into probe as far as each is valid.
void ApplyProbeFieldTexts(ProbeSettings& probe, const ProbeFieldTexts& texts);

// --- Pages, modes, visible controls --------------------------------------

enum : int {
  kPageAxes = 0, kPageSpeed = 1, kPageOptions = 2, kPageTiming = 3,
  kPageToolOffsets = 4, kPageWorkZeros = 5, kPageToolsM6 = 6, kPageFirmware = 7,
};

struct SettingsPageState {
  int Tab = 0;           // SettingsTab
  int Mode = 1;          // SettingsMode: 0 USER, 1 MACHINE
  int LastUserTab = 5;   // LastUserTab
  int LastMachineTab = 0;
};
SettingsPageState& SettingsPages();

// Makes tab the current page and derives the mode; a tab outside 0..7 is ignored.
void SelectSettingsPage(int tab);

// The label of a settings field has the id of its field plus this.
constexpr int kFieldLabelOffset = 2000;

// The page controls a page shows in ShowSettingsTab's page step (fields,
// their labels, option buttons, Write and Cancel); TOOLS / M6 shows none here.
std::vector<int> PageControlIds(int tab);
// Every control of PageControlIds over all pages.
std::vector<int> AllPageControlIds();

// Whether a tab button is shown in the mode.
bool TabShownInMode(int tabId, int mode);

// --- Status line ---------------------------------------------------------

constexpr uint32_t kSettingsStatusShowMs = 5000;

struct SettingsStatusLine {
  std::wstring Text;    // SettingsStatusText
  uint32_t Tick = 0;    // SettingsStatusTick
  bool Failed = false;  // the text says what was not done: drawn in the failure colour
};
SettingsStatusLine& SettingsStatus();
void SetSettingsStatus(std::wstring text, bool failed = false);  // stamps it with NowMs()
bool SettingsStatusShowing(uint32_t nowMs);
std::wstring SettingsFooterText(bool statusShowing, const std::wstring& versionLine);

// --- Page commands (status text when one is due) -------------------------

// What a page command that saves tells the operator: the status line, and,
// when a write failed or was refused, the reason for a box. Nothing that
// was not written is ever called saved.
struct SettingsCommandReport {
  std::wstring Status;
  bool Failed = false;  // a write failed or was refused
  std::wstring Detail;  // the reason, when Failed
};

// The active tool list's choice (0..4) while the machine is not busy: the
// tool, ToolChange.xml, the tool's outputs. The list is set back to the
// returned index in every case; a busy machine refuses with a beep.
struct ActiveToolChoice {
  std::optional<SettingsCommandReport> Report;  // none: nothing was done
  bool Refused = false;                          // the machine was busy
  int ListIndex = 0;
};
ActiveToolChoice SelectActiveToolCommand(int selection);

// The work system list's choice (0..2) while idle; the list is set back to
// the returned index in every case.
struct WorkSystemChoice {
  std::optional<std::wstring> Status;
  int ListIndex = 0;
};
WorkSystemChoice SelectWorkSystemCommand(int selection);

// The sensor type list (0 NC, 1 NO), only while unlocked; saved at once.
std::optional<SettingsCommandReport> SelectSensorTypeCommand(int selection, bool unlocked);

// A probe field lost the focus: the texts taken and saved, only while unlocked.
std::optional<SettingsCommandReport> ProbeFieldsLeftCommand(const ProbeFieldTexts& texts, bool unlocked);

// Take current X / Y, only while unlocked.
std::optional<SettingsCommandReport> TakeSensorPositionCommand(bool unlocked);

// The USER save: the settings file with the interface choices and counters
// as stored, then the probe fields and ToolChange.xml.
SettingsCommandReport UserSaveCommand(const ProbeFieldTexts& probeTexts);

// Why the MACHINE save, which ends the program, may not run now: a firmware
// update is under way, or the machine is busy. None: it may.
std::optional<std::wstring> MachineSaveRefusal(bool firmware_update_busy);

// The home corner radio buttons: B4, B5, B6 from the pressed id.
void SelectHomeCornerCommand(int id);
// The two check boxes 4007 / 4008: the run-time flag inverted and B1 / B2 = it.
bool ToggleFeedFlagCommand(int id);

// --- Keypad ----------------------------------------------------------------

// What a released keypad key (4100..4109 digits, 4110 Lock, 4111 Unlock,
// 4112 backspace) asks for beyond its change to the password field.
enum class KeypadAction { None, Lock, CheckUnlock };
// Applies the key to the field's text (at most 9 digits; Lock while locked
// empties it) and says what the window must do next.
KeypadAction ApplyKeypadKey(std::wstring& field, int key, bool unlocked);
