// The developer-mode check of the embedded card firmware image, run once
// by the main function after the window tree exists. GUI thread.
#pragma once

#include <string>

// Shows nothing and reports nothing to its caller.
void CheckDeveloperFirmware();

// The project folder found by walking up from the running program's folder
// (trailing separator included), or empty.
std::wstring FindProjectFolder();
