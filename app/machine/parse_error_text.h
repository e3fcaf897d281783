// The operator's text for a refusal that the card library reports through
// GCODE_PARSE_ERROR: the reason of each error code, in the current UI
// language.
#pragma once

#include <string>

std::wstring ParseErrorReason(int code, double value);
