// The two alarm windows' procedures: the alarm overlay (link lost,
// emergency stop) and the alarm-source popup with its Close button. Both
// are top-level STATIC windows owned by the main window. GUI thread only.
#pragma once

#include <windows.h>

LRESULT CALLBACK AlarmOverlayWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                     UINT_PTR subclass_id, DWORD_PTR reference);
LRESULT CALLBACK AlarmSourceWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                    UINT_PTR subclass_id, DWORD_PTR reference);
