// ConfigQ7.xml on disk and the in-memory settings arrays. Owns
// SettingsFlags, SettingsValues, the password hash and the file's health.
// Each reader opens, reads whole and closes the file; each writer re-reads
// the stored file, takes from memory only what it owns and replaces the file
// atomically. A damaged file is never replaced except by the machine save.
// GUI thread only.
#include "config_file.h"

#include "atomic_file.h"
#include "data_paths.h"
#include "password_hash.h"

#include <string>

namespace fs = std::filesystem;

namespace {

struct ConfigState {
  std::array<bool, kSettingsCount> flags{};      // SettingsFlags B0..B99
  std::array<int32_t, kSettingsCount> values{};  // SettingsValues I0..I99
  std::string password_hash;                     // empty: none held
  ConfigFileStatus health = ConfigFileStatus::Missing;
  bool notice_pending = false;  // a damaged read is waiting to be told
  bool notice_given = false;    // this damage episode was already told
  fs::path path_override;       // tests only
};

ConfigState& State() {
  static ConfigState state;
  return state;
}

fs::path FilePath() {
  const ConfigState& s = State();
  return s.path_override.empty() ? ConfigFilePath() : s.path_override;
}

struct StoredFile {
  ConfigFileStatus status = ConfigFileStatus::Missing;
  ConfigParse parse;
};

void NoteHealth(ConfigFileStatus status) {
  ConfigState& s = State();
  s.health = status;
  if (status == ConfigFileStatus::Damaged) {
    if (!s.notice_given) {
      s.notice_given = true;
      s.notice_pending = true;
    }
  } else {
    s.notice_given = false;
    s.notice_pending = false;
  }
}

StoredFile LoadStored() {
  StoredFile f;
  const fs::path path = FilePath();
  if (!PathExists(path)) {
    f.status = ConfigFileStatus::Missing;
  } else {
    std::string text;
    if (!ReadWholeFile(path, &text)) {
      f.status = ConfigFileStatus::Damaged;
    } else {
      f.parse = ParseConfigText(text);
      f.status = f.parse.Complete() ? ConfigFileStatus::Intact : ConfigFileStatus::Damaged;
    }
  }
  NoteHealth(f.status);
  return f;
}

bool ValidIndex(int n) { return n >= 0 && n < kSettingsCount; }

void CopyArraysToMemory(const ConfigRecord& r) {
  ConfigState& s = State();
  s.flags = r.Flags;
  s.values = r.Values;
}

}  // namespace

bool SettingFlag(int n) { return ValidIndex(n) && State().flags[n]; }

void SetSettingFlag(int n, bool on) {
  if (ValidIndex(n)) State().flags[n] = on;
}

int32_t SettingValue(int n) { return ValidIndex(n) ? State().values[n] : 0; }

void SetSettingValue(int n, int32_t value) {
  if (ValidIndex(n)) State().values[n] = value;
}

const std::string& SettingsPasswordHash() { return State().password_hash; }

void SetSettingsPasswordHash(const std::string& hash) { State().password_hash = hash; }

ConfigRecord SettingsSnapshot() {
  const ConfigState& s = State();
  ConfigRecord r;
  r.Flags = s.flags;
  r.Values = s.values;
  r.PasswordHash = s.password_hash;
  return r;
}

int32_t ReadConfigLanguage() { return LoadStored().parse.Language.value_or(0); }

bool ReadConfigDarkMode() { return LoadStored().parse.IsDarkMode.value_or(true); }

ConfigFileStatus ReadConfigCounters(uint64_t* totalMachMs, uint64_t* machRunMs, int32_t* partCount) {
  if (totalMachMs) *totalMachMs = 0;
  if (machRunMs) *machRunMs = 0;
  if (partCount) *partCount = 0;
  const StoredFile f = LoadStored();
  if (totalMachMs) *totalMachMs = f.parse.TotalMachMs.value_or(0);
  if (machRunMs) *machRunMs = f.parse.MachRunMs.value_or(0);
  if (partCount) *partCount = f.parse.PartCount.value_or(0);
  return f.status;
}

ConfigFileStatus ReadConfigSettings() {
  const StoredFile f = LoadStored();
  if (f.status != ConfigFileStatus::Intact) return f.status;
  ConfigState& s = State();
  for (int n = 0; n < kSettingsCount; ++n) {
    s.flags[n] = *f.parse.Flags[n];
    s.values[n] = *f.parse.Values[n];
  }
  if (f.parse.PasswordHash) s.password_hash = *f.parse.PasswordHash;
  return f.status;
}

ConfigWriteResult SaveConfigFields(const ConfigOwnedFields& owned) {
  const StoredFile stored = LoadStored();
  if (stored.status == ConfigFileStatus::Damaged && !owned.ReplaceDamaged)
    return ConfigWriteResult::RefusedDamaged;

  ConfigState& s = State();
  const ConfigParse& p = stored.parse;
  const bool from_file = stored.status != ConfigFileStatus::Missing;

  // Start from memory; what the writer does not own comes from the stored
  // file wherever the file has it (all of it for an intact file, what can be
  // salvaged for a damaged one that the machine save replaces).
  ConfigRecord r = SettingsSnapshot();
  r.IsDarkMode = p.IsDarkMode.value_or(true);
  r.Language = p.Language.value_or(0);
  r.Counters.TotalMachMs = p.TotalMachMs.value_or(0);
  r.Counters.MachRunMs = p.MachRunMs.value_or(0);
  r.Counters.PartCount = p.PartCount.value_or(0);
  if (from_file) {
    for (int n = 0; n < kSettingsCount; ++n) {
      if (!owned.Flags[n] && p.Flags[n]) r.Flags[n] = *p.Flags[n];
      if (!owned.Values[n] && p.Values[n]) r.Values[n] = *p.Values[n];
    }
    if (!owned.OwnsPassword) {
      r.PasswordHash = p.PasswordHash.value_or(std::string());
    }
  }
  // No save removes a stored password: a writer that owns it but holds
  // none in memory (the settings were never read) keeps the file's.
  if (owned.OwnsPassword && r.PasswordHash.empty() && r.Values[99] <= 0 && p.PasswordHash)
    r.PasswordHash = *p.PasswordHash;
  if (owned.OwnsDarkMode) r.IsDarkMode = owned.IsDarkMode;
  if (owned.OwnsLanguage) r.Language = owned.Language;
  if (owned.OwnsCounters) r.Counters = owned.Counters;

  // An older file's clear password is stored hashed from now on; with a
  // hash held, I99 is always written as 0.
  bool migrated = false;
  const int32_t clear_password = r.Values[99];
  if (r.PasswordHash.empty() && clear_password > 0) {
    r.PasswordHash = MakePasswordHash(std::to_string(clear_password));
    migrated = true;
  }
  if (!r.PasswordHash.empty()) r.Values[99] = 0;

  if (owned.ReloadMemory && stored.status == ConfigFileStatus::Intact) {
    CopyArraysToMemory(r);
    s.password_hash = r.PasswordHash;
  }

  const AtomicWriteResult w =
      WriteFileAtomically(FilePath(), FormatConfigText(r), stored.status == ConfigFileStatus::Intact);
  if (w != AtomicWriteResult::Ok) return ConfigWriteResult::WriteFailed;

  // Memory follows the file's password form once it is stored.
  if (owned.OwnsPassword || (migrated && s.password_hash.empty() && s.values[99] == clear_password)) {
    s.password_hash = r.PasswordHash;
    s.values[99] = r.Values[99];
  }
  NoteHealth(ConfigFileStatus::Intact);
  return ConfigWriteResult::Ok;
}

ConfigWriteResult WriteConfigXml(bool isDark, int32_t language, uint64_t totalMachMs, uint64_t machRunMs,
                                 int32_t partCount) {
  ConfigOwnedFields o;
  o.OwnsDarkMode = true;
  o.IsDarkMode = isDark;
  o.OwnsLanguage = true;
  o.Language = language;
  o.OwnsCounters = true;
  o.Counters = {totalMachMs, machRunMs, partCount};
  o.Flags.set();
  o.Values.set();
  o.OwnsPassword = true;
  return SaveConfigFields(o);
}

ConfigWriteResult SaveDarkModeToConfig(bool isDark) {
  ConfigOwnedFields o;
  o.OwnsDarkMode = true;
  o.IsDarkMode = isDark;
  o.ReloadMemory = true;
  return SaveConfigFields(o);
}

ConfigWriteResult SaveCountersToConfig(uint64_t totalMachMs, uint64_t machRunMs, int32_t partCount) {
  ConfigOwnedFields o;
  o.OwnsCounters = true;
  o.Counters = {totalMachMs, machRunMs, partCount};
  o.ReloadMemory = true;
  return SaveConfigFields(o);
}

ConfigWriteResult SaveLanguageToConfig(int32_t language) {
  ConfigOwnedFields o;
  o.OwnsLanguage = true;
  o.Language = language;
  o.ReloadMemory = true;
  return SaveConfigFields(o);
}

ConfigWriteResult SaveSettingsToConfig() {
  ConfigOwnedFields o;
  o.Flags.set();
  o.Values.set();
  o.OwnsPassword = true;
  o.ReplaceDamaged = true;
  return SaveConfigFields(o);
}

ConfigWriteResult SaveWorkZeroToConfig(int system, int axis) {
  ConfigOwnedFields o;
  if (system >= 0 && system < 3 && axis >= 0 && axis < 3) {
    o.Flags.set(static_cast<size_t>(20 + 3 * system + axis));
    o.Values.set(static_cast<size_t>(37 + 3 * system + axis));
  }
  return SaveConfigFields(o);
}

ConfigWriteResult SaveSettingsSubsetToConfig(const std::bitset<kSettingsCount>& flags,
                                             const std::bitset<kSettingsCount>& values) {
  ConfigOwnedFields o;
  o.Flags = flags;
  o.Values = values;
  o.Values.reset(99);  // the password travels only with the machine save
  return SaveConfigFields(o);
}

ConfigFileStatus ConfigHealth() { return State().health; }

bool TakeConfigDamageNotice() {
  ConfigState& s = State();
  const bool pending = s.notice_pending;
  s.notice_pending = false;
  return pending;
}

const wchar_t* ConfigDamagedText(int32_t language) {
  return language == 1
             ? L"The settings file ConfigQ7.xml is damaged or incomplete and was not used.\n\n"
               L"The values in memory are kept. The file is not overwritten until the machine settings are saved."
             : L"Ayar dosyası ConfigQ7.xml hasarlı veya eksik ve kullanılmadı.\n\n"
               L"Bellekteki değerler korunuyor. Makine ayarları kaydedilene kadar dosyanın üzerine yazılmaz.";
}

const wchar_t* ConfigWriteResultText(ConfigWriteResult result, int32_t language) {
  const bool en = language == 1;
  switch (result) {
    case ConfigWriteResult::Ok:
      return en ? L"Settings saved." : L"Ayarlar kaydedildi.";
    case ConfigWriteResult::RefusedDamaged:
      return en ? L"ConfigQ7.xml is damaged; this change was not saved.\n\nSave the machine settings to write a new file."
                : L"ConfigQ7.xml hasarlı; bu değişiklik kaydedilmedi.\n\nYeni bir dosya yazmak için makine ayarlarını kaydedin.";
    case ConfigWriteResult::WriteFailed:
      break;
  }
  return en ? L"ConfigQ7.xml could not be written; the previous file is kept."
            : L"ConfigQ7.xml yazılamadı; önceki dosya korunuyor.";
}

void SetConfigFilePathForTest(const fs::path& path) { State().path_override = path; }

void ResetConfigStateForTest() {
  ConfigState& s = State();
  const fs::path keep = s.path_override;
  s = ConfigState();
  s.path_override = keep;
}
