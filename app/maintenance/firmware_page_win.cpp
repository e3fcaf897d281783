// The FIRMWARE page of the settings window joined to the update control
// (firmware_control.h): its buttons, the refresh the worker posts, the
// painting of the page that firmware_page.h lays out, and the version line.
// Only the GDI calls and the windows are here. GUI thread only.
#include <windows.h>

#include <string>
#include <vector>

#include "caption_fit_win.h"
#include "card_calls.h"
#include "firmware_control.h"
#include "firmware_page.h"
#include "settings_theme.h"
#include "theme_win.h"
#include "firmware_update_win.h"
#include "firmware_upload.h"
#include "machine_state.h"
#include "pendant.h"
#include "settings_window_win.h"
#include "ui_texts.h"
#include "version_line.h"
#include "window_tree_win.h"

namespace {

constexpr int kWrite = 4201, kCancel = 4202, kPromptFirst = 4204, kPromptSecond = 4205;

// The prompt serial at the last whole repaint of the settings window.
int g_last_whole_serial = -1;

// Null covers both a settings window that does not exist and a window without that control, so
// callers need one test only.
HWND PageItem(int id) {
  HWND settings = AppWindows().SettingsWindow;
  return settings ? GetDlgItem(settings, id) : nullptr;
}

// A missing control is passed over silently. Enabling and showing are independent: a hidden button
// still receives its enabled state, so it is right when the page comes back.
void ShowItem(int id, bool shown, bool enabled) {
  if (HWND item = PageItem(id)) {
    EnableWindow(item, enabled ? TRUE : FALSE);
    ShowWindow(item, shown ? SW_SHOW : SW_HIDE);
  }
}

// COLORREF keeps red in the lowest byte, so the channels change places: 0x112233 becomes
// 0x00332211.
COLORREF Gdi(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }
// The page's shapes and texts are written for the light theme.
COLORREF Surface(uint32_t rgb) { return Gdi(SettingsSurfaceColour(rgb, DarkMode())); }
// Texts go through a theme mapping of their own; fills and borders use Surface.
COLORREF Ink(uint32_t rgb) { return Gdi(SettingsTextColour(rgb, DarkMode())); }

// Scoped GDI objects selected into the page's DC for one shape.
class Selected {
 public:
  // Takes ownership of object. A null one, from a create call that failed, is not selected, so the
  // DC keeps what it had and the destructor does nothing.
  Selected(HDC dc, HGDIOBJ object) : dc_(dc), object_(object), old_(object ? SelectObject(dc, object) : nullptr) {}
  ~Selected() {
    // The old object goes back first, because a pen or brush must not be deleted while it is still
    // selected into a DC.
    if (old_) SelectObject(dc_, old_);
    if (object_) DeleteObject(object_);
  }
  // A copy would restore and delete the same object a second time.
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;

 private:
  HDC dc_;
  HGDIOBJ object_;
  HGDIOBJ old_;
};

void DrawShape(HDC dc, const FwPageShape& s) {
  const FwPageRect& r = s.Box;
  // FillRect takes the brush as an argument, so nothing is selected into the DC and no pen adds an
  // outline. It leaves out the right and bottom edges, as Box does.
  if (s.Kind == FwShapeKind::Bar) {
    RECT rc{r.Left, r.Top, r.Right, r.Bottom};
    HBRUSH brush = CreateSolidBrush(Surface(s.Fill));
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
    return;
  }
  Selected brush(dc, CreateSolidBrush(Surface(s.Fill)));
  // PS_INSIDEFRAME keeps a border wider than 1 px within Box; a solid pen would be centred on the
  // edge and spill outside it. At the end of the function the pen is released before the brush,
  // each putting back what it displaced.
  Selected pen(dc, CreatePen(PS_INSIDEFRAME, s.BorderWidth, Surface(s.Border)));
  if (s.Kind == FwShapeKind::Disc)
    Ellipse(dc, r.Left, r.Top, r.Right, r.Bottom);
  else
    RoundRect(dc, r.Left, r.Top, r.Right, r.Bottom, s.Corner, s.Corner);
}

HFONT PageFontHandle(FwPageFont font) {
  switch (font) {
    case FwPageFont::Small: return SettingsFont(6);  // 15 px, 400
    case FwPageFont::Bold: return SettingsFont(2);   // 20 px, 600
    default: return SettingsFont(3);               // 17 px, 400
  }
}

void DrawPageText(HDC dc, const FwPageText& t) {
  // DT_NOPREFIX keeps an ampersand in a text visible instead of turning it into an underline.
  // DT_VCENTER takes effect only with DT_SINGLELINE, which is why the wrapped layout starts at the
  // top.
  UINT format = DT_NOPREFIX;
  switch (t.Layout) {
    case FwTextLayout::Line: format |= DT_LEFT | DT_SINGLELINE | DT_VCENTER; break;
    case FwTextLayout::LineEllipsis: format |= DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS; break;
    case FwTextLayout::LineRight: format |= DT_RIGHT | DT_SINGLELINE | DT_VCENTER; break;
    case FwTextLayout::LineCentred: format |= DT_CENTER | DT_SINGLELINE | DT_VCENTER; break;
    case FwTextLayout::Wrapped: format |= DT_LEFT | DT_WORDBREAK; break;
  }
  SetTextColor(dc, Ink(t.Colour));
  DrawGdiCaption(dc, t.Text.c_str(), PageFontHandle(t.Font), RECT{t.Box.Left, t.Box.Top, t.Box.Right, t.Box.Bottom},
                 format);
}

}  // namespace

void UpdateFirmwareTabControls() {
  // The write button stands for the whole set: while it does not exist there is nothing to update.
  if (!PageItem(kWrite)) return;
  const bool page = GetSettingsTab() == kSettingsPageFirmware;
  const FirmwareTabControlsState c = FirmwareTabControls();
  ShowItem(kWrite, page, c.WriteEnabled);
  ShowItem(kCancel, page, c.CancelEnabled);
  // The captions are set before the buttons are shown, so a button does not appear with the words
  // of an earlier prompt.
  if (HWND first = PageItem(kPromptFirst)) SetWindowTextW(first, c.FirstCaption.c_str());
  if (HWND second = PageItem(kPromptSecond)) SetWindowTextW(second, c.SecondCaption.c_str());
  ShowItem(kPromptFirst, page && c.PromptButtonsShown, true);
  // A prompt with a single answer shows the first button only. Both are enabled at all times;
  // showing or hiding them is what makes them available.
  ShowItem(kPromptSecond, page && c.PromptButtonsShown && c.SecondShown, true);
  for (int id : {kPromptFirst, kPromptSecond})
    if (HWND item = PageItem(id)) InvalidateRect(item, nullptr, FALSE);
}

// Runs the button's action, then brings the buttons in line with the new state and repaints the
// window. An id that is not one of the four returns before both, so it costs no repaint.
void OnFirmwarePageCommand(HWND host, int id, bool) {
  switch (id) {
    case kWrite:
      OnFirmwareWriteButton();
      // Sent, so the confirmation is on the page before the click returns.
      if (host) SendMessageW(host, WM_FIRMWARE_REFRESH, 0, 0);
      break;
    case kCancel: OnFirmwareCancelButton(); break;
    case kPromptFirst: OnFirmwarePromptButton(true); break;
    case kPromptSecond: OnFirmwarePromptButton(false); break;
    default: return;
  }
  UpdateFirmwareTabControls();
  if (host) InvalidateRect(host, nullptr, FALSE);
}

void OnFirmwareRefresh(HWND host) {
  // This comes first, so that the buttons and the repaint plan below are worked out from the state
  // it leaves behind.
  OnFirmwareUpdateDone();
  UpdateFirmwareTabControls();
  if (!host) return;
  // The plan gets g_last_whole_serial by reference, so the memory of the last whole repaint
  // survives between calls. The UI scale turns the reference areas into the device pixels
  // InvalidateRect expects.
  const FirmwareRefreshAreas plan = PlanFirmwareRefresh(GetSettingsTab() == kSettingsPageFirmware,
                                                        FirmwarePrompt().Serial, g_last_whole_serial, GetUiScale());
  if (plan.Whole) {
    InvalidateRect(host, nullptr, FALSE);
    return;
  }
  for (const FwPageRect& a : plan.Areas) {
    RECT rc{a.Left, a.Top, a.Right, a.Bottom};
    // FALSE leaves the background unerased; the page is painted through a back buffer, and erasing
    // first would only flicker.
    InvalidateRect(host, &rc, FALSE);
  }
}

// Collects the state once, then draws the list strictly in order, so later items cover earlier
// ones.
void PaintFirmwarePage(HDC dc) {
  FirmwarePageInputs in;
  in.Language = UiLanguage();
  // Stage, percent and log lines are copied under one lock, so they belong to the same moment even
  // while the worker is reporting.
  FwGetProgress(&in.Stage, &in.Percent, in.LogLines, kFirmwarePageLogLines);
  in.Unlocked = IsSettingsUnlocked();
  in.Busy = IsFirmwareUpdateBusy();
  in.CardConnected = CardLinkState().Connected;
  in.HaveImage = FirmwareSource().UseEmbeddedFirmware || !FirmwareSource().SelectedHexPath.empty();
  // Without an image the label stays empty, and FormatFirmwareVersionLabel is not asked for one.
  if (in.HaveImage) in.VersionLabel = FormatFirmwareVersionLabel();
  in.PromptKind = FirmwarePrompt().Kind;
  in.PromptText = FirmwarePrompt().Text;

  // Transparent mode lets the shapes show behind the texts. The former mode is put back for
  // whatever is drawn on this DC next.
  const int old_mode = SetBkMode(dc, TRANSPARENT);
  for (const FwPageItem& item : BuildFirmwarePage(in)) {
    if (item.IsText)
      DrawPageText(dc, item.Text);
    else
      DrawShape(dc, item.Shape);
  }
  SetBkMode(dc, old_mode);
}

std::wstring BuildVersionLine() {
  VersionLineInputs in;
  in.Language = UiLanguage();
  const CardLibraryEntries& card = Card();
  if (card.GET_DLL_VERSION) {
    in.DllVersionKnown = true;
    in.DllVersion = card.GET_DLL_VERSION();
  }
  // The card itself is asked only while the link is up; an entry point the library lacks is null
  // and must not be called.
  if (CardLinkState().Connected && card.GET_CARD_VERSION) {
    in.CardVersionResult = card.GET_CARD_VERSION(in.CardApp, in.CardBoot);
  }
  in.PendantVersionText = PendantVersionText();
  return FormatVersionLine(in);
}
