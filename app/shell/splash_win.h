// The splash window: its subclass procedure, its two timers and the release
// of its painting resources. The window itself is made and placed by the
// window tree, which also starts the timers. GUI thread only.
#pragma once

#include <windows.h>

#include <cstdint>

constexpr UINT_PTR TIMER_SPLASH_STEP = 2505;  // every 30 ms: progress and repaint
constexpr UINT_PTR TIMER_SPLASH_END = 2506;   // once after 1500 ms: main window shown
constexpr UINT kSplashStepMs = 30;
constexpr UINT kSplashEndMs = 1500;

LRESULT CALLBACK SplashWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                               UINT_PTR subclass_id, DWORD_PTR reference);

uint16_t GetSplashProgress();  // 0 .. 640

// Frees the GDI+ objects the splash made on its first message. Called by the
// main function before GDI+ shuts down; nothing paints the splash after it.
void ReleaseSplashResources();
