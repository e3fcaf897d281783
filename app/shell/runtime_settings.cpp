// The run-time copies of the settings. Owns RuntimeSettings and the
// once-per-run pulse/pitch warning flag; reads the arrays only through
// config_file.h. The window fields and the warning box are the Win32 side's.
// GUI thread only.
#include "runtime_settings.h"

#include <charconv>
#include <cmath>

namespace {

struct RuntimeState {
  RuntimeSettings copies;                 // what the motion code works from
  bool pulse_pitch_warning_shown = false;  // PulsePitchWarningShown: once per program run
};

// Built on the first call and kept until the program ends. Later loads and the test reset assign
// into this same object, so references handed out by CurrentRuntimeSettings and MotionParams stay
// valid, though their contents change.
RuntimeState& State() {
  static RuntimeState state;
  return state;
}

// Widens char by char without decoding, so it is right only for ASCII input such as the number
// texts made here.
std::wstring Widen(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::wstring DecimalText(int32_t v) { return Widen(std::to_string(v)); }

// The integer fields in load order: id and the setting it shows. The jog
// acceleration and deceleration fields sit at swapped ids.
struct IntegerField {
  int id;
  int setting;
};
constexpr IntegerField kIntegerFields[] = {
    {3000, 0},  {3001, 1},  {3009, 9},  {3046, 46}, {3002, 2},  {3003, 3},  {3010, 10}, {3047, 47},
    {3004, 4},  {3005, 5},  {3011, 11}, {3006, 6},  {3007, 7},  {3008, 8},  {3017, 15}, {3016, 16},
    {3015, 17}, {3014, 14}, {3018, 18}, {3012, 12}, {3013, 13}, {3034, 34}, {3035, 35}, {3036, 36},
};

}  // namespace

// The range checks must come before the cast, which alone would wrap: 70000 would become 4464
// instead of 65535.
uint16_t SaturateToU16(int32_t value) {
  if (value < 0) return 0;
  if (value > 65535) return 65535;
  return static_cast<uint16_t>(value);
}

bool ApplyPulsePitchFloor(ConfigRecord& record) {
  bool raised = false;
  // The loop does not stop at the first low value, so one call raises all six: 0, 5, -3, 5, 400, 5
  // becomes 1, 5, 1, 5, 400, 5.
  for (int n = 0; n <= 5; ++n) {
    if (record.Values[n] < 1) {
      record.Values[n] = 1;
      raised = true;
    }
  }
  return raised;
}

RuntimeSettings MapRuntimeSettings(const ConfigRecord& r) {
  const auto& I = r.Values;
  const auto& B = r.Flags;
  RuntimeSettings s;
  CardMotionParams& m = s.Motion;
  m.PulseX = I[0];
  m.PitchX = I[1];
  m.PulseY = I[2];
  m.PitchY = I[3];
  m.PulseZ = I[4];
  m.PitchZ = I[5];
  m.TravelX = I[9];
  m.TravelY = I[10];
  m.TravelZ = I[11];
  m.BacklashX = SaturateToU16(I[46]);
  m.BacklashY = SaturateToU16(I[47]);
  m.G0Acceleration = SaturateToU16(I[6]);
  m.G0Velocity = SaturateToU16(I[7]);
  m.G0Deceleration = SaturateToU16(I[8]);
  m.JogAcceleration = SaturateToU16(I[15]);
  m.JogVelocity = SaturateToU16(I[16]);
  m.JogDeceleration = SaturateToU16(I[17]);
  m.SpindleMax = I[14];
  m.CornerAcceleration = SaturateToU16(I[18]);
  m.EntrySpeed = SaturateToU16(I[12]);
  m.ExitSpeed = SaturateToU16(I[13]);
  m.StartDelay = SaturateToU16(I[36]);
  // Each tool takes three consecutive settings from I22. For T4 (t = 2) and Y (a = 1) the index is
  // 22 + 6 + 1 = 29, and a stored -1500 becomes -1.5 mm.
  for (int t = 0; t < 4; ++t)
    for (int a = 0; a < 3; ++a) s.ToolOffsetMm[t][a] = static_cast<float>(I[22 + 3 * t + a] / 1000.0);
  for (int w = 0; w < 3; ++w)
    for (int a = 0; a < 3; ++a) s.WorkZeroMm[w][a] = static_cast<float>(I[37 + 3 * w + a] / 1000.0);
  s.FeedPotentiometer = B[1];
  s.AutoFeed = B[2];
  // At most one corner flag comes out true, with B4 before B5 before B6. With B4 and B6 both set,
  // only TopRight is true.
  s.HomeCorner.TopRight = B[4];
  s.HomeCorner.TopLeft = B[5] && !B[4];
  s.HomeCorner.BottomRight = B[6] && !B[4] && !B[5];
  return s;
}

std::wstring FormatMillimetres3(double mm) {
  // to_chars writes no terminating zero, so the text's length comes from r.ptr. A number too long
  // for the buffer gives an error and shows as 0.000.
  char text[48];
  const auto r = std::to_chars(text, text + sizeof text, mm, std::chars_format::fixed, 3);
  if (r.ec != std::errc()) return L"0.000";
  std::wstring w = Widen(std::string_view(text, static_cast<size_t>(r.ptr - text)));
  // A small negative value rounds to a signed zero: -0.0004 gives "-0.000", which is shown without
  // the sign.
  if (w == L"-0.000") w = L"0.000";
  return w;
}

std::vector<SettingsFieldText> SettingsWindowFieldTexts(const ConfigRecord& r) {
  std::vector<SettingsFieldText> fields;
  // The 21 are the 12 tool offset fields and the 9 work zero fields added after the table.
  fields.reserve(std::size(kIntegerFields) + 21);
  for (const IntegerField& f : kIntegerFields) {
    // The backlash fields show millimetres like every other length field; the
    // window stores what they show back as micrometres.
    const bool backlash = f.id == 3046 || f.id == 3047;
    fields.push_back({f.id, backlash ? FormatMillimetres3(r.Values[f.setting] / 1000.0) : DecimalText(r.Values[f.setting])});
  }
  for (int n = 22; n <= 33; ++n) fields.push_back({3000 + n, FormatMillimetres3(r.Values[n] / 1000.0)});
  for (int n = 37; n <= 45; ++n) fields.push_back({3000 + n, FormatMillimetres3(r.Values[n] / 1000.0)});
  return fields;
}

RuntimeLoadResult LoadRuntimeSettings() {
  RuntimeLoadResult result;
  result.File = ReadConfigSettings();
  ConfigRecord r = SettingsSnapshot();
  result.PulsePitchRaised = ApplyPulsePitchFloor(r);
  if (result.PulsePitchRaised) {
    // The floor was applied to the local copy r only. Writing the values back makes a later
    // SettingsSnapshot, from which LoadSettingsIntoWindow fills the fields, agree with the
    // run-time copies.
    for (int n = 0; n <= 5; ++n) SetSettingValue(n, r.Values[n]);
    RuntimeState& s = State();
    if (!s.pulse_pitch_warning_shown) {
      s.pulse_pitch_warning_shown = true;
      result.ShowPulsePitchWarning = true;
    }
  }
  // Replaces the copies as a whole, so values put in by SetRuntimeWorkZeroMm or
  // SetRuntimeToolOffsetMm give way to those of the record.
  State().copies = MapRuntimeSettings(r);
  return result;
}

const RuntimeSettings& CurrentRuntimeSettings() { return State().copies; }

const CardMotionParams& MotionParams() { return State().copies.Motion; }

void SetRuntimeWorkZeroMm(int system, int axis, float mm) {
  if (system < 0 || system > 2 || axis < 0 || axis > 2) return;
  State().copies.WorkZeroMm[system][axis] = mm;
}

void SetRuntimeToolOffsetMm(int tool, int axis, float mm) {
  if (tool < 2 || tool > 5 || axis < 0 || axis > 2) return;
  // Tools 2 to 5 use rows 0 to 3, so the range check above also keeps the row index inside the
  // array.
  State().copies.ToolOffsetMm[tool - 2][axis] = mm;
}

const wchar_t* PulsePitchWarningCaption(int32_t language) {
  return language == 1 ? L"Settings Warning" : L"Ayar Uyarısı";
}

const wchar_t* PulsePitchWarningText(int32_t language) {
  return language == 1
             ? L"An axis PULSE / PITCH value in the settings file is 0 or invalid.\n\nA temporary safe value is used. "
               L"Please check and save Setup > Axes."
             : L"Ayar dosyasında eksen PULSE / HATVE değeri 0 veya hatalı.\n\nGüvenlik için geçici değer kullanılıyor. "
               L"Lütfen Ayarlar > Eksenler sayfasını kontrol edip kaydedin.";
}

// Clears the warning flag too, so the next load that raises a value asks for the warning again.
void ResetRuntimeSettingsForTest() { State() = RuntimeState(); }
