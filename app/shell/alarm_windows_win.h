// The two alarm windows' procedures: the alarm overlay (link lost,
// emergency stop) with its blink timer and the alarm-source popup with its
// Close button. Both are top-level STATIC windows owned by the main window,
// shown and hidden by the input checks and the link monitor; neither writes
// machine state. GUI thread only.
#pragma once

#include <windows.h>

#include <cstdint>

LRESULT CALLBACK AlarmOverlayWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                     UINT_PTR subclass_id, DWORD_PTR reference);
LRESULT CALLBACK AlarmSourceWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                    UINT_PTR subclass_id, DWORD_PTR reference);

constexpr UINT_PTR TIMER_ALARM_BLINK = 2507;  // on the overlay, 100 ms while shown

// Why the overlay is shown, read at every paint.
enum class OverlayCause { LinkLost, EStop, Unknown };
OverlayCause CurrentOverlayCause();
const wchar_t* OverlayCauseText(OverlayCause cause);  // in UiLanguage

// The overlay's content scale for a client area of w x h.
float AlarmOverlayScale(int32_t w, int32_t h);

// The popup's cause: the first of spindle fault, servo fault, limit, tool
// outside table, program outside travel; texts in UiLanguage.
struct AlarmSourceCause {
  const wchar_t* tag;
  const wchar_t* message;
  uint32_t accent;  // ARGB
};
AlarmSourceCause CurrentAlarmSource();

// The overlay's animation: ticks since it was shown and the blink phase.
int32_t AlarmOverlayTick();
bool AlarmOverlayBlinkOn();
