// The developer-mode check of the embedded card firmware image, run once
// by the main function after the window tree exists. GUI thread.
#pragma once

// Shows nothing and reports nothing to its caller.
void CheckDeveloperFirmware();
