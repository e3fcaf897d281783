// The handwheel pendant's serial port on Windows: the candidate ports (the
// serial ports the system lists that belong to a supported USB serial
// adapter), opening and configuring one, non-blocking reads, short writes
// and closing. The pendant logic itself is pendant.h. GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "pendant.h"

// The serial port names (such as COM7) of the supported USB serial adapters
// (CH340 VID_1A86, CP210x VID_10C4, ESP32 VID_303A), in the order the
// system's serial port list holds them.
std::vector<std::wstring> ListPendantPorts();

// True for a name that can only be a device of its own ("COM7"): letters
// and digits, 1 to 32 of them. Anything else is never opened.
bool IsPlainPortName(const std::wstring& name);

// The one Win32 serial port of the program; the start-up hands it to the
// pendant service with UsePendantPort(&SystemPendantPort()).
PendantSerialPort& SystemPendantPort();
