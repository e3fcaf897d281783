// The MDI and teach sub-panel's Win32 side: its four edit boxes, its paint
// and its actions as the program panel calls them. GUI thread only.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <string>

void ShowModeEditBoxes(HWND panel);
void DrawMdiTeachPanel(Gdiplus::Graphics& g, HWND panel, int w, int h, float s, bool light, float top);
void RunPanelCommand(HWND panel, int action);
HBRUSH EditBoxBrush();  // the answer to WM_CTLCOLOREDIT; null before the first mode switch
std::wstring GetWindowTextString(HWND window);
