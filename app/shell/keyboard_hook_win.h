// The keyboard jog's platform side: the low-level keyboard hook on a thread
// of its own and the message-only jog-key window on the GUI thread that
// takes the hook's key events from the jog-key ring (jog_key_queue.h) and
// hands them to the keyboard jog (keyboard_jog.h). The hook thread touches
// nothing but its hook, the ring and PostMessageW.
#pragma once

#include <windows.h>

// The hook's wake-up of the jog-key window: wParam virtual key, lParam 1
// down / 0 up, for the record; the key itself travels in the ring.
constexpr UINT MSG_JOG_KEY = WM_APP + 0x4A1;
constexpr UINT_PTR TIMER_JOG_KEYS = 1186;     // on the jog-key window, 40 ms
constexpr UINT kJogKeysTimerMs = 40;

// Creates the jog-key window (once), starts the hook thread at the highest
// priority and waits up to 2000 ms for it to install its hook; reports a
// missing hook or window with the themed error box. Start-up goes on
// either way.
void StartKeyboardHook(HINSTANCE instance);

// Shutdown: ends the hook thread (waiting up to 1000 ms), then kills the
// jog-key timer and destroys the jog-key window.
void StopKeyboardHookThread();
void DestroyJogKeyWindow();

HHOOK JogKeyboardHook();  // null before the hook is installed and after it is gone
bool IsKeyboardHookThreadRunning();

DWORD WINAPI JogKeyboardHookThread(LPVOID start_event);
LRESULT CALLBACK JogKeyboardHookProc(int code, WPARAM message, LPARAM key_data);
LRESULT CALLBACK JogKeyWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
