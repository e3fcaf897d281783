// Saving the teach program: the save dialog, the write and the two boxes
// that report a failure. GUI thread only.
#pragma once

#include <windows.h>

#include <string>

// True: the file was written whole and path holds its full path. False:
// nothing written (no lines, the dialog cancelled, or the file could not be
// written, each but the cancel reported by a box).
bool SaveTeachProgram(HWND owner, std::wstring& path);
