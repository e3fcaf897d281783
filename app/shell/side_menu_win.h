// The side menu as start-up makes it: the MENU button's subclass procedure
// and the drawer's window class. GUI thread only.
#pragma once

#include <windows.h>

inline constexpr wchar_t kSideMenuClass[] = L"Talvex_SideMenu";

LRESULT CALLBACK MenuButtonSubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                        UINT_PTR subclass_id, DWORD_PTR reference);
LRESULT CALLBACK SideMenuWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
