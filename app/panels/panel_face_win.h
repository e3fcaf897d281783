// The interim face of an operator panel: the panel's caption on the theme
// background inside a thin rounded frame, painted through the panel's back
// buffer. Every panel shows it until its own paint lands. GUI thread only.
#pragma once

#include <windows.h>
#include <objidl.h>

#include "draw_kit_win.h"

void PaintPanelFace(HWND window, OffscreenCache& cache, const wchar_t* caption);
