// The answers to the main panel's confirmation overlay: OnConfirmResult
// (declared in machine_operations.h) takes the pending ConfirmKind and acts
// on the button chosen: a start check acknowledged and the start requested
// again, home-all requested, the acknowledgements cleared, the manual tool
// change or the probe started. GUI thread only.
#pragma once

#include "machine_operations.h"
