// The side menu: the MENU button and the slide-in drawer below the status
// header with Open File, the recent files, Settings and About. Start-up
// creates the button (subclassed with MenuButtonSubclassProc), registers
// the drawer's class and creates it hidden; everything after that is here.
// The drawer never takes activation, so outside presses and Esc are caught
// by thread hooks while it is open. GUI thread only.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

inline constexpr wchar_t kSideMenuClass[] = L"Talvex_SideMenu";

// Opens the drawer (hover mode: it closes by itself once the pointer stays
// away). Nothing when it is already open and not sliding out.
void ShowSideMenu(bool hover_mode);
// Closes it at once or with the slide-out; nothing unless it is open.
void HideSideMenu(bool animated);

// The element under a point in drawer client coordinates (a side_menu_layout code).
int SideMenuHitTest(int x, int y);
// The rectangle of command item 0, 1 or 2 (empty for any other).
RECT SideMenuItemRect(int item);

void PaintSideMenu(HWND window);
// The icon of command item kind (0, 1, 2) in a size x size box at (x, y).
void DrawSideMenuIcons(Gdiplus::Graphics& graphics, int kind, float size, Gdiplus::ARGB colour, float x, float y);
// The About box: the card text and the version line.
void ShowCardAboutText();

LRESULT CALLBACK MenuButtonSubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                        UINT_PTR subclass_id, DWORD_PTR reference);
LRESULT CALLBACK SideMenuWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK SideMenuMouseHook(int code, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK SideMenuKeyboardHook(int code, WPARAM wparam, LPARAM lparam);
