// The status line that tool changes and the probe show on the main panel
// (OperationStatusText / OperationStatusTitle of the machine state) and the
// few helpers both operations use to write it: locale-free numbers, the
// announcement that sets the line, repaints it and logs it, and the speed
// of their positioning moves. GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "number_text.h"  // FixedText, IntegerText: locale-free numbers

// OperationStatusText = text, the main panel repainted, and the event log
// line text of kind (kEventNote .. kEventError).
void AnnounceOperation(const std::wstring& text, uint32_t kind);

// Half the jog velocity (integer halving), at least 1 mm/min: the speed of
// every positioning move of the tool change and the probe.
uint16_t OperationMoveSpeed();
