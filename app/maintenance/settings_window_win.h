// The settings window as the rest of the program uses it: creation at
// start-up, the page switch, relabelling for the language, the font rescale
// after a resize, and the page state the supervisor and side menu read.
// GUI thread only.
#pragma once

#include <windows.h>

constexpr int kSettingsPageCount = 8;  // 4 TOOL OFFSETS, 5 WORK ZEROS, 6 TOOLS / M6, 7 FIRMWARE
constexpr int kSettingsPageFirmware = 7;

// Creates SettingsWindow (hidden STATIC child of the main window at
// (20, 50), 1050 x 640) with its controls and fonts.
void CreateSettingsWindow();
// Makes tab (0..7) the current page; pages 4 and 5 are USER mode and
// remembered in LastUserSettingsTab. Does not show the window.
void ShowSettingsTab(int tab);
// Sets every caption for the current language; nothing while the window
// does not exist.
void RelabelSettingsWindow();
// Recreates the fonts for UiScale when it changed by 0.005 or more.
void RescaleSettingsFonts();

int GetSettingsTab();           // current page, 0..7
int GetLastUserSettingsTab();   // LastUserSettingsTab: 4 or 5, initially 5

LRESULT CALLBACK SettingsWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                    UINT_PTR subclass_id, DWORD_PTR reference);
