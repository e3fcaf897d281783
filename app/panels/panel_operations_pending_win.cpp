// Stand-ins for the painters whose modules are not in the program yet: each
// draws nothing. A module that lands removes its own stand-ins from this
// file.
#include "panel_operations_win.h"

// program_listing_win.cpp
void DrawGCodeLineColored(Gdiplus::Graphics&, const std::wstring&, float, const Gdiplus::Font&, float,
                          const Gdiplus::Brush&, bool, bool) {}
