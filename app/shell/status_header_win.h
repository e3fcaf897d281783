// The status header bar's subclass procedure (a BUTTON child of the main
// window, id 1030). GUI thread only.
#pragma once

#include <windows.h>

LRESULT CALLBACK StatusHeaderSubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                          UINT_PTR subclass_id, DWORD_PTR reference);
