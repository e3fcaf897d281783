// The operator's text for a refusal that the card library reports through
// GCODE_PARSE_ERROR: the reason of each error code, in the current UI
// language. Codes 12 and above are this library's own refusals.
#pragma once

#include <string>

std::wstring ParseErrorReason(int code, double value);
