// Tells the operator when a settings-file write did not happen: a failed
// or refused save must never pass for a saved one. GUI thread only.
#pragma once

#include <windows.h>

#include "config_file.h"

// Nothing for a write that succeeded; otherwise an error line in the event
// log and a themed warning box over owner.
void ReportConfigWrite(HWND owner, ConfigWriteResult result);
