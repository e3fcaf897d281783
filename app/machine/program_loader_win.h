// The program loader's Win32 side: the shell's file-open dialog, the system
// code page that GCODE_PARSER's narrow path and the non-UTF-8 program lines
// are read in, the boxes a load's result calls for, and the side menu's
// Open File and recent-file commands. GUI thread only.
#pragma once

#include <string>

// Lets the operator pick a file and loads it; nothing while a program runs,
// while COM cannot start or while the card is not connected.
void OpenGcodeFileDialog();

// LoadGcodeFile in the system code page, then the box its result calls for
// (travel warning, parse error, invalid file, unusable path). True when a
// program was loaded.
bool LoadGcodeFileFromUi(const std::wstring& path);

// A click on recent row index: the missing-file or not-connected box, or
// the load followed by ResetRunStateForLoad, whatever it gives.
void OpenRecentFileFromUi(int index);

// The side menu's commands once the drawer is closed: Open File runs the
// dialog and then ResetRunStateForLoad (also when cancelled); a recent row
// runs OpenRecentFileFromUi. The caller beeps while a program runs.
void RunOpenFileCommand();
void RunRecentFileCommand(int index);
