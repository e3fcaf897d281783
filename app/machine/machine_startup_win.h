// The machine operations' part of start-up: every hook that joins the
// operations to one another and to the windows, installed once the window
// tree and the settings window exist. GUI thread.
#pragma once

void InstallMachineOperations();
