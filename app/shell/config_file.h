// The settings file ConfigQ7.xml and the in-memory settings arrays
// (SettingsFlags B0..B99, SettingsValues I0..I99, the settings password's
// hash). Owns the arrays and the file's health: readers never throw; a
// missing file is a first run, a damaged one (unreadable, cut, a missing or
// bad attribute) leaves memory as it is, is reported once, and no writer but
// the explicit machine save replaces it. Every write is atomic and each
// writer takes from memory only the fields it owns, the rest from the file.
// GUI thread only.
#pragma once

#include "config_format.h"

#include <bitset>
#include <cstdint>
#include <filesystem>
#include <string>

// Health of the file as the last read or write found it.
enum class ConfigFileStatus {
  Intact,   // read whole and good
  Missing,  // no file: a first run, defaults
  Damaged,  // exists but unreadable, cut or incomplete
};

enum class ConfigWriteResult {
  Ok,
  RefusedDamaged,  // the stored file is damaged; only the machine save replaces it
  WriteFailed,     // the file could not be written; the old one stays
};

// --- The in-memory arrays (zero at start-up) ---

// SettingsFlags[n], n 0..99 (false outside).
bool SettingFlag(int n);
// Sets SettingsFlags[n] (ignored outside 0..99).
void SetSettingFlag(int n, bool on);
// SettingsValues[n], n 0..99 (0 outside).
int32_t SettingValue(int n);
// Sets SettingsValues[n] (ignored outside 0..99).
void SetSettingValue(int n, int32_t value);
// The held password hash (empty: none).
const std::string& SettingsPasswordHash();
// Holds a new password hash (the machine save's new password); written by the next save that owns it.
void SetSettingsPasswordHash(const std::string& hash);
// A copy of the arrays and the hash (interface and counters left at defaults).
ConfigRecord SettingsSnapshot();

// --- Readers (each opens, reads and closes the file) ---

// The Language attribute; 0 when the file or the attribute is missing or bad.
int32_t ReadConfigLanguage();
// True when IsDarkMode is 1, false for any other number; true when missing or bad.
bool ReadConfigDarkMode();
// Sets the three to 0, then to the Counters attributes found good.
ConfigFileStatus ReadConfigCounters(uint64_t* totalMachMs, uint64_t* machRunMs, int32_t* partCount);
// B0..B99, I0..I99 and the password hash into memory, only from an intact
// file; a missing or damaged file leaves memory unchanged.
ConfigFileStatus ReadConfigSettings();

// --- Writers ---

// Writes the whole file from the given interface and counter values and all
// of memory's arrays; refused while the stored file is damaged.
ConfigWriteResult WriteConfigXml(bool isDark, int32_t language, uint64_t totalMachMs,
                                 uint64_t machRunMs, int32_t partCount);

// What one writer takes from memory or its arguments; all else is copied
// from the stored file (from memory when there is no file yet).
struct ConfigOwnedFields {
  bool OwnsDarkMode = false;
  bool IsDarkMode = true;
  bool OwnsLanguage = false;
  int32_t Language = 0;
  bool OwnsCounters = false;
  ConfigCounters Counters;
  std::bitset<kSettingsCount> Flags;   // B indices taken from memory
  std::bitset<kSettingsCount> Values;  // I indices taken from memory
  bool OwnsPassword = false;           // the hash (and I99) from memory
  bool ReloadMemory = false;           // afterwards memory's arrays = the stored ones
  bool ReplaceDamaged = false;         // the explicit machine save only
};

// The general writer behind the named saves below.
ConfigWriteResult SaveConfigFields(const ConfigOwnedFields& owned);

// F4: the dark mode given; all else as stored, memory reloaded from the file.
ConfigWriteResult SaveDarkModeToConfig(bool isDark);
// Shutdown: the live counters; all else as stored, memory reloaded from the file.
ConfigWriteResult SaveCountersToConfig(uint64_t totalMachMs, uint64_t machRunMs, int32_t partCount);
// The header's TR/EN switch: the new language; all else as stored, memory reloaded.
ConfigWriteResult SaveLanguageToConfig(int32_t language);
// The machine save: every setting and the password from memory, interface
// and counters as stored; the one writer that may replace a damaged file.
ConfigWriteResult SaveSettingsToConfig();
// A work-zero save: B(20+3w+a) and I(37+3w+a) from memory, all else as stored.
ConfigWriteResult SaveWorkZeroToConfig(int system, int axis);
// Any other save of part of the settings (user page, G28 key): the given indices from memory.
ConfigWriteResult SaveSettingsSubsetToConfig(const std::bitset<kSettingsCount>& flags,
                                             const std::bitset<kSettingsCount>& values);

// --- Health and messages ---

// What the last read or write found of the file.
ConfigFileStatus ConfigHealth();
// True once per damage episode (until the file reads intact again): the caller tells the operator.
bool TakeConfigDamageNotice();
// The operator's text for a damaged file, by language (1 English, else Turkish).
const wchar_t* ConfigDamagedText(int32_t language);
// The operator's text for a write result other than Ok, by language.
const wchar_t* ConfigWriteResultText(ConfigWriteResult result, int32_t language);

// The file's place: DataPaths' ConfigFilePath() unless a test overrides it (empty: back to that).
void SetConfigFilePathForTest(const std::filesystem::path& path);

// Back to the start-up state: arrays zero, no hash, no pending notice (tests).
void ResetConfigStateForTest();
