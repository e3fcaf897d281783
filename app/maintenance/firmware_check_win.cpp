// The developer-mode firmware check. The embedded firmware image and the
// header generator are not in the program yet, so there is nothing to
// check; the entry exists so start-up keeps its order. GUI thread.
#include "firmware_check_win.h"

void CheckDeveloperFirmware() {}
