// The window side of the language switch: selects the language and its
// label table (ui_texts) and relabels the captions that do not repaint by
// themselves: the settings window, the alarm-source popup's title, then a
// redraw of the whole main window tree. Saves nothing. GUI thread only.
#pragma once

#include <windows.h>

#include <cstdint>

// 0 Turkish, 1 English; any other value sets the language number but keeps
// the current label table.
void SetUiLanguage(int32_t language);

// The same against explicit windows (either may be none); a test's entry.
void SetUiLanguageFor(int32_t language, HWND alarm_source_popup, HWND main_window);
