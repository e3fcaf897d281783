// The operator's message box: the system MessageBoxW's arguments, flags
// and results, drawn borderless and rounded in the current theme and
// language and scaled by the UI scale, with its own modal loop that keeps
// every other window of the thread running. Falls back to MessageBoxW while
// the main window does not exist or the box cannot be made. GUI thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// As MessageBoxW. Honours the icon (0xF0), button (0x0F) and default-button
// (0xF00) groups; abort-retry-ignore and unknown sets show OK only.
int ThemedMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);

// Boxes open now (nesting counts each); keyboard jog and side menu stay
// passive while it is above 0.
int OpenMessageBoxCount();

// What the public call reads from the rest of the program; a test passes
// its own.
struct MessageBoxContext {
  HWND mainWindow = nullptr;  // none or not a window: system box
  double uiScale = 1.0;       // above 0.1 used, else 1.0
  int32_t language = 0;       // 1 English, else Turkish
  bool darkMode = true;
};
int ThemedMessageBoxIn(const MessageBoxContext& context, HWND owner, const wchar_t* text,
                       const wchar_t* caption, UINT type);

// The button set of a type: ids and captions left to right, the focused
// (default) index. Pure; for the box and its tests.
struct MessageBoxButtons {
  int32_t ids[3] = {0, 0, 0};
  const wchar_t* captions[3] = {nullptr, nullptr, nullptr};
  int32_t count = 0;
  int32_t focused = 0;
};
MessageBoxButtons MessageBoxButtonsFor(UINT type, int32_t language);

// 0 warning, 1 error, 2 information, 3 question.
int32_t MessageBoxIconKind(UINT type);

// The box's size and button rectangles for a text at a scale (measures the
// text with GDI+, which must be started).
struct MessageBoxGeometry {
  int32_t width = 0;       // px
  int32_t height = 0;      // px
  int32_t textHeight = 0;  // px
  RECT buttons[3] = {};    // client px
};
MessageBoxGeometry LayoutMessageBoxFor(const std::wstring& text, float scale, int32_t button_count);

// The registered class of the box window.
inline constexpr const wchar_t* kMessageBoxClass = L"Talvex_TMsgBox";
