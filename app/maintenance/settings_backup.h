// The settings backup: the dated default name and the byte copy of the
// settings file. The dialog and the boxes are the settings window's.
#pragma once

#include <filesystem>
#include <string>

// "ConfigQ7_yedek_YYYYMMDD_HHMM.xml" for the local time given.
std::wstring SettingsBackupName(int year, int month, int day, int hour, int minute);

// The settings file beside the program: the executable's path cut after its
// last '\' or '/', followed by "ConfigQ7.xml".
std::wstring SettingsBackupSource(const std::wstring& executablePath);

// Copies source byte for byte to target, replacing target. The copy goes to
// a temporary file first, so a failed copy never leaves a cut target.
bool CopySettingsBackup(const std::filesystem::path& source, const std::filesystem::path& target);
