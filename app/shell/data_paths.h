// Absolute paths of the program's data files, fixed once at start-up from
// the working directory (and the program's folder), so a file dialog that
// changes the current folder cannot send later reads and writes elsewhere.
// Set on the GUI thread before any file is used; read from any thread after.
#pragma once

#include <filesystem>

// Fixes the folders: working_dir for the data files, program_dir (the
// executable's folder) for the files that live beside the program. Relative
// arguments are made absolute; an empty program_dir means working_dir.
void InitDataPaths(const std::filesystem::path& working_dir, const std::filesystem::path& program_dir);

// True once InitDataPaths has run (otherwise the paths use the current folder at first use).
bool DataPathsInitialised();

// The working directory captured at start-up.
const std::filesystem::path& DataFolder();

// The executable's folder captured at start-up.
const std::filesystem::path& ProgramFolder();

// <working dir>/ConfigQ7.xml
std::filesystem::path ConfigFilePath();

// <working dir>/RecentFiles.xml
std::filesystem::path RecentFilesPath();

// <working dir>/ToolChange.xml
std::filesystem::path ToolChangePath();

// <working dir>/LOGO.png
std::filesystem::path LogoImagePath();

// <working dir>/image/Handweel.png
std::filesystem::path HandwheelImagePath();

// <program dir>/Installation.xml, the installation's own settings (unlock
// code, the boot loader's upload key, the developer switch).
std::filesystem::path InstallationFilePath();
