// The machine table of the 3D preview (table_drawing_win.cpp): drawn first
// on every paint of the toolpath view, after TableHalfExtent and the travel
// check were refreshed. GUI thread only.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

void DrawMachineTable(Gdiplus::Graphics& g);
