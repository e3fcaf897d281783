// The settings window: the host with every control of its eight pages, its
// fonts, the painted frame and page content, the tab, mode, flat, keypad,
// close, save and backup buttons, the lock applied to the controls, and the
// host's message handling. The decisions are settings_pages.h,
// settings_lock.h, settings_backup.h and scenario_editor.h; this file reads
// and writes the controls. GUI thread only.
#include "settings_window_win.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cmath>
#include <cwchar>
#include <filesystem>
#include <tuple>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "caption_fit_win.h"
#include "card_link_state_win.h"
#include "config_file.h"
#include "data_paths.h"
#include "firmware_update_win.h"
#include "fonts_win.h"
#include "installation_file.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "message_box_win.h"
#include "runtime_settings.h"
#include "scenario_editor.h"
#include "scenario_editor_win.h"
#include "settings_backup.h"
#include "settings_lock.h"
#include "settings_pages.h"
#include "settings_theme.h"
#include "theme_win.h"
#include "tool_change_file.h"
#include "ui_texts.h"
#include "window_tree_win.h"

namespace {

// --- Control ids ---------------------------------------------------------
constexpr int kTabFirst = 2010, kTabLast = 2017;
constexpr int kModeUser = 2030, kModeMachine = 2031;
constexpr int kUserSave = 2032;
constexpr int kActiveToolList = 2034, kWorkSystemList = 2035;
constexpr int kProbeFirst = 2036, kProbeLast = 2040;
constexpr int kTakeSensor = 2041;
constexpr int kHomeSpeedFirst = 2042, kHomeSpeedLast = 2044;
constexpr int kSensorTypeList = 2045;
constexpr int kCornerTopRight = 4004, kCornerBottomLeft = 4005, kCornerTopLeft = 4006, kCornerBottomRight = 4010;
constexpr int kFeedPot = 4007, kAutoFeed = 4008;
constexpr int kClose = 4000, kMachineSave = 4001, kBackup = 4009, kPassword = 4012;
constexpr int kKeyDigit0 = 4100, kKeyLock = 4110, kKeyUnlock = 4111, kKeyBackspace = 4112;
constexpr int kFwWrite = 4201, kFwCancel = 4202, kFwPrompt1 = 4204, kFwPrompt2 = 4205;

// Height is the cell height in pixels at scale 1. Fonts are numbered 1 to 6 in Make,
// PaintButtonFace and SettingsFont but indexed 0 to 5 in the arrays and in MakeFont, so each
// crossing subtracts one.
struct FontSpec {
  int height, weight;
};
constexpr FontSpec kFontSpecs[6] = {{28, 600}, {20, 600}, {17, 400}, {20, 600}, {15, 600}, {15, 400}};

// The rectangle's right and bottom hold a width and a height, so it must not go to functions that
// expect edges. LayoutSettingsWindow passes the four values to SetWindowPos as they stand.
struct Placed {
  int id;
  RECT r;  // left, top, width, height in reference units
};

// There are two font sets because there are two ways of scaling. The controls use fonts, remade at
// the interface scale; the host's painting uses paint_fonts, made at scale 1, since its world
// transform already enlarges what it draws. The painting flag tells SettingsFont which set to
// return.
struct WindowState {
  HFONT fonts[6] = {};
  HFONT paint_fonts[6] = {};
  bool painting = false;
  double last_font_scale = 1.0;
  // UnlockCheck is the one place that sets this. The Lock key, the close button and the window's
  // creation clear it. Each change must be followed by ApplySettingsLockState, because the
  // controls keep their own read-only and enabled states.
  bool unlocked = false;     // SettingsUnlocked
  int pressed_key = 0;       // KeypadPressedKey, 0 none
  std::vector<Placed> places;
  // The control colour brushes, each with the colour it was made in; a
  // theme switch remakes them at their next use.
  struct Brush {
    HBRUSH handle = nullptr;
    uint32_t rgb = 0;
  } field, readOnly, cardBrush;
};
WindowState g;

// A COLORREF has red in its lowest byte, the reverse of the theme's 0xRRGGBB: 0x3186FF becomes
// 0x00FF8631. Passing a theme value straight to GDI would swap red and blue.
COLORREF C(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }
const SettingsColours& Theme() { return SettingsColoursFor(DarkMode()); }

// The state owns the brush, and callers must not delete it. A control colour message returns it to
// Windows, which goes on using it after the handler is done, so it is replaced only when the
// colour itself changes.
HBRUSH ThemeBrush(WindowState::Brush& b, uint32_t rgb) {
  if (!b.handle || b.rgb != rgb) {
    if (b.handle) DeleteObject(b.handle);
    b.handle = CreateSolidBrush(C(rgb));
    b.rgb = rgb;
  }
  return b.handle;
}

HWND Host() { return AppWindows().SettingsWindow; }
// Gives null both before the window exists and for an id that was not created. The helpers that go
// through it then do nothing, which lets the public functions run early.
HWND Item(int id) { return Host() ? GetDlgItem(Host(), id) : nullptr; }
const wchar_t* Pick(const wchar_t* tr, const wchar_t* en) { return UiPick(tr, en); }

// Heights are cell heights (positive), as the layout was measured.
HFONT MakeFont(int n, double scale) {
  // Adding 0.5 before the cast rounds to the nearest pixel: height 15 at scale 1.25 is 18.75 and
  // becomes 19. Heights under 8 are raised to 8.
  int h = static_cast<int>(kFontSpecs[n].height * scale + 0.5);
  if (h < 8) h = 8;
  return CreateFontW(h, 0, 0, 0, kFontSpecs[n].weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, ResolveFontFamily(L"Segoe UI").c_str());
}

double Scale() {
  // A scale of 0.1 or less, zero included, is taken as not set and replaced by 1, so neither the
  // fonts nor the painted page can collapse.
  const double s = GetUiScale();
  return s <= 0.1 ? 1.0 : s;
}

HWND Make(const wchar_t* cls, const wchar_t* text, DWORD style, int id, int x, int y, int w, int h, int font,
          DWORD ex = 0) {
  // The host must exist already. The menu argument carries the control's id, as Windows defines it
  // for child windows. WS_VISIBLE is not added here: page controls start hidden and
  // ShowSettingsTab brings them up.
  HWND c = CreateWindowExW(ex, cls, text, WS_CHILD | style, x, y, w, h, Host(),
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  if (c && font >= 1) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(g.fonts[font - 1]), FALSE);
  // The place is recorded even when the creation failed; LayoutSettingsWindow looks each id up
  // again and skips those without a window.
  g.places.push_back({id, {x, y, w, h}});
  return c;
}

std::wstring TextOf(HWND c, int max_chars) {
  if (!c) return {};
  // One character more than asked is reserved for the terminator, then the string is cut to what
  // was copied. A longer text is truncated at max_chars; a missing control gives an empty string.
  std::wstring t(static_cast<size_t>(max_chars) + 1, L'\0');
  const int n = GetWindowTextW(c, t.data(), max_chars + 1);
  t.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return t;
}

void SetText(int id, const std::wstring& text) {
  if (HWND c = Item(id)) SetWindowTextW(c, text.c_str());
}

// A save's outcome: the status line, and for a write that did not happen
// a box with the reason, so that it cannot pass for a saved one.
void Report(const SettingsCommandReport& r) {
  // The status is set and the repaint requested before the box opens. The box runs its own message
  // loop, so the line is already visible behind it, and its five seconds run while the box stands
  // open.
  SetSettingsStatus(r.Status, r.Failed);
  if (Host()) InvalidateRect(Host(), nullptr, FALSE);
  if (r.Failed)
    ThemedMessageBox(Host(), r.Detail.c_str(), Pick(L"Ayarlar", L"Settings"), MB_OK | MB_ICONWARNING);
}

// --- Captions ------------------------------------------------------------

struct TabCaption {
  const wchar_t *tr, *en;
};
constexpr TabCaption kTabCaptions[8] = {
    {L"EKSENLER", L"AXES"},         {L"HIZ / İVME", L"SPEED / ACCEL"},   {L"SEÇENEKLER", L"OPTIONS"},
    {L"ZAMANLAR", L"TIMING"},       {L"TAKIM OFSETLERİ", L"TOOL OFFSETS"}, {L"İŞ SIFIRLARI", L"WORK ZEROS"},
    {L"TAKIM / M6", L"TOOLS / M6"}, {L"FİRMWARE", L"FIRMWARE"}};
// The two USER tabs reuse columns 1 and 0, which SPEED / ACCEL and AXES also take. That works
// because TabShownInMode never shows the two groups together. A tab's left edge is 25 + 143 *
// column, so column 5 starts at 740 and ends at 877, before the close button at 900.
constexpr int kTabColumn[8] = {0, 1, 2, 3, 1, 0, 4, 5};

// A settings field with its label: id, UiTextTable label (0: fixed text), default.
struct FieldSpec {
  int id;
  int label;
  const wchar_t* fixed_label;
  const wchar_t* default_text;
};

// The AXES page by column (X, Y, Z) and row (pulses, pitch, travel, backlash).
constexpr FieldSpec kAxesFields[4][3] = {
    {{3000, 21, nullptr, L"1600"}, {3002, 23, nullptr, L"1600"}, {3004, 25, nullptr, L"1600"}},
    {{3001, 22, nullptr, L"5"}, {3003, 24, nullptr, L"5"}, {3005, 26, nullptr, L"5"}},
    {{3009, 30, nullptr, L"1500"}, {3010, 31, nullptr, L"2500"}, {3011, 32, nullptr, L"1500"}},
    {{3046, 0, L"X Backlash (mm):", L"0.000"}, {3047, 0, L"Y Backlash (mm):", L"0.000"}, {0, 0, nullptr, nullptr}}};

// The point is the anchor of the whole row: the label starts 16 to the right of it and the edit
// field 200, so an anchor of 25 puts the field at 225.
struct AnchoredField {
  int x, y;
  FieldSpec f;
};
constexpr AnchoredField kSpeedFields[10] = {
    {25, 172, {3006, 27, nullptr, L"800"}},  {25, 216, {3007, 28, nullptr, L"12000"}},
    {25, 260, {3008, 29, nullptr, L"800"}},  {368, 172, {3017, 36, nullptr, L"500"}},
    {368, 216, {3016, 37, nullptr, L"8000"}}, {368, 260, {3015, 38, nullptr, L"100"}},
    {25, 372, {3014, 35, nullptr, L"1200"}}, {25, 416, {3018, 39, nullptr, L"5000"}},
    {368, 372, {3012, 33, nullptr, L"150"}}, {368, 416, {3013, 34, nullptr, L"300"}}};

struct TimingField {
  int y;
  FieldSpec f;
};
constexpr TimingField kTimingFields[3] = {{173, {3034, 50, nullptr, L"500"}},
                                          {223, {3035, 51, nullptr, L"2000"}},
                                          {273, {3036, 40, nullptr, L"500"}}};

struct OptionSpec {
  int id, label;
};
constexpr OptionSpec kOptions[6] = {{kCornerTopLeft, 43}, {kCornerTopRight, 41}, {kCornerBottomLeft, 42},
                                    {kCornerBottomRight, 44}, {kFeedPot, 45}, {kAutoFeed, 46}};

// The fields that ApplySettingsLockState makes read-only while locked. The tool offsets (3022 to
// 3033) and work zeros (3037 to 3045) are left out on purpose: the USER pages work without the
// password.
constexpr int kMachineFieldIds[] = {3000, 3001, 3002, 3003, 3004, 3005, 3009, 3010, 3011, 3046, 3047,
                                    3006, 3007, 3008, 3012, 3013, 3014, 3015, 3016, 3017, 3018,
                                    3034, 3035, 3036, 2042, 2043, 2044, 2036, 2037, 2038, 2039, 2040};


// --- Painting helpers ----------------------------------------------------

void DrawTextIn(HDC dc, const wchar_t* text, int font, COLORREF colour, int l, int t, int r, int b, UINT format) {
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour);
  // The font comes through SettingsFont, so the same helper serves the transformed host painting
  // and a caller outside it.
  DrawGdiCaption(dc, text, SettingsFont(font), RECT{l, t, r, b}, format);
}

void DrawLine(HDC dc, const wchar_t* text, int font, COLORREF colour, int l, int t, int r, int b,
              UINT align = DT_LEFT) {
  DrawTextIn(dc, text, font, colour, l, t, r, b, align | DT_SINGLELINE | DT_VCENTER);
}

void DrawWrapped(HDC dc, const wchar_t* text, int font, COLORREF colour, int l, int t, int r, int b) {
  DrawTextIn(dc, text, font, colour, l, t, r, b, DT_LEFT | DT_WORDBREAK);
}

// A painted button: rounded rectangle over the client area and its caption.
void PaintButtonFace(HWND button, HDC dc, COLORREF back, COLORREF fill, COLORREF border, int pen, COLORREF text,
                     int corner, int font, const wchar_t* caption) {
  RECT rc;
  GetClientRect(button, &rc);
  // The back colour fills the full rectangle first, since it stays visible in the corners that the
  // rounded face leaves open. It has to match the surface the button lies on: the page for most,
  // the card for the keypad.
  HBRUSH b = CreateSolidBrush(back);
  FillRect(dc, &rc, b);
  DeleteObject(b);
  FillRoundRectGdi(dc, corner, rc.left, rc.top, rc.right, rc.bottom, fill, border, pen);
  // Declared outside the condition because the caption pointer refers to its text until the
  // drawing below is done. A null caption means the window's own text.
  std::wstring own;
  if (!caption) {
    own = TextOf(button, 127);
    caption = own.c_str();
  }
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, text);
  const RECT inner{rc.left + 4, rc.top, rc.right - 4, rc.bottom};
  // The control font is used directly: a button paints in its own pixels without the host's world
  // transform, so it needs the font already scaled.
  DrawGdiCaption(dc, caption, g.fonts[font - 1], inner, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// Paints through a back buffer so a button never flickers.
template <typename Paint>
void BufferedPaint(HWND window, Paint paint) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT rc;
  GetClientRect(window, &rc);
  // An empty client area is treated as one pixel, so the bitmap always has a valid size.
  const int w = rc.right > 0 ? rc.right : 1, h = rc.bottom > 0 ? rc.bottom : 1;
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bmp = CreateCompatibleBitmap(dc, w, h);
  HGDIOBJ old = SelectObject(mem, bmp);
  paint(mem);
  BitBlt(dc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
  // The bitmap has to leave the memory context before it is deleted, as GDI does not delete an
  // object that is still selected.
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  EndPaint(window, &ps);
}

// --- Subclass procedures -------------------------------------------------

LRESULT CALLBACK SettingsTabButtonProc(HWND w, UINT m, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  const int id = GetDlgCtrlID(w);
  switch (m) {
    case WM_ERASEBKGND:
      // Claiming the erase as done leaves the old picture standing until the finished buffer is
      // copied over it; a separate erase would flash between the two.
      return 1;
    case WM_PAINT: {
      const bool current = id - kTabFirst == SettingsPages().Tab;
      BufferedPaint(w, [&](HDC dc) {
        const SettingsColours& t = Theme();
        PaintButtonFace(w, dc, C(t.page), current ? C(t.accent) : C(t.tabFill), current ? C(t.accent) : C(t.tabBorder),
                        1, current ? C(t.onAccent) : C(t.tabText), 10, 5, nullptr);
      });
      return 0;
    }
    case WM_LBUTTONDOWN:
      // The page changes on the press. The message is not passed on, so the button neither
      // captures the mouse nor sends a click. The firmware tab ignores a single press and opens by
      // a double click.
      if (id != kTabLast) ShowSettingsTab(id - kTabFirst);
      return 0;
    case WM_LBUTTONDBLCLK:
      // For the firmware tab the double click goes to the host as a command, and OnCommand opens
      // the page. On the other tabs the second of two quick presses arrives as this message, so it
      // is handled like the first.
      if (id == kTabLast)
        SendMessageW(GetParent(w), WM_COMMAND, MAKEWPARAM(id, BN_DOUBLECLICKED), reinterpret_cast<LPARAM>(w));
      else
        ShowSettingsTab(id - kTabFirst);
      return 0;
    case WM_LBUTTONUP:
      return 0;
    case WM_MOUSEMOVE:
      InvalidateRect(w, nullptr, FALSE);
      break;
    default:
      break;
  }
  return DefSubclassProc(w, m, wp, lp);
}

LRESULT CALLBACK SettingsModeButtonProc(HWND w, UINT m, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  if (m == WM_ERASEBKGND) return 1;
  if (m == WM_PAINT) {
    const int id = GetDlgCtrlID(w);
    // Comparing the two conditions serves both buttons: the MACHINE button in MACHINE mode gives
    // false == false, so it counts as the current one.
    const bool current = (id == kModeUser) == (SettingsPages().Mode == 0);
    BufferedPaint(w, [&](HDC dc) {
      const SettingsColours& t = Theme();
      PaintButtonFace(w, dc, C(t.page), current ? C(t.accent) : C(t.idleFill),
                      current ? C(t.accentBorder) : C(t.idleBorder), 2, current ? C(t.onAccent) : C(t.accent), 12, 2,
                      nullptr);
    });
    return 0;
  }
  return DefSubclassProc(w, m, wp, lp);
}

bool IsPrimaryFlat(int id, bool enabled) {
  // The editor's tool buttons are numbered from base + 1 to base + 5, and the one for the edited
  // tool is highlighted even while disabled. The other buttons lose the accent when they are
  // disabled.
  if (id > kScenarioToolButtonBase && id <= kScenarioToolButtonBase + 5)
    return id - kScenarioToolButtonBase == ScenarioEditor().Tool;
  return enabled && (id == kFwWrite || id == kFwPrompt1 || id == kScenarioSave || id == kUserSave);
}

void DrawLockGlyph(HDC dc, int cx, int cy, COLORREF c, bool open);

LRESULT CALLBACK PasswordKeypadButtonProc(HWND w, UINT m, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR);
LRESULT CALLBACK SettingsCloseButtonProc(HWND w, UINT m, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR);
LRESULT CALLBACK SaveSettingsButtonProc(HWND w, UINT m, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR);
LRESULT CALLBACK BackupButtonProc(HWND w, UINT m, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR);

// --- The lock --------------------------------------------------------------

void UnlockCheck() {
  HWND field = Item(kPassword);
  const std::wstring typed = TextOf(field, 15);
  // An empty field counts as wrong before any code is compared. The installation's code is read
  // from its file at each attempt with text in the field, so a changed file takes effect without a
  // restart.
  const bool ok = !typed.empty() && CheckSettingsUnlock(typed, SettingsPasswordHash(), SettingValue(99),
                                                        ReadInstallationUnlockCode(InstallationFilePath()));
  if (ok) {
    // The typed code is left in the field after a successful unlock. MachineSave later takes the
    // field's text as the password to store, so saving without typing a new one stores the code
    // that was just used.
    g.unlocked = true;
    ApplySettingsLockState();
    return;
  }
  ThemedMessageBox(Host(), Pick(L"Şifre hatalı.", L"Wrong password."), Pick(L"Kilidi Aç", L"Unlock"),
                   MB_OK | MB_ICONWARNING);
  // Cleared once the box is closed, so the next attempt starts from an empty field.
  if (field) SetWindowTextW(field, L"");
}

void KeyPressed(int id) {
  HWND field = Item(kPassword);
  if (!field) return;
  // The key is applied to a copy of the text and the control is rewritten only if it changed. Lock
  // and Unlock may change nothing in the text, and their effect comes from the returned action
  // instead.
  const std::wstring before = TextOf(field, 15);
  std::wstring text = before;
  const KeypadAction action = ApplyKeypadKey(text, id, g.unlocked);
  if (text != before) {
    // The caret goes to the end, as after typing there.
    SetWindowTextW(field, text.c_str());
    SendMessageW(field, EM_SETSEL, text.size(), text.size());
  }
  if (action == KeypadAction::Lock) {
    g.unlocked = false;
    ApplySettingsLockState();
  } else if (action == KeypadAction::CheckUnlock) {
    UnlockCheck();
  }
}

LRESULT CALLBACK PasswordKeypadButtonProc(HWND w, UINT m, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  // A key acts on release, not on press. The press takes the mouse capture and marks the key; the
  // release counts only if the same key was marked and the pointer is still over it, so the
  // operator can slide off to cancel.
  const int id = GetDlgCtrlID(w);
  switch (m) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      BufferedPaint(w, [&](HDC dc) {
        const SettingsColours& t = Theme();
        COLORREF border = C(t.keyBorder);
        int pen = 1;
        // The thicker coloured ring marks the state in force: on the Lock key while locked, on the
        // Unlock key while unlocked.
        if (id == kKeyLock && !g.unlocked) border = C(t.locked), pen = 2;
        if (id == kKeyUnlock && g.unlocked) border = C(t.unlocked), pen = 2;
        wchar_t caption[2] = {0, 0};
        if (id >= kKeyDigit0 && id <= kKeyDigit0 + 9) caption[0] = static_cast<wchar_t>(L'0' + id - kKeyDigit0);
        if (id == kKeyBackspace) caption[0] = L'\u2190';
        PaintButtonFace(w, dc, C(t.card), g.pressed_key == id ? C(t.keyPressed) : C(t.keyFill), border, pen,
                        C(t.keyText), 12, 1, caption);
        RECT rc;
        GetClientRect(w, &rc);
        if (id == kKeyLock) DrawLockGlyph(dc, rc.right / 2, rc.bottom / 2, C(t.locked), false);
        if (id == kKeyUnlock) DrawLockGlyph(dc, rc.right / 2, rc.bottom / 2, C(t.unlocked), true);
      });
      return 0;
    case WM_LBUTTONDOWN:
    // Two quick presses arrive as a press and a double click. Treating both alike lets a code such
    // as 11 be typed at speed without losing its second digit.
    case WM_LBUTTONDBLCLK:
      g.pressed_key = id;
      SetCapture(w);
      InvalidateRect(w, nullptr, FALSE);
      return 0;
    case WM_LBUTTONUP: {
      // Read before the release: releasing the capture ends the press.
      const bool was_this = g.pressed_key == id;
      if (GetCapture() == w) ReleaseCapture();
      g.pressed_key = 0;
      InvalidateRect(w, nullptr, FALSE);
      RECT rc;
      GetClientRect(w, &rc);
      // With the capture held, the pointer can be left of or above the key, where the coordinates
      // are negative. The cast to short keeps the sign: 0xFFFB is -5, not 65531, so the hit test
      // works.
      const POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
      if (was_this && PtInRect(&rc, p)) KeyPressed(id);
      return 0;
    }
    case WM_CAPTURECHANGED:
      // The capture can also be taken away by another window. The press is then dropped and the
      // key drawn as released.
      if (g.pressed_key == id) {
        g.pressed_key = 0;
        InvalidateRect(w, nullptr, FALSE);
      }
      break;
    default:
      break;
  }
  return DefSubclassProc(w, m, wp, lp);
}

// --- Close, save, backup -------------------------------------------------

LRESULT CALLBACK SettingsCloseButtonProc(HWND w, UINT m, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  if (m == WM_ERASEBKGND) return 1;
  if (m == WM_PAINT) {
    BufferedPaint(w, [&](HDC dc) {
      const SettingsColours& t = Theme();
      PaintButtonFace(w, dc, C(t.page), C(t.dangerFill), C(t.dangerBorder), 1, C(t.dangerText), 12, 1, L"X");
    });
    return 0;
  }
  if (m == WM_LBUTTONDOWN || m == WM_LBUTTONDBLCLK) {
    // Closing is refused with a beep during an update, and the firmware page may refuse as well.
    // Both are asked before anything changes, so a refused close leaves the lock and the page as
    // they were.
    if (IsFirmwareUpdateBusy()) {
      MessageBeep(MB_ICONEXCLAMATION);
      return 0;
    }
    const bool on_firmware_page = SettingsPages().Tab == kPageFirmware;
    if (on_firmware_page && !FirmwareTabCanLeave()) return 0;
    // The lock is put back before the window is hidden, so it is locked when it opens again and
    // the password field is empty. The firmware page is told last, once the window is out of
    // sight.
    g.unlocked = false;
    ApplySettingsLockState();
    ShowWindow(Host(), SW_HIDE);
    if (on_firmware_page) OnFirmwarePageLeft();
    return 0;
  }
  return DefSubclassProc(w, m, wp, lp);
}

// The MACHINE save ends the program: not in the middle of an update or of
// anything the machine does. Asked before the question and again after it,
// since the machine may have started something while it stood open.
bool MachineSaveRefused(HWND button, const wchar_t* caption) {
  const std::optional<std::wstring> refusal = MachineSaveRefusal(IsFirmwareUpdateBusy());
  if (!refusal) return false;
  ThemedMessageBox(button, refusal->c_str(), caption, MB_OK | MB_ICONWARNING);
  return true;
}

// The order matters: lock, machine state, question, machine state again, password, then the write.
// No setting is touched until the password has passed, so each earlier return leaves things as
// they were.
void MachineSave(HWND button) {
  const wchar_t* caption = Pick(L"Ayarları Kaydet", L"Save Settings");
  if (!g.unlocked) {
    ThemedMessageBox(button, Pick(L"Ayarları kaydetmek için önce kilidi açın.", L"Unlock first to save the settings."),
                     caption, MB_OK | MB_ICONINFORMATION);
    return;
  }
  if (MachineSaveRefused(button, caption)) return;
  const int answer = ThemedMessageBox(
      button,
      Pick(L"Geçerli ayarlar kaydedilecek.\n\nYeni ayarların tamamen uygulanması için programın yeniden "
           L"başlatılması gerekiyor.\n\nDevam edilsin mi?",
           L"The current settings will be saved.\n\nThe program must be restarted for the new settings to take full "
           L"effect.\n\nContinue?"),
      caption, MB_YESNO | MB_ICONQUESTION);
  if (answer != IDYES) return;
  if (MachineSaveRefused(button, caption)) return;
  // The password field doubles as the new password, and a save needs a valid one in it. An empty
  // field or a plain 0 stops the save here with nothing changed.
  const std::optional<int32_t> password = ParseNewSettingsPassword(TextOf(Item(kPassword), 15));
  if (!password) {
    ThemedMessageBox(button,
                     Pick(L"Şifre 1-9 haneli, 0'dan büyük bir sayı olmalıdır.",
                          L"The password must be a 1-9 digit number greater than 0."),
                     caption, MB_OK | MB_ICONWARNING);
    return;
  }
  // Hash and cleared I99 are set in memory ahead of the write because SaveSettingsToConfig takes
  // no arguments and works from the settings held. With I99 at 0 no clear password stays behind
  // beside the hash.
  SetSettingsPasswordHash(HashNewSettingsPassword(*password));
  SetSettingValue(99, 0);
  // The process ends right after the save, so it ends only once the file is
  // written whole; a write that failed keeps the program (and the edits) so
  // the operator can act on it instead of losing them silently.
  const ConfigWriteResult result = SaveSettingsToConfig();
  if (result != ConfigWriteResult::Ok) {
    ThemedMessageBox(button, ConfigWriteResultText(result, UiLanguage()), caption, MB_OK | MB_ICONERROR);
    return;
  }
  // The program ends through its ordinary shutdown: the session's counters
  // are saved, and the link is closed with the machine's stops sent.
  if (HWND main = AppWindows().MainWindow) DestroyWindow(main);
  ExitProcess(static_cast<UINT>(-1));
}

LRESULT CALLBACK SaveSettingsButtonProc(HWND w, UINT m, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  if (m == WM_ERASEBKGND) return 1;
  if (m == WM_PAINT) {
    BufferedPaint(w, [&](HDC dc) {
      const SettingsColours& t = Theme();
      PaintButtonFace(w, dc, C(t.page), C(t.accent), C(t.accent), 1, C(t.onAccent), 12, 2, Pick(L"Kaydet", L"Save"));
    });
    return 0;
  }
  // Like the close and backup buttons, this one acts on the press and keeps the message to itself,
  // so it sends no click command and OnCommand needs no case for it.
  if (m == WM_LBUTTONDOWN || m == WM_LBUTTONDBLCLK) {
    MachineSave(w);
    return 0;
  }
  return DefSubclassProc(w, m, wp, lp);
}

LRESULT CALLBACK BackupButtonProc(HWND w, UINT m, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  if (m == WM_ERASEBKGND) return 1;
  if (m == WM_PAINT) {
    BufferedPaint(w, [&](HDC dc) {
      const SettingsColours& t = Theme();
      PaintButtonFace(w, dc, C(t.page), C(t.softFill), C(t.idleBorder), 1, C(t.accent), 12, 2,
                      Pick(L"Yedekle", L"Backup"));
    });
    return 0;
  }
  if (m == WM_LBUTTONDOWN || m == WM_LBUTTONDBLCLK) {
    BackupSettingsFile(w);
    return 0;
  }
  return DefSubclassProc(w, m, wp, lp);
}

// --- Page controls -------------------------------------------------------

void ShowControl(int id, bool show) {
  // SW_SHOWNA shows the control without activating it, so changing pages does not move the
  // activation.
  if (HWND c = Item(id)) ShowWindow(c, show ? SW_SHOWNA : SW_HIDE);
}

void EnableControl(int id, bool on) {
  if (HWND c = Item(id)) EnableWindow(c, on ? TRUE : FALSE);
}

void FillHomeSpeedFields() {
  for (int id = kHomeSpeedFirst; id <= kHomeSpeedLast; ++id) {
    // An unset speed is shown as half the present G0 velocity, so the number follows that
    // parameter each time the page is filled: with 800 the field reads 400.
    const uint32_t v = HomeSpeedShown(SettingValue(48 + id - kHomeSpeedFirst), MotionParams().G0Velocity);
    SetText(id, std::to_wstring(v));
  }
}

std::optional<int> ComboSelection(LPARAM control) {
  // A list without a selection gives none. The tool and work system commands then receive -1,
  // which changes nothing but still returns the row to show.
  const LRESULT i = SendMessageW(reinterpret_cast<HWND>(control), CB_GETCURSEL, 0, 0);
  if (i == CB_ERR) return std::nullopt;
  return static_cast<int>(i);
}

ProbeFieldTexts ProbeTextsFromFields() {
  // The limit of 63 characters is the one ReadEditNumberText applies, so no readable part of a
  // text is lost on the way.
  ProbeFieldTexts t;
  t.SensorX = TextOf(Item(2036), 63);
  t.SensorY = TextOf(Item(2037), 63);
  t.Offset = TextOf(Item(2038), 63);
  t.Speed = TextOf(Item(2039), 63);
  t.Distance = TextOf(Item(2040), 63);
  return t;
}

// --- Host commands ---------------------------------------------------------

void OnCommand(HWND host, int id, int code, LPARAM control) {
  // Ids are tried from top to bottom and the first match ends the search. The scenario editor is
  // asked before the page controls, so an id it claims does not reach the cases below.
  if (id >= kTabFirst && id <= kTabLast) {
    ShowSettingsTab(id - kTabFirst);
    return;
  }
  if (OnScenarioEditorCommand(host, id)) return;
  if (id == kModeUser) return ShowSettingsTab(SettingsPages().LastUserTab);
  if (id == kModeMachine) return ShowSettingsTab(SettingsPages().LastMachineTab);
  if (id == kUserSave) {
    // Without probe fields (not created) the stored probe settings stay.
    const ProbeFieldTexts texts = Item(2036) ? ProbeTextsFromFields() : FormatProbeFields(CurrentProbeSettings());
    Report(UserSaveCommand(texts));
    return;
  }
  if (id >= kHomeSpeedFirst && id <= kHomeSpeedLast) {
    // Stored at each change of the text: typing 800 stores 8, then 80, then 800. An empty field or
    // a 0 leaves the last stored value.
    if (code == EN_CHANGE) StoreHomeSpeedField(id, TextOf(reinterpret_cast<HWND>(control), 15), g.unlocked);
    return;
  }
  if (id == kSensorTypeList) {
    if (code == CBN_SELCHANGE)
      if (auto sel = ComboSelection(control))
        if (auto report = SelectSensorTypeCommand(*sel, g.unlocked)) Report(*report);
    return;
  }
  if (id >= kProbeFirst && id <= kProbeLast) {
    // Leaving any one of the five fields takes and saves all of them, and it does so even if no
    // text was changed.
    if (code == EN_KILLFOCUS)
      if (auto report = ProbeFieldsLeftCommand(ProbeTextsFromFields(), g.unlocked)) Report(*report);
    return;
  }
  if (id == kTakeSensor) {
    if (auto report = TakeSensorPositionCommand(g.unlocked)) {
      // The fields are filled again at once because leaving a probe field later takes all five
      // texts; old coordinates still on display would then overwrite the position just taken.
      ShowToolSensorFields();
      Report(*report);
    }
    return;
  }
  if (id == kActiveToolList) {
    if (code != CBN_SELCHANGE) return;
    const ActiveToolChoice c = SelectActiveToolCommand(ComboSelection(control).value_or(-1));
    // Windows has already moved the list to the clicked row. Setting it from the result brings it
    // back when the choice was refused; CB_SETCURSEL sends no selection notice, so this does not
    // loop.
    SendMessageW(reinterpret_cast<HWND>(control), CB_SETCURSEL, c.ListIndex, 0);
    if (c.Refused) MessageBeep(MB_ICONEXCLAMATION);
    if (c.Report) Report(*c.Report);
    return;
  }
  if (id == kWorkSystemList) {
    if (code != CBN_SELCHANGE) return;
    const WorkSystemChoice c = SelectWorkSystemCommand(ComboSelection(control).value_or(-1));
    if (c.Status) SetSettingsStatus(*c.Status);
    SendMessageW(reinterpret_cast<HWND>(control), CB_SETCURSEL, c.ListIndex, 0);
    InvalidateRect(host, nullptr, FALSE);
    return;
  }
  if (id == kFwWrite || id == kFwCancel || id == kFwPrompt1 || id == kFwPrompt2) {
    OnFirmwarePageCommand(host, id, g.unlocked);
    return;
  }
  // Notifications are not told apart by code, so the text is taken at each keystroke. Text that
  // does not parse changes nothing, and no file is written here.
  if (id >= 3000 && id <= 3047) {
    StoreSettingsField(id, TextOf(reinterpret_cast<HWND>(control), 63));
    return;
  }
  if (id == kCornerTopRight || id == kCornerBottomLeft || id == kCornerTopLeft || id == kCornerBottomRight) {
    SelectHomeCornerCommand(id);
    // The buttons are plain radio buttons, not automatic ones, so Windows does not move the mark.
    // All four are set, which leaves exactly the pressed one checked.
    for (int r : {kCornerTopRight, kCornerBottomLeft, kCornerTopLeft, kCornerBottomRight})
      CheckDlgButton(host, r, r == id ? BST_CHECKED : BST_UNCHECKED);
    return;
  }
  if (id == kFeedPot || id == kAutoFeed) {
    CheckDlgButton(host, id, ToggleFeedFlagCommand(id) ? BST_CHECKED : BST_UNCHECKED);
    return;
  }
}

// --- Host paint ------------------------------------------------------------

const wchar_t* const kToolRows[] = {L"T2", L"T3", L"T4", L"T5"};
const wchar_t* const kWcsRows[] = {L"G54", L"G55", L"G56"};

// Coordinates are in the same reference units as the ones given to Make, and the caller's world
// transform scales them. A card and the controls on it are placed separately, so moving one means
// moving the other in CreateSettingsWindow.
void PaintPage(HDC dc, int tab) {
  const COLORREF body = C(Theme().body), heading = C(Theme().heading);
  switch (tab) {
    case kPageAxes:
      DrawCaptionCard(dc, Pick(L"X EKSENİ", L"X AXIS"), 25, 125, 218, 315);
      DrawCaptionCard(dc, Pick(L"Y EKSENİ", L"Y AXIS"), 253, 125, 218, 315);
      DrawCaptionCard(dc, Pick(L"Z EKSENİ", L"Z AXIS"), 481, 125, 219, 315);
      PaintInfoBox(dc, 450, 125,
                   Pick(L"PULSE: sürücünün motor turu başına adımı.  HATVE: vida / kayış ilerlemesi (mm/tur).\nMAKS "
                        L"MM: eksen kursu (simülasyon tablası ve sınırlar).  Backlash: yön değişiminde boşluk telafisi "
                        L"(mm).\nDeğişiklikler Kaydet ile kaydedilir; uygulanması için program yeniden başlar.",
                        L"PULSE: driver steps per motor revolution.  PITCH: screw / belt travel (mm/rev).\nMAX MM: "
                        L"axis travel (simulation table and limits).  Backlash: play compensation on direction change "
                        L"(mm).\nChanges are stored with Save; the program restarts to apply them."));
      break;
    case kPageSpeed:
      DrawCaptionCard(dc, Pick(L"G0 RAPID DİNAMİKLERİ", L"G0 RAPID DYNAMICS"), 25, 125, 332, 190);
      DrawCaptionCard(dc, Pick(L"MANUEL JOG DİNAMİKLERİ", L"MANUAL JOG DYNAMICS"), 368, 125, 332, 190);
      DrawCaptionCard(dc, Pick(L"SPINDLE / KÖŞE KONTROLÜ", L"SPINDLE / CORNER CONTROL"), 25, 325, 332, 145);
      DrawCaptionCard(dc, Pick(L"GİRİŞ / ÇIKIŞ HIZLARI", L"ENTRY / EXIT SPEEDS"), 368, 325, 332, 145);
      DrawCaptionCard(dc, Pick(L"HOME ARAMA HIZLARI", L"HOME SEARCH SPEEDS"), 25, 480, 675, 95);
      // Each letter ends just before its edit field: the fields start at 80, 230 and 380 on the
      // same row.
      DrawLine(dc, L"X", 3, heading, 50, 524, 76, 558);
      DrawLine(dc, L"Y", 3, heading, 200, 524, 226, 558);
      DrawLine(dc, L"Z", 3, heading, 350, 524, 376, 558);
      DrawWrapped(dc,
                  Pick(L"Hızlar mm/dk, ivmeler mm/s². Kaydet sonrası açılışta karta gider.",
                       L"Speeds mm/min, accelerations mm/s². Sent to the card after Save / on startup."),
                  6, body, 520, 516, 690, 566);
      break;
    case kPageOptions: {
      DrawCaptionCard(dc, Pick(L"HOME / REFERANS ARAMA YÖNÜ", L"HOME / REFERENCE SEARCH DIRECTION"), 25, 125, 675,
                      120);
      DrawCaptionCard(dc, Pick(L"İLERLEME / POT KONTROLLERİ", L"FEED / POT CONTROLS"), 25, 255, 675, 120);
      DrawCaptionCard(dc, Pick(L"PROBE – TAKIM SIFIR SENSÖRÜ (X4)", L"PROBE – TOOL ZERO SENSOR (X4)"), 25, 385, 675,
                      190);
      DrawLine(dc, Pick(L"Sensör X (makine)", L"Sensor X (machine)"), 6, heading, 45, 429, 185, 459);
      DrawLine(dc, Pick(L"Sensör Y (makine)", L"Sensor Y (machine)"), 6, heading, 45, 467, 185, 497);
      DrawLine(dc, Pick(L"Sensör farkı (mm)", L"Sensor offset (mm)"), 6, heading, 345, 429, 565, 459);
      DrawLine(dc, Pick(L"İniş hızı (mm/dk)", L"Probe speed (mm/min)"), 6, heading, 345, 467, 565, 497);
      DrawLine(dc, Pick(L"Arama mesafesi (mm)", L"Search distance (mm)"), 6, heading, 345, 505, 565, 535);
      DrawLine(dc, Pick(L"Sensör tipi", L"Sensor type"), 6, heading, 45, 543, 185, 573);
      // The note is built from the stored probe settings, not from the text in the field, so it
      // follows an edit only after the field was left and taken.
      const ProbeSettings& p = CurrentProbeSettings();
      wchar_t note[256];
      if (p.DValid)
        std::swprintf(note, 256,
                      Pick(L"Referans: sensör, parça sıfırının %.3f mm üstünde. Ana ekran PROBE → Z sıfırını ölç.",
                           L"Reference: sensor %.3f mm above the work zero. Main screen PROBE → Measure Z zero."),
                      p.D);
      else
        std::swprintf(note, 256, L"%ls",
                      Pick(L"Referans yok: Z sıfırını elle alın (Z=0), sonra ana ekran PROBE → Referansı öğren.",
                           L"No reference: set Z zero by hand (Z=0), then main screen PROBE → Learn reference."));
      DrawWrapped(dc, note, 6, body, 345, 541, 690, 575);
      break;
    }
    case kPageTiming:
      DrawCaptionCard(dc, Pick(L"MAKİNE ZAMANLAMALARI", L"MACHINE TIMING"), 25, 125, 675, 195);
      PaintInfoBox(dc, 330, 245,
                   Pick(L"Süreler milisaniye (ms) cinsindendir.\nPnömatik gecikme: valf / piston hareketinin "
                        L"tamamlanması için bekleme.\nSpindle ısınma: spindle çalıştıktan sonra harekete geçmeden önce "
                        L"bekleme.\nBaşlat gecikmesi: START sonrası programın başlamasından önceki bekleme.",
                        L"Times are in milliseconds (ms).\nPneumatic delay: wait for the valve / piston movement to "
                        L"complete.\nSpindle warm-up: wait after the spindle starts before moving.\nStart delay: wait "
                        L"after START before the program begins."));
      break;
    case kPageToolOffsets:
      DrawCaptionCard(dc, Pick(L"İLAVE TAKIM OFSETLERİ (T1: ANA MERKEZ)", L"ADDITIONAL TOOL OFFSETS (T1: MAIN REFERENCE)"),
                      25, 125, 675, 300);
      PaintAxisColumnHeaders(dc, kToolRows, 4);
      DrawCaptionCard(dc, Pick(L"AKTİF TAKIM", L"ACTIVE TOOL"), 25, 435, 675, 140);
      // The caption ends at 320 and the note starts at 495; the tool list stands between them,
      // from 330 to 480. The work zero page uses the same arrangement.
      DrawLine(dc, Pick(L"Aşağıdaki kafa:", L"Head down:"), 3, heading, 45, 513, 320, 545);
      DrawWrapped(dc, Pick(L"Kafa elle değiştirildiyse buradan düzeltin.", L"Correct it here if a head was changed by hand."),
                  6, body, 495, 500, 690, 565);
      break;
    case kPageWorkZeros:
      // The coordinate card ends below its last row and the selection card
      // starts lower, so the information text fits between them and both
      // stay readable.
      DrawCaptionCard(dc,
                      Pick(L"G54 - G56 İŞ PARÇASI KOORDİNAT SİSTEMLERİ (WCS)", L"G54 - G56 WORK COORDINATE SYSTEMS (WCS)"),
                      25, 125, 675, 227);
      PaintAxisColumnHeaders(dc, kWcsRows, 3);
      DrawCaptionCard(dc, L"", 25, 356, 675, 96);
      DrawWrapped(dc,
                  Pick(L"Değerler makine koordinatıdır (mm).\nAna ekranda X=0 / Y=0 / Z=0 basıldığında o eksen SEÇİLİ "
                       L"WCS'ye otomatik kaydedilir.\nG54 / G55 / G56 seçimi aşağıdan yapılır (ana ekranda WCS panelinin "
                       L"başlığında görünür); program her açılışta G54 ile başlar.",
                       L"Values are machine coordinates (mm).\nPressing X=0 / Y=0 / Z=0 on the main screen saves that "
                       L"axis to the SELECTED WCS automatically.\nG54 / G55 / G56 is selected below (shown in the WCS "
                       L"panel title on the main screen); the program always starts with G54."),
                  6, body, 40, 360, 688, 448);
      DrawCaptionCard(dc, Pick(L"SEÇİLİ İŞ KOORDİNATI", L"SELECTED WORK COORDINATE"), 25, 456, 675, 119);
      DrawLine(dc, Pick(L"Kullanılan WCS:", L"WCS in use:"), 3, heading, 45, 513, 320, 545);
      DrawWrapped(dc,
                  Pick(L"Home'luysa iş koordinatı hemen bu WCS'nin sıfırına geçer.",
                       L"If homed, the work coordinate switches to this WCS zero at once."),
                  6, body, 495, 500, 690, 565);
      break;
    case kPageToolsM6:
      DrawCaptionCard(dc, L"", 25, 125, 675, 450);
      PaintToolChangePage(dc);
      break;
    case kPageFirmware:
      DrawCaptionCard(dc, Pick(L"KART FİRMWARE GÜNCELLEME (BOOTLOADER)", L"CARD FIRMWARE UPDATE (BOOTLOADER)"), 25, 125,
                      675, 450);
      PaintFirmwarePage(dc);
      break;
    default:
      break;
  }
}

void OnHostPaint(HWND host) {
  PAINTSTRUCT ps;
  HDC screen = BeginPaint(host, &ps);
  RECT rc;
  GetClientRect(host, &rc);
  const int w = rc.right > 0 ? rc.right : 1, h = rc.bottom > 0 ? rc.bottom : 1;
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old_bmp = SelectObject(dc, bmp);
  const SettingsColours& t = Theme();
  HBRUSH back = CreateSolidBrush(C(t.page));
  RECT all{0, 0, w, h};
  // The background is filled before the transform is set, in plain pixels, so it covers the whole
  // window at any scale.
  FillRect(dc, &all, back);
  DeleteObject(back);

  const double s = Scale();
  // A world transform is accepted only in the advanced graphics mode, so the mode is switched
  // first.
  const int old_mode = SetGraphicsMode(dc, GM_ADVANCED);
  XFORM x{static_cast<FLOAT>(s), 0, 0, static_cast<FLOAT>(s), 0, 0};
  SetWorldTransform(dc, &x);
  // Made at the first paint and kept. They stay at scale 1 because the transform enlarges them: a
  // height of 20 at scale 1.25 is drawn 25 high. The control fonts would be enlarged twice.
  if (!g.paint_fonts[0])
    for (int i = 0; i < 6; ++i) g.paint_fonts[i] = MakeFont(i, 1.0);
  // From here until the flag is cleared SettingsFont returns the painting fonts, also to the page
  // painters outside this function that ask for a font by number.
  g.painting = true;

  DrawLine(dc, Pick(L"AYARLAR", L"SETTINGS"), 1, C(t.title), 25, 18, 650, 50);
  DrawLine(dc,
           Pick(L"Makine parametreleri, iş parçası referansları ve hareket ayarları",
                L"Machine parameters, work references and motion settings"),
           3, C(t.body), 25, 45, 650, 67);
  PaintPage(dc, SettingsPages().Tab);
  FillRoundRectGdi(dc, 16, 715, 125, 1025, 575, C(t.card), C(t.cardBorder), 1);
  if (SettingsPages().Mode == 0) {
    DrawLine(dc, Pick(L"KULLANICI AYARLARI", L"USER SETTINGS"), 2, C(t.heading), 740, 150, 1005, 180);
    DrawWrapped(dc,
                Pick(L"Şifre gerekmez.\n\n• İş sıfırları (G54 / G55 / G56)\n• Takım ofsetleri (T2 – T5)\n• Aktif "
                     L"takım\n\nDeğişiklikleri sağ alttaki Kaydet ile kaydedin; program kapanmaz.\n\nEksen, hız, takım "
                     L"çıkışları, M6 makrosu ve firmware için MAKİNE bölümüne geçin (şifreli).",
                     L"No password needed.\n\n• Work zeros (G54 / G55 / G56)\n• Tool offsets (T2 – T5)\n• Active "
                     L"tool\n\nSave changes with Save at the bottom right; the program does not close.\n\nFor axes, "
                     L"speeds, tool outputs, the M6 macro and firmware, switch to MACHINE (locked)."),
                3, C(t.body), 740, 190, 1005, 560);
  }
  // Asked once and used for both texts, so the status and the version cannot both appear if the
  // five seconds run out during the paint.
  const bool showing = SettingsStatusShowing(NowMs());
  if (showing)
    DrawLine(dc, SettingsStatus().Text.c_str(), 3, C(SettingsStatus().Failed ? t.dangerText : t.statusOk), 360, 592,
             750, 626, DT_RIGHT);
  const std::wstring footer = SettingsFooterText(showing, showing ? std::wstring() : BuildVersionLine());
  DrawLine(dc, footer.c_str(), 3, C(t.footer), 30, 592, 1025, 626);

  g.painting = false;
  // The transform also applies to the source side of a BitBlt, so it is reset before the copy;
  // otherwise the picture would be scaled again. Windows also refuses to leave the advanced mode
  // while a transform other than the identity is set.
  ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
  SetGraphicsMode(dc, old_mode);
  BitBlt(screen, 0, 0, w, h, dc, 0, 0, SRCCOPY);
  SelectObject(dc, old_bmp);
  DeleteObject(bmp);
  DeleteDC(dc);
  EndPaint(host, &ps);
}

// Tells whether a background request belongs to one of the six option buttons, by testing whether
// the clip area lies within a visible one. One pixel of slack on each side allows for rounding of
// the edges.
bool InOptionButton(HWND host, const RECT& clip_in_host) {
  for (int id : {kCornerTopRight, kCornerBottomLeft, kCornerTopLeft, kCornerBottomRight, kFeedPot, kAutoFeed}) {
    HWND c = GetDlgItem(host, id);
    if (!c || !IsWindowVisible(c)) continue;
    RECT r;
    GetWindowRect(c, &r);
    // GetWindowRect gives screen coordinates. The rectangle's two corners are converted as two
    // points to the host's coordinates, in which the clip area is given.
    MapWindowPoints(nullptr, host, reinterpret_cast<POINT*>(&r), 2);
    if (clip_in_host.left >= r.left - 1 && clip_in_host.top >= r.top - 1 && clip_in_host.right <= r.right + 1 &&
        clip_in_host.bottom <= r.bottom + 1)
      return true;
  }
  return false;
}

BOOL CALLBACK ReplaceChildFontProc(HWND child, LPARAM old_fonts) {
  const HFONT* old = reinterpret_cast<const HFONT*>(old_fonts);
  // The font is recognised by its handle, so a child that uses a font of its own is left alone.
  // The old handles must still be valid here; RescaleSettingsFonts deletes them after the
  // enumeration.
  const HFONT current = reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0));
  for (int i = 0; i < 6; ++i)
    if (current && current == old[i]) SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(g.fonts[i]), FALSE);
  return TRUE;
}

void AddListItems(int id, std::initializer_list<const wchar_t*> items) {
  HWND c = Item(id);
  if (!c) return;
  for (const wchar_t* item : items) SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
}

void CreateField(const FieldSpec& f, int x, int y, int w, int h, bool mm, int lx, int ly, int lw, int lh) {
  // Millimetre fields go without ES_NUMBER, which would refuse the decimal point and the minus
  // sign.
  const DWORD edit = WS_BORDER | ES_CENTER | ES_AUTOHSCROLL | (mm ? 0 : ES_NUMBER);
  Make(L"EDIT", f.default_text, edit, f.id, x, y, w, h, 4);
  // A spec with label 0 must bring a fixed_label: building a string from a null pointer is
  // undefined.
  const std::wstring label = f.label ? UiText(f.label) : std::wstring(f.fixed_label);
  Make(L"STATIC", label.c_str(), SS_LEFT, f.id + kFieldLabelOffset, lx, ly, lw, lh, 3);
}

void SetFieldLabels() {
  // Runs at creation and after a language change. The empty slot in the axes table has id 0 and is
  // skipped; the backlash fields have label 0 and keep the fixed text they were created with.
  for (const auto& row : kAxesFields)
    for (const FieldSpec& f : row)
      if (f.id && f.label) SetText(f.id + kFieldLabelOffset, UiText(f.label));
  for (const AnchoredField& a : kSpeedFields) SetText(a.f.id + kFieldLabelOffset, UiText(a.f.label));
  for (const TimingField& t : kTimingFields) SetText(t.f.id + kFieldLabelOffset, UiText(t.f.label));
  for (const OptionSpec& o : kOptions) SetText(o.id, UiText(o.label));
  for (int i = 0; i < 8; ++i) SetText(kTabFirst + i, Pick(kTabCaptions[i].tr, kTabCaptions[i].en));
  SetText(kModeUser, Pick(L"KULLANICI", L"USER"));
  SetText(kModeMachine, Pick(L"MAKİNE (Şifreli)", L"MACHINE (Locked)"));
  SetText(kUserSave, Pick(L"Kaydet", L"Save"));
  SetText(kFwWrite, Pick(L"Yükle", L"Write"));
  SetText(kFwCancel, Pick(L"İptal", L"Cancel"));
  // TRUE keeps the hint visible in the empty field even while it has the focus.
  if (HWND p = Item(kPassword)) SendMessageW(p, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(Pick(L"Şifre", L"Password")));
}

}  // namespace

// --- Public --------------------------------------------------------------

HFONT SettingsFont(int number) {
  // A number outside 1 to 6 gives font 3. The handle stays owned by this window: callers must not
  // delete it, nor keep it, since a change of scale replaces the control fonts.
  if (number < 1 || number > 6) number = 3;
  return g.painting && g.paint_fonts[number - 1] ? g.paint_fonts[number - 1] : g.fonts[number - 1];
}

bool IsSettingsUnlocked() { return g.unlocked; }

void FillRoundRectGdi(HDC dc, int corner, int left, int top, int right, int bottom, COLORREF fill, COLORREF border,
                      int penWidth) {
  HBRUSH brush = CreateSolidBrush(fill);
  HPEN pen = CreatePen(PS_SOLID, penWidth, border);
  // The previous brush and pen are remembered and selected again before the new ones are deleted,
  // because GDI cannot delete an object that is in use. The corner value is the full width of the
  // corner ellipse, so 16 gives a radius of 8.
  HGDIOBJ ob = SelectObject(dc, brush), op = SelectObject(dc, pen);
  RoundRect(dc, left, top, right, bottom, corner, corner);
  SelectObject(dc, ob);
  SelectObject(dc, op);
  DeleteObject(brush);
  DeleteObject(pen);
}

void DrawCaptionCard(HDC dc, const wchar_t* title, int x, int y, int width, int height) {
  FillRoundRectGdi(dc, 16, x, y, x + width, y + height, C(Theme().card), C(Theme().cardBorder), 1);
  // A null or empty title draws the bare card, as the tool change page does. A title takes the
  // band from 12 to 38 below the top, so content has to start under that.
  if (title && *title) DrawLine(dc, title, 2, C(Theme().cardTitle), x + 18, y + 12, x + width - 18, y + 38);
}

void PaintInfoBox(HDC dc, int y, int height, const wchar_t* text) {
  DrawCaptionCard(dc, Pick(L"BİLGİ", L"INFO"), 25, y, 675, height);
  // The text begins 44 below the top, clear of the title band. It wraps inside the box, so a
  // longer translation needs a greater height from the caller.
  DrawWrapped(dc, text, 6, C(Theme().body), 45, y + 44, 680, y + height - 10);
}

void PaintAxisColumnHeaders(HDC dc, const wchar_t* const rowLabels[], int rowCount) {
  const COLORREF body = C(Theme().body), heading = C(Theme().heading);
  DrawLine(dc, L"X (mm)", 3, body, 130, 166, 300, 192, DT_CENTER);
  DrawLine(dc, L"Y (mm)", 3, body, 320, 166, 490, 192, DT_CENTER);
  DrawLine(dc, L"Z (mm)", 3, body, 510, 166, 680, 192, DT_CENTER);
  // The rows are 56 apart starting at 198, the same figures that place the edit fields, so the
  // third label starts at 310 beside its fields.
  for (int r = 0; r < rowCount; ++r) DrawLine(dc, rowLabels[r], 2, heading, 45, 198 + 56 * r, 125, 236 + 56 * r);
}

void FitCheckControlToText(HWND control, const std::wstring& captionA, const std::wstring& captionB, int rightEdge,
                           int y) {
  if (!control) return;
  HDC dc = GetDC(control);
  // The text is measured with the control's own font. A fresh device context holds the system font
  // and would give a wrong width.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  SIZE a{}, b{};
  GetTextExtentPoint32W(dc, captionA.c_str(), static_cast<int>(captionA.size()), &a);
  GetTextExtentPoint32W(dc, captionB.c_str(), static_cast<int>(captionB.size()), &b);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  // The wider of the two captions decides, so switching the language needs no new layout. The rest
  // makes room for the mark and a small gap.
  const int width = (a.cx > b.cx ? a.cx : b.cx) + 16 + GetSystemMetrics(SM_CXMENUCHECK);
  // The right edge stays put and the left one moves with the width: with an edge of 348 and a
  // width of 120 the control starts at 228.
  SetWindowPos(control, nullptr, rightEdge - width, y, width, 32, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

// Only the drawing is replaced. The mouse messages go on to the button, so it still sends its
// click to the host, unlike the keypad, save, backup and close buttons.
LRESULT CALLBACK SettingsFlatButtonProc(HWND w, UINT m, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  switch (m) {
    case WM_ERASEBKGND:
      return 1;
    case WM_ENABLE:
      // Drawing depends on the enabled state, so a change of it asks for a repaint.
      InvalidateRect(w, nullptr, FALSE);
      break;
    case WM_PAINT: {
      const int id = GetDlgCtrlID(w);
      const bool enabled = IsWindowEnabled(w) != FALSE;
      const SettingsColours& t = Theme();
      COLORREF fill = C(t.idleFill), border = C(t.accent), text = C(t.accent);
      // The first match wins: the accent, then the disabled look, then the red of Cancel. A
      // disabled Cancel is therefore grey, and its red appears only once it can be pressed.
      if (IsPrimaryFlat(id, enabled)) {
        fill = C(t.accent), border = C(t.accentBorder), text = C(t.onAccent);
      } else if (!enabled) {
        fill = C(t.disabledFill), border = C(t.disabledBorder), text = C(t.disabledText);
      } else if (id == kFwCancel) {
        fill = C(t.dangerFill), border = C(t.dangerBorder), text = C(t.dangerText);
      }
      BufferedPaint(w, [&](HDC dc) {
        PaintButtonFace(w, dc, C(t.page), fill, border, enabled ? 2 : 1, text, 12, 2, nullptr);
      });
      return 0;
    }
    default:
      break;
  }
  return DefSubclassProc(w, m, wp, lp);
}

namespace {
void DrawLockGlyph(HDC dc, int cx, int cy, COLORREF c, bool open) {
  HBRUSH brush = CreateSolidBrush(c);
  HPEN thin = CreatePen(PS_SOLID, 1, c);
  HPEN thick = CreatePen(PS_SOLID, 3, c);
  HGDIOBJ ob = SelectObject(dc, brush), op = SelectObject(dc, thin);
  RoundRect(dc, cx - 11, cy - 2, cx + 11, cy + 14, 5, 5);
  SelectObject(dc, thick);
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  // The shackle of the open lock sits higher: its arc centre is 14 above cy instead of 9.
  const int lift = open ? 7 : 2;
  const int top = cy - lift - 7;
  const int old_dir = SetArcDirection(dc, AD_COUNTERCLOCKWISE);
  // Drawn counterclockwise from the right end to the left, which gives the upper half of the
  // circle. The direction is set explicitly because the clockwise one would give the lower half.
  Arc(dc, cx - 7, top - 7, cx + 7, top + 7, cx + 7, top, cx - 7, top);
  SetArcDirection(dc, old_dir);
  MoveToEx(dc, cx - 7, top, nullptr);
  LineTo(dc, cx - 7, cy - 2);
  MoveToEx(dc, cx + 7, top, nullptr);
  // In the open lock the right leg stops 10 above cy, while the body begins 2 above it; the gap is
  // what makes it read as open. The closed one reaches the body.
  LineTo(dc, cx + 7, open ? top + 4 : cy - 2);
  // These are the objects the context held at the start, so brush, thin and thick pen are all out
  // of it before they are deleted.
  SelectObject(dc, ob);
  SelectObject(dc, op);
  DeleteObject(brush);
  DeleteObject(thin);
  DeleteObject(thick);
}
}  // namespace

void BackupSettingsFile(HWND owner) {
  const wchar_t* caption = Pick(L"Yedekle", L"Backup");
  if (!g.unlocked) {
    ThemedMessageBox(owner, Pick(L"Yedek almak için önce kilidi açın.", L"Unlock first to create a backup."), caption,
                     MB_OK | MB_ICONINFORMATION);
    return;
  }
  // The live file: the one the program reads and every save writes.
  const std::filesystem::path live = ConfigFilePath();
  const wchar_t* const missing_text =
      Pick(L"ConfigQ7.xml bulunamadı.\n\nÖnce ayarları kaydedin.", L"ConfigQ7.xml not found.\n\nSave the settings first.");
  if (!PathExists(live)) {
    ThemedMessageBox(owner, missing_text, caption, MB_OK | MB_ICONWARNING);
    return;
  }
  SYSTEMTIME t;
  GetLocalTime(&t);
  wchar_t file[MAX_PATH] = {};
  const std::wstring name = SettingsBackupName(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute);
  // One character less than the buffer is copied. The buffer starts zeroed, so the name stays
  // terminated even if it had to be cut.
  wcsncpy(file, name.c_str(), MAX_PATH - 1);
  // The filter is a list of pairs separated by null characters and ended by two of them. The last
  // one is the literal's own terminator, so the text must not pass through a string that stops at
  // the first null.
  const wchar_t* filter = UiEnglish() ? L"XML File (*.xml)\0*.xml\0All Files (*.*)\0*.*\0"
                                      : L"XML Dosyası (*.xml)\0*.xml\0Tüm Dosyalar (*.*)\0*.*\0";
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter;
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrDefExt = L"xml";
  ofn.lpstrTitle = Pick(L"Ayar Yedeğini Kaydet", L"Save Settings Backup");
  // The dialog may otherwise change the program's current folder, which would affect relative
  // paths used later. It also asks before it accepts the name of an existing file.
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  // A cancelled dialog ends the backup without a message.
  if (!GetSaveFileNameW(&ofn)) return;
  switch (BackUpSettingsFile(live, std::filesystem::path(file))) {
    case SettingsBackupResult::Copied:
      ThemedMessageBox(owner, Pick(L"Yedekleme tamamlandı.", L"Backup completed."), caption, MB_OK | MB_ICONINFORMATION);
      break;
    case SettingsBackupResult::TargetIsLive:
      ThemedMessageBox(owner,
                       Pick(L"Yedek, kullanılan ayar dosyasının (ConfigQ7.xml) üzerine yazılamaz.\nBaşka bir ad veya "
                            L"klasör seçin.",
                            L"The backup cannot be written over the settings file in use (ConfigQ7.xml).\nChoose "
                            L"another name or folder."),
                       caption, MB_OK | MB_ICONWARNING);
      break;
    case SettingsBackupResult::SourceMissing:
      ThemedMessageBox(owner, missing_text, caption, MB_OK | MB_ICONWARNING);
      break;
    case SettingsBackupResult::CopyFailed:
      ThemedMessageBox(owner,
                       Pick(L"Yedekleme başarısız oldu.\nHedef konuma yazma izni olmayabilir.",
                            L"Backup failed.\nThere may be no write permission for the target location."),
                       caption, MB_OK | MB_ICONERROR);
      break;
  }
}

void ShowToolSensorFields() {
  // The first probe field stands for the group: without it nothing is filled.
  if (!Item(2036)) return;
  const ProbeFieldTexts t = FormatProbeFields(CurrentProbeSettings());
  SetText(2036, t.SensorX);
  SetText(2037, t.SensorY);
  SetText(2038, t.Offset);
  SetText(2039, t.Speed);
  SetText(2040, t.Distance);
  // Filling does not save anything: setting the list's row sends no selection notice, and
  // OnCommand reacts to the probe fields only when they lose the focus.
  if (HWND list = Item(kSensorTypeList)) SendMessageW(list, CB_SETCURSEL, t.TypeIndex, 0);
}

void CreateSettingsWindow() {
  AppWindowHandles& w = AppWindows();
  // The window is created once and needs the main window as its parent. A further call returns at
  // once, so the controls and their places are not added twice.
  if (!w.MainWindow || w.SettingsWindow) return;
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES | ICC_TAB_CLASSES};
  InitCommonControlsEx(&icc);
  // The fonts come before the controls because Make assigns them at creation. They start at scale
  // 1; RescaleSettingsFonts replaces them when the interface scale differs.
  for (int i = 0; i < 6; ++i) g.fonts[i] = MakeFont(i, 1.0);
  // The host is a static control with this file's procedure on top. SS_NOTIFY lets it take mouse
  // input, and WS_CLIPCHILDREN keeps its painting off the controls. It starts hidden.
  w.SettingsWindow = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_CLIPCHILDREN | SS_NOTIFY, 20, 50, 1050, 640,
                                     w.MainWindow, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!w.SettingsWindow) return;
  // Attached before the children are made, so that their notifications reach OnCommand from the
  // start.
  SetWindowSubclass(w.SettingsWindow, SettingsWindowProc, 0, 0);

  // Frame.
  for (int i = 0; i < 8; ++i) {
    HWND tab = Make(L"BUTTON", Pick(kTabCaptions[i].tr, kTabCaptions[i].en), WS_VISIBLE | BS_OWNERDRAW | BS_NOTIFY,
                    kTabFirst + i, 25 + 143 * kTabColumn[i], 72, 137, 42, 5);
    if (tab) SetWindowSubclass(tab, SettingsTabButtonProc, 0, 0);
  }
  for (int id : {kModeUser, kModeMachine}) {
    HWND b = Make(L"BUTTON", L"", WS_VISIBLE | BS_PUSHBUTTON, id, id == kModeUser ? 640 : 835, 16,
                  id == kModeUser ? 185 : 190, 44, 2);
    if (b) SetWindowSubclass(b, SettingsModeButtonProc, 0, 0);
  }
  if (HWND b = Make(L"BUTTON", L"X", WS_VISIBLE | BS_PUSHBUTTON, kClose, 900, 72, 125, 42, 1))
    SetWindowSubclass(b, SettingsCloseButtonProc, 0, 0);
  // The USER and the MACHINE save button have the same rectangle. RefreshSettingsPageControls
  // shows one of them by mode, and this one starts hidden.
  if (HWND b = Make(L"BUTTON", L"", BS_PUSHBUTTON, kUserSave, 900, 588, 125, 42, 2))
    SetWindowSubclass(b, SettingsFlatButtonProc, 0, 0);
  if (HWND b = Make(L"BUTTON", L"", WS_VISIBLE | BS_PUSHBUTTON, kMachineSave, 900, 588, 125, 42, 2))
    SetWindowSubclass(b, SaveSettingsButtonProc, 0, 0);
  if (HWND b = Make(L"BUTTON", L"", WS_VISIBLE | BS_PUSHBUTTON, kBackup, 765, 588, 125, 42, 2))
    SetWindowSubclass(b, BackupButtonProc, 0, 0);
  if (HWND p = Make(L"EDIT", L"", WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_CENTER | ES_NUMBER | ES_PASSWORD,
                    kPassword, 740, 150, 211, 44, 4)) {
    SendMessageW(p, EM_SETPASSWORDCHAR, 0x25CF, 0);
    // The limit applies to typing at the keyboard, not to text set by the program; ApplyKeypadKey
    // keeps the same nine digits for the painted keys.
    SendMessageW(p, EM_LIMITTEXT, 9, 0);
  }
  // In reading order, three to a row: the digits 1 to 9, then Lock, 0 and Unlock. The 0 is entry
  // 10, so column 1 of row 3, at x 829 and y 470.
  const int key_ids[12] = {4101, 4102, 4103, 4104, 4105, 4106, 4107, 4108, 4109, kKeyLock, kKeyDigit0, kKeyUnlock};
  for (int i = 0; i < 12; ++i) {
    HWND k = Make(L"BUTTON", L"", WS_VISIBLE | BS_PUSHBUTTON, key_ids[i], 740 + 89 * (i % 3), 206 + 88 * (i / 3), 81,
                  80, 1);
    if (k) SetWindowSubclass(k, PasswordKeypadButtonProc, 0, 0);
  }
  if (HWND k = Make(L"BUTTON", L"", WS_VISIBLE | BS_PUSHBUTTON, kKeyBackspace, 956, 150, 44, 44, 1))
    SetWindowSubclass(k, PasswordKeypadButtonProc, 0, 0);

  // AXES.
  const int ax[3] = {41, 269, 497}, ay[4] = {194, 260, 326, 392};
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 3; ++col) {
      const FieldSpec& f = kAxesFields[row][col];
      // The fourth row holds the backlash fields, the only ones on this page that take decimals.
      // Each label stands in the 22 pixels above its field, and the empty slot is skipped by its
      // id 0.
      if (f.id) CreateField(f, ax[col], ay[row], 186, 34, row == 3, ax[col], ay[row] - 22, 186, 22);
    }
  // SPEED / ACCEL.
  for (const AnchoredField& a : kSpeedFields) CreateField(a.f, a.x + 200, a.y, 118, 34, false, a.x + 16, a.y + 5, 185, 24);
  const int hx[3] = {80, 230, 380};
  for (int i = 0; i < 3; ++i)
    Make(L"EDIT", L"", WS_BORDER | ES_CENTER | ES_NUMBER, kHomeSpeedFirst + i, hx[i], 524, 90, 34, 3);
  // OPTIONS.
  Make(L"BUTTON", UiText(43).c_str(), BS_RADIOBUTTON | BS_LEFTTEXT | BS_RIGHT, kCornerTopLeft, 200, 170, 148, 32, 3);
  Make(L"BUTTON", UiText(41).c_str(), BS_RADIOBUTTON | WS_GROUP, kCornerTopRight, 376, 170, 148, 32, 3);
  Make(L"BUTTON", UiText(42).c_str(), BS_RADIOBUTTON | BS_LEFTTEXT | BS_RIGHT, kCornerBottomLeft, 200, 206, 148, 32, 3);
  Make(L"BUTTON", UiText(44).c_str(), BS_RADIOBUTTON, kCornerBottomRight, 376, 206, 148, 32, 3);
  Make(L"BUTTON", UiText(45).c_str(), BS_CHECKBOX, kFeedPot, 45, 306, 310, 32, 3);
  Make(L"BUTTON", UiText(46).c_str(), BS_CHECKBOX, kAutoFeed, 370, 306, 310, 32, 3);
  // In the order of the ids from 2036: sensor X, sensor Y, offset, speed and distance. PaintPage
  // draws the captions, so the rows here have to match it.
  const int probe_rects[5][2] = {{190, 429}, {190, 467}, {570, 429}, {570, 467}, {570, 505}};
  for (int i = 0; i < 5; ++i)
    Make(L"EDIT", L"", WS_BORDER | ES_CENTER | ES_AUTOHSCROLL, kProbeFirst + i, probe_rects[i][0], probe_rects[i][1],
         110, 30, 3);
  if (HWND b = Make(L"BUTTON", Pick(L"Mevcut X / Y'yi al", L"Take current X / Y"), BS_PUSHBUTTON, kTakeSensor, 45, 505,
                    255, 30, 2))
    SetWindowSubclass(b, SettingsFlatButtonProc, 0, 0);
  // A drop-down list's height includes its opened part, so 200 is the room for the list and not
  // the height of the closed box.
  Make(L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL, kSensorTypeList, 190, 543, 110, 200, 3);
  AddListItems(kSensorTypeList, {L"NC", L"NO"});
  // TIMING.
  for (const TimingField& t : kTimingFields) CreateField(t.f, 520, t.y, 160, 36, false, 45, t.y + 5, 440, 26);
  // TOOL OFFSETS and WORK ZEROS.
  const int cx[3] = {130, 320, 510};
  // The ids run row by row with three axes each, which is how StoreSettingsField takes them apart
  // again. A different order here would store offsets for the wrong tool or axis.
  for (int k = 0; k < 12; ++k)
    Make(L"EDIT", L"0.000", WS_BORDER | ES_CENTER | ES_AUTOHSCROLL, 3022 + k, cx[k % 3], 198 + 56 * (k / 3), 170, 38, 4);
  for (int k = 0; k < 9; ++k)
    Make(L"EDIT", L"0.000", WS_BORDER | ES_CENTER | ES_AUTOHSCROLL, 3037 + k, cx[k % 3], 198 + 56 * (k / 3), 170, 38, 4);
  Make(L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL, kActiveToolList, 330, 510, 150, 220, 3);
  AddListItems(kActiveToolList, {L"T1", L"T2", L"T3", L"T4", L"T5"});
  // This list has the same place as the tool list above. They belong to different pages, and
  // RefreshSettingsPageControls shows one at a time.
  Make(L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL, kWorkSystemList, 330, 510, 150, 220, 3);
  AddListItems(kWorkSystemList, {L"G54", L"G55", L"G56"});
  // FIRMWARE.
  for (const auto& [id, x, y, cw] : {std::tuple{kFwWrite, 330, 236, 165}, std::tuple{kFwCancel, 505, 236, 165},
                                     std::tuple{kFwPrompt1, 372, 516, 138}, std::tuple{kFwPrompt2, 520, 516, 138}}) {
    if (HWND b = Make(L"BUTTON", L"", BS_PUSHBUTTON, id, x, y, cw, 40, 2)) SetWindowSubclass(b, SettingsFlatButtonProc, 0, 0);
  }
  EnableControl(kFwCancel, false);
  SetFieldLabels();

  CreateScenarioEditor(w.SettingsWindow);
  SetScenarioEditorCaptions();
  ShowScenarioEditor(false);

  // The layout comes after the controls exist and before the first page is shown. Locking comes
  // last, since it has to reach all the controls, the scenario editor's included.
  LayoutSettingsWindow();
  ShowToolSensorFields();
  ShowSettingsTab(0);
  g.unlocked = false;
  ApplySettingsLockState();
}

void LayoutSettingsWindow() {
  // The recorded rectangles are applied first. The option buttons are fitted to their captions
  // afterwards, because this loop puts them back to the width they were created with.
  for (const Placed& p : g.places)
    if (HWND c = Item(p.id)) SetWindowPos(c, nullptr, p.r.left, p.r.top, p.r.right, p.r.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
  // The left pair is right aligned so the four sit like the table's corners.
  FitCheckControlToText(Item(kCornerTopLeft), TurkishUiTexts()[43], EnglishUiTexts()[43], 348, 170);
  FitCheckControlToText(Item(kCornerBottomLeft), TurkishUiTexts()[42], EnglishUiTexts()[42], 348, 206);
  for (const auto& [id, n, y] : {std::tuple{kCornerTopRight, 41, 170}, std::tuple{kCornerBottomRight, 44, 206}}) {
    HWND c = Item(id);
    if (!c) continue;
    // Called for the width alone. The edge of 0 puts the button outside the view for a moment; it
    // is then moved to its left edge at 376 with the width just found.
    FitCheckControlToText(c, TurkishUiTexts()[n], EnglishUiTexts()[n], 0, y);
    RECT r;
    GetWindowRect(c, &r);
    SetWindowPos(c, nullptr, 376, y, r.right - r.left, 32, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  }
}

void ShowSettingsTab(int tab) {
  if (tab < 0 || tab >= kSettingsPageCount) return;
  HWND host = Host();
  // Worked out before the page number changes, since it decides twice: first whether the firmware
  // page allows leaving, and at the end whether it is told that it was left.
  const bool leaving_firmware = SettingsPages().Tab == kPageFirmware && tab != kPageFirmware;
  if (leaving_firmware && host && !FirmwareTabCanLeave()) return;
  SettingsPages().Tab = tab;
  if (tab == kPageFirmware) {
    // Without a card link the firmware page takes the link out of play: the alarm overlay and the
    // emergency stop flag are cleared, the link is held and a running monitor is stopped. With a
    // connected card nothing is touched here.
    if (!CardLinkState().Connected) {
      if (HWND overlay = AppWindows().AlarmOverlay) ShowWindow(overlay, SW_HIDE);
      AlarmFlags().EStopActive = 0;
      SetFirmwareLinkHold(true);
      if (CardLinkState().MonitorRunning) StopCardLinkMonitor();
    }
    // While locked the panel is left alone; ApplySettingsLockState resets it if the unlock happens
    // with this page open.
    if (g.unlocked) ResetFirmwarePanel();
  }
  // Everything is hidden first and then one page is shown, so the result does not depend on which
  // page was open before.
  for (int id : AllPageControlIds()) ShowControl(id, false);
  for (int id : PageControlIds(tab)) ShowControl(id, true);
  ShowScenarioEditor(tab == kPageToolsM6);
  // This settles the mode for the page and must come before the refresh below, which picks the
  // visible tabs, the keypad and the save buttons by it.
  SelectSettingsPage(tab);
  RefreshSettingsPageControls();
  for (int id = kTabFirst; id <= kTabLast; ++id)
    if (HWND b = Item(id)) InvalidateRect(b, nullptr, TRUE);
  UpdateFirmwareTabControls();
  if (host) InvalidateRect(host, nullptr, FALSE);
  // Told last, when the new page is already the current one.
  if (leaving_firmware) OnFirmwarePageLeft();
}

void RefreshSettingsPageControls() {
  HWND host = Host();
  if (!host) return;
  const int tab = SettingsPages().Tab;
  const bool user = SettingsPages().Mode == 0;
  for (int id = kTabFirst; id <= kTabLast; ++id) ShowControl(id, TabShownInMode(id, user ? 0 : 1));
  // The key ids are contiguous, so the loop covers the ten digits, Lock, Unlock and backspace. The
  // USER pages need no password and hide them all, together with the password field.
  for (int id = kKeyDigit0; id <= kKeyBackspace; ++id) ShowControl(id, !user);
  ShowControl(kPassword, !user);
  ShowControl(kMachineSave, !user);
  ShowControl(kBackup, !user);
  ShowControl(kUserSave, user);

  ShowControl(kActiveToolList, tab == kPageToolOffsets);
  if (HWND list = Item(kActiveToolList)) {
    const int sel = OperatorControls().ActiveTool - 1;
    SendMessageW(list, CB_SETCURSEL, sel >= 0 && sel <= 4 ? sel : 0, 0);
    // The list is greyed while the machine is busy, but the state can change while the page stands
    // open. SelectActiveToolCommand therefore tests it again.
    EnableWindow(list, !MachineBusy());
  }
  ShowControl(kWorkSystemList, tab == kPageWorkZeros);
  if (HWND list = Item(kWorkSystemList)) {
    const int sel = OperatorControls().WorkSystem - 54;
    SendMessageW(list, CB_SETCURSEL, sel >= 0 && sel <= 2 ? sel : 0, 0);
    EnableWindow(list, RunControl().RunState == kRunIdle);
  }
  const bool options = tab == kPageOptions;
  const bool probe_idle = RunControl().ProbeStep == 0;
  for (int id = kProbeFirst; id <= kProbeLast; ++id) {
    ShowControl(id, options);
    // The lock does not come in here: for the text fields it is the read-only state, set in
    // ApplySettingsLockState. A probing sequence disables them whether locked or not.
    EnableControl(id, probe_idle);
  }
  for (int id : {kTakeSensor, kSensorTypeList}) {
    ShowControl(id, options);
    // A button and a list have no read-only state, so both conditions go into the enabled one:
    // unlocked, and no probing under way.
    EnableControl(id, g.unlocked && probe_idle);
  }
  // The texts are loaded from the settings again, so anything typed but not yet taken is replaced.
  if (options) ShowToolSensorFields();
  const bool speed = tab == kPageSpeed;
  for (int id = kHomeSpeedFirst; id <= kHomeSpeedLast; ++id) ShowControl(id, speed);
  if (speed) FillHomeSpeedFields();
  for (int id : {kModeUser, kModeMachine})
    if (HWND b = Item(id)) InvalidateRect(b, nullptr, FALSE);
}

void ApplySettingsLockState() {
  HWND host = Host();
  if (!host) return;
  for (int id : kMachineFieldIds)
    if (HWND c = Item(id)) {
      // Read-only instead of disabled keeps the numbers legible and selectable while locked. Such
      // a field asks for its colours as a static control, which the window procedure answers with
      // the read-only pair.
      SendMessageW(c, EM_SETREADONLY, g.unlocked ? FALSE : TRUE, 0);
      InvalidateRect(c, nullptr, TRUE);
    }
  for (int id : {kCornerTopRight, kCornerBottomLeft, kCornerTopLeft, kCornerBottomRight, kFeedPot, kAutoFeed,
                 kTakeSensor, kSensorTypeList})
    EnableControl(id, g.unlocked);
  if (HWND p = Item(kPassword)) {
    // Emptied on locking only. After an unlock the text has to stay, because the MACHINE save
    // reads the password to store from it.
    if (!g.unlocked) SetWindowTextW(p, L"");
    InvalidateRect(p, nullptr, TRUE);
  }
  for (int id = kKeyDigit0; id <= kKeyBackspace; ++id)
    if (HWND k = Item(id)) InvalidateRect(k, nullptr, TRUE);
  if (g.unlocked && SettingsPages().Tab == kPageFirmware) ResetFirmwarePanel();
  UpdateFirmwareTabControls();
  EnableScenarioButtons();
  // Must follow the enabling above, which looks at the lock alone: this call disables the sensor
  // button and list again while a probing sequence runs.
  RefreshSettingsPageControls();
  InvalidateRect(host, nullptr, FALSE);
}

void RelabelSettingsWindow() {
  HWND host = Host();
  if (!host) return;
  // Only texts held by controls are set here. Painted texts, among them the Save and Backup
  // captions, are picked at each paint, so the full redraw at the end brings them into the new
  // language.
  SetFieldLabels();
  UpdateFirmwareTabControls();
  SetScenarioEditorCaptions();
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void RescaleSettingsFonts() {
  HWND host = Host();
  if (!host || !g.fonts[0]) return;
  const double s = Scale();
  // Differences under 0.005 are ignored, so a repeated call at the same scale does not rebuild the
  // fonts.
  if (std::fabs(s - g.last_font_scale) < 0.005) return;
  g.last_font_scale = s;
  HFONT old[6];
  for (int i = 0; i < 6; ++i) {
    // The old handles are kept for two reasons: the enumeration finds a control's font by them,
    // and a font may be deleted only when no control uses it any more. The painting fonts stay as
    // they are.
    old[i] = g.fonts[i];
    g.fonts[i] = MakeFont(i, s);
  }
  EnumChildWindows(host, ReplaceChildFontProc, reinterpret_cast<LPARAM>(old));
  for (HFONT f : old) DeleteObject(f);
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

int GetSettingsTab() { return SettingsPages().Tab; }
int GetLastUserSettingsTab() { return SettingsPages().LastUserTab; }

LRESULT CALLBACK SettingsWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      OnHostPaint(window);
      return 0;
    case WM_NCHITTEST:
      // A static control may report itself as transparent to the mouse. Answering with the client
      // area makes sure clicks reach this window.
      return HTCLIENT;
    case WM_SHOWWINDOW:
      // The MENU button stands on top of the main window's children; the
      // window it opens goes above it, so nothing is drawn over its corner.
      if (wparam) SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      break;
    case WM_COMMAND:
      OnCommand(window, LOWORD(wparam), HIWORD(wparam), lparam);
      return 0;
    case WM_TIMER:
      if (wparam == TIMER_BOOT_WAIT) {
        OnBootModeWaitTimer();
        return 0;
      }
      break;
    case WM_FIRMWARE_REFRESH:
      OnFirmwareRefresh(window);
      return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      const SettingsColours& t = Theme();
      if (message == WM_CTLCOLOREDIT) SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, C(t.fieldText));
      SetBkColor(dc, C(t.fieldBack));
      // Windows paints with the brush after this returns, so it has to be one that lives on;
      // ThemeBrush keeps it in the state.
      return reinterpret_cast<LRESULT>(ThemeBrush(g.field, t.fieldBack));
    }
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      const SettingsColours& t = Theme();
      wchar_t cls[16] = {};
      GetClassNameW(reinterpret_cast<HWND>(lparam), cls, 16);
      // A read-only or disabled edit field sends the static message instead of the edit one, so
      // the class name is needed to tell it from a label.
      if (_wcsicmp(cls, L"Edit") == 0) {
        SetTextColor(dc, C(t.readOnlyText));
        SetBkColor(dc, C(t.readOnlyBack));
        return reinterpret_cast<LRESULT>(ThemeBrush(g.readOnly, t.readOnlyBack));
      }
      // Labels, radio buttons and check boxes sit on the cards. The host
      // clips its children, so a hollow brush would leave them unpainted.
      SetTextColor(dc, C(t.labelText));
      SetBkColor(dc, C(t.card));
      return reinterpret_cast<LRESULT>(ThemeBrush(g.cardBrush, t.card));
    }
    case WM_PRINTCLIENT: {
      RECT clip;
      HDC dc = reinterpret_cast<HDC>(wparam);
      // Themed buttons ask their parent to draw the background behind them. For the six option
      // buttons it is the card's colour; other requests go on to the default handling.
      if (GetClipBox(dc, &clip) != ERROR && InOptionButton(window, clip)) {
        FillRect(dc, &clip, ThemeBrush(g.cardBrush, Theme().card));
        return 0;
      }
      break;
    }
    case WM_LBUTTONDOWN:
      if (SettingsPages().Tab == kPageToolsM6) {
        // The list of the scenario editor is not a control but painted on the host, so its clicks
        // arrive here. The casts keep the sign of the coordinates.
        ScenarioListClick(static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam)));
        return 0;
      }
      break;
    case WM_MOUSEWHEEL:
      // The wheel scrolls the scenario list on its own page; on the other pages the message takes
      // its normal way.
      if (SettingsPages().Tab == kPageToolsM6) {
        ScenarioListWheel(GET_WHEEL_DELTA_WPARAM(wparam));
        return 0;
      }
      break;
    default:
      break;
  }
  return DefSubclassProc(window, message, wparam, lparam);
}
