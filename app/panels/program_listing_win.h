// The listing's Win32 painters beside DrawGCodeLineColored
// (panel_operations_win.h). GUI thread only.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

void PaintListScrollBar(Gdiplus::Graphics& g, const RECT& client, float scale);
