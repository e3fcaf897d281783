// The window procedures that start-up installs on the operator panels, each
// as a subclass with id 0 and no reference data. GUI thread only.
#pragma once

#include <windows.h>

LRESULT CALLBACK MainPanelSubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                       UINT_PTR subclass_id, DWORD_PTR reference);
LRESULT CALLBACK SideStripProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                               UINT_PTR subclass_id, DWORD_PTR reference);
LRESULT CALLBACK JogPanelProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                              UINT_PTR subclass_id, DWORD_PTR reference);
LRESULT CALLBACK SpindlePanelProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                  UINT_PTR subclass_id, DWORD_PTR reference);
LRESULT CALLBACK FeedPanelProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                               UINT_PTR subclass_id, DWORD_PTR reference);
LRESULT CALLBACK ProgramPanelProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                  UINT_PTR subclass_id, DWORD_PTR reference);
