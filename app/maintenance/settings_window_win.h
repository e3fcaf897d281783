// The settings window as the rest of the program uses it: creation at
// start-up, the page switch, relabelling for the language, the font rescale
// after a resize, and the page state the supervisor and side menu read.
// GUI thread only.
#pragma once

#include <windows.h>

#include <string>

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

// --- Used by the pages, the scenario editor, the firmware page and the probe ---

// SettingsUnlocked: the machine pages' lock is open.
bool IsSettingsUnlocked();
// Re-applies the mode- and state-dependent visibility of the page controls.
void RefreshSettingsPageControls();
// Moves every control to its place in the reference layout.
void LayoutSettingsWindow();
// Applies SettingsUnlocked to the controls.
void ApplySettingsLockState();
// The probe fields and the sensor type list from the probe settings (the
// probe cycle calls it after it learned the reference).
void ShowToolSensorFields();
// Font 1..6 of SettingsFonts (the reference-size paint fonts while the host paints).
HFONT SettingsFont(int number);

void FillRoundRectGdi(HDC dc, int corner, int left, int top, int right, int bottom, COLORREF fill,
                      COLORREF border, int penWidth);
void DrawCaptionCard(HDC dc, const wchar_t* title, int x, int y, int width, int height);
void PaintInfoBox(HDC dc, int y, int height, const wchar_t* text);
void PaintAxisColumnHeaders(HDC dc, const wchar_t* const rowLabels[], int rowCount);
void FitCheckControlToText(HWND control, const std::wstring& captionA, const std::wstring& captionB,
                           int rightEdge, int y);

// The Backup button's work: the settings file beside the program copied to a
// dated file the operator chooses (the lock must be open).
void BackupSettingsFile(HWND owner);

// Subclass procedure of the flat buttons (also the scenario editor's).
LRESULT CALLBACK SettingsFlatButtonProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                        UINT_PTR subclass_id, DWORD_PTR reference);
