// The machine table of the 3D preview (table_drawing_win.cpp): drawn into
// the scene layer under the program path, after TableHalfExtent and the
// travel check were refreshed. GUI thread only.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include "raster_canvas.h"

// Lines and fills on canvas, texts with g; both draw on the same bitmap.
void DrawMachineTable(Gdiplus::Graphics& g, RasterCanvas& canvas);
