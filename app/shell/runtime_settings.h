// The run-time copies of the settings that the motion code works from
// (CardMotionParams, ToolOffsetSettings, WorkZeroTable, the feed flags and
// HomeCornerFlags), mapped from SettingsValues / SettingsFlags, with the
// pulse/pitch floor and the texts of the settings window's fields. The
// themed warning box and the window fields themselves are the Win32 side's
// (LoadSettingsIntoWindow). GUI thread only.
#pragma once

#include "config_file.h"
#include "config_format.h"

#include <cstdint>
#include <string>
#include <vector>

struct CardMotionParams {
  int32_t PulseX = 0, PulseY = 0, PulseZ = 0;     // motor steps per revolution (I0, I2, I4)
  int32_t PitchX = 0, PitchY = 0, PitchZ = 0;     // mm per revolution (I1, I3, I5)
  int32_t TravelX = 0, TravelY = 0, TravelZ = 0;  // mm (I9, I10, I11)
  uint16_t BacklashX = 0, BacklashY = 0;          // µm (I46, I47)
  uint16_t G0Acceleration = 0;                    // I6, as SET_ACCELERATION takes it
  uint16_t G0Velocity = 0;                        // mm/min (I7)
  uint16_t G0Deceleration = 0;                    // I8
  uint16_t JogAcceleration = 0;                   // I15, as MOVE_POS takes it
  uint16_t JogVelocity = 0;                       // mm/min (I16)
  uint16_t JogDeceleration = 0;                   // I17
  int32_t SpindleMax = 0;                         // rpm (I14)
  uint16_t CornerAcceleration = 0;                // I18, as SET_IVME takes it
  uint16_t EntrySpeed = 0;                        // mm/min (I12)
  uint16_t ExitSpeed = 0;                         // mm/min (I13)
  uint16_t StartDelay = 0;                        // ms (I36)
};

struct HomeCornerFlags {
  bool TopRight = false;     // B4
  bool TopLeft = false;      // B5 without B4
  bool BottomRight = false;  // B6 without B4 and B5; none of the three: bottom left
};

struct RuntimeSettings {
  CardMotionParams Motion;
  float ToolOffsetMm[4][3] = {};  // T2..T5 by X, Y, Z, mm (I22..I33 / 1000)
  float WorkZeroMm[3][3] = {};    // G54..G56 by X, Y, Z, machine mm (I37..I45 / 1000)
  bool FeedPotentiometer = false;  // B1
  bool AutoFeed = false;           // B2
  HomeCornerFlags HomeCorner;
};

// A 32-bit setting as a 16-bit copy, saturated at 0 and 65535 (a typed -1 must not become 65535).
uint16_t SaturateToU16(int32_t value);

// Raises I0..I5 below 1 to 1 in record; true when any was raised.
bool ApplyPulsePitchFloor(ConfigRecord& record);

// The run-time copies of a record's settings.
RuntimeSettings MapRuntimeSettings(const ConfigRecord& record);

// One settings window field and the text it shows.
struct SettingsFieldText {
  int id;             // control id
  std::wstring text;  // decimal, or "%.3f" mm for offsets and work zeros
};

// The texts of the settings window's fields in load order: the integer
// fields (3017 shows I15, 3015 shows I17), the tool offsets 3022..3033 and
// the work zeros 3037..3045 in mm.
std::vector<SettingsFieldText> SettingsWindowFieldTexts(const ConfigRecord& record);

// A value in mm with three decimals, locale-free ("-1.500").
std::wstring FormatMillimetres3(double mm);

// What LoadRuntimeSettings did.
struct RuntimeLoadResult {
  ConfigFileStatus File = ConfigFileStatus::Missing;  // what ReadConfigSettings found
  bool PulsePitchRaised = false;  // I0..I5 had a value below 1
  bool ShowPulsePitchWarning = false;  // raised, and the warning was not yet due in this run
};

// The pure part of LoadSettingsIntoWindow: ReadConfigSettings, the
// pulse/pitch floor in memory (not in the file), then the run-time copies.
// The warning is due at most once per program run.
RuntimeLoadResult LoadRuntimeSettings();

// The current run-time copies.
const RuntimeSettings& CurrentRuntimeSettings();
const CardMotionParams& MotionParams();
// One zero of the run-time WorkZeroTable (a stored or typed work zero);
// an index outside 0..2 is ignored.
void SetRuntimeWorkZeroMm(int system, int axis, float mm);

// One offset of the run-time ToolOffsetSettings (a typed tool offset) of
// tool 2..5; any other tool or axis is ignored.
void SetRuntimeToolOffsetMm(int tool, int axis, float mm);

// The pulse/pitch warning's caption and text, by language (1 English, else Turkish).
const wchar_t* PulsePitchWarningCaption(int32_t language);
const wchar_t* PulsePitchWarningText(int32_t language);

// Back to the start-up state (tests).
void ResetRuntimeSettingsForTest();
