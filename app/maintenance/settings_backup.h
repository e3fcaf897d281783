// The settings backup: the dated default name and the byte copy of the live
// settings file (ConfigQ7.xml of the data folder, the one the program reads
// and writes) to a file the operator chose. The dialog and the boxes are the
// settings window's. GUI thread.
#pragma once

#include <filesystem>
#include <string>

// "ConfigQ7_yedek_YYYYMMDD_HHMM.xml" for the local time given.
std::wstring SettingsBackupName(int year, int month, int day, int hour, int minute);

enum class SettingsBackupResult {
  Copied,
  SourceMissing,  // there is no live settings file to copy
  TargetIsLive,   // the chosen file is the live settings file itself
  CopyFailed,     // the source could not be read or the target written; the target is unchanged
};

// Whether target names the same file as live (an existing file reached by
// another spelling of its path counts).
bool IsSameSettingsFile(const std::filesystem::path& live, const std::filesystem::path& target);

// Copies live byte for byte to target, replacing target. The copy goes to a
// temporary file first, so a failed copy never leaves a cut target; the live
// file itself is never a target.
SettingsBackupResult BackUpSettingsFile(const std::filesystem::path& live, const std::filesystem::path& target);
