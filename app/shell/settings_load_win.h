// The Win32 side of the run-time settings load: reads ConfigQ7.xml into the
// run-time copies, shows the pulse/pitch warning when it is due and fills
// the settings window's fields. GUI thread only.
#pragma once

// Callers: start-up, and the settings push after every connection.
void LoadSettingsIntoWindow();
