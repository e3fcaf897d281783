// The side-menu drawer's geometry and decisions. Every pixel length is one
// scaled term truncated by itself, so rectangles at a scale add up the way
// the drawer paints them.
#include "side_menu_layout.h"

#include <algorithm>

#include "recent_files.h"

// Turns a UI scale, a recent-file count and a pointer position into rectangles, element codes and
// actions, without touching a window. A caller takes the scale first, then a size and a layout;
// the hit test reads that layout and answers a code, which the lock, cursor and release decisions
// combine with the running flag. Nothing is kept between calls: the auto-close counter belongs to
// the caller and comes in by pointer. The texts are two constant tables chosen by language.
float SideMenuScale(double ui_scale) { return ui_scale > 0.1 ? static_cast<float>(ui_scale) : 1.0f; }

int32_t SideMenuPx(float k, float s) { return static_cast<int32_t>(k * s); }

SideMenuSize SideMenuSizeFor(int32_t client_height, float s) {
  SideMenuSize size;
  size.Width = SideMenuPx(352, s);
  size.OriginTop = SideMenuPx(30, s);
  // A short client area does not shrink the drawer below 400 scaled pixels: at scale 1 a client
  // height of 300 leaves 270 under the origin, so 400 is used and the drawer reaches past the
  // client's bottom.
  size.Height = std::max(client_height - size.OriginTop, SideMenuPx(400, s));
  return size;
}

SideMenuLayout LayoutSideMenu(int32_t drawer_width, int recent_count, float s) {
  SideMenuLayout l;
  l.Scale = s;
  l.Width = drawer_width;
  const int n = std::clamp(recent_count, 0, kSideMenuMaxRows);
  l.RowCount = n;
  const int32_t margin = SideMenuPx(14, s);
  // Truncated on its own, so it need not equal two margins: at scale 1.25 the margin is 17 and
  // this term 35, which leaves 18 pixels on the right.
  const int32_t inner = drawer_width - SideMenuPx(28, s);
  const int32_t close = SideMenuPx(38, s);
  l.Close = {drawer_width - margin - close, SideMenuPx(22, s), close, close};
  const int32_t item_h = SideMenuPx(66, s);
  l.Items[0] = {margin, SideMenuPx(92, s), inner, item_h};
  const int32_t rows_top = SideMenuPx(196, s);
  const int32_t row_step = SideMenuPx(60, s);
  for (int i = 0; i < n; ++i) l.Rows[i] = {margin, rows_top + i * row_step, inner, SideMenuPx(54, s)};
  int32_t settings_top;
  if (n > 0) {
    const int32_t clear_w = SideMenuPx(150, s);
    l.ClearList = {drawer_width - margin - clear_w, rows_top + n * row_step, clear_w, SideMenuPx(22, s)};
    // At scale 1 with three rows, Clear list sits at 196 + 180 = 376 and Settings at 376 + 22 + 16
    // = 414; with no rows the other branch gives 30 + 196 + 16 = 242.
    settings_top = rows_top + n * row_step + SideMenuPx(22, s) + SideMenuPx(16, s);
  } else {
    settings_top = SideMenuPx(30, s) + rows_top + SideMenuPx(16, s);
  }
  l.Items[1] = {margin, settings_top, inner, item_h};
  l.Items[2] = {margin, settings_top + SideMenuPx(18, s) + SideMenuPx(10, s) + item_h, inner, item_h};
  return l;
}

int SideMenuHitTest(const SideMenuLayout& layout, int32_t x, int32_t y) {
  // The array index doubles as the element code, so Items must keep the order of the codes 0 to 2.
  for (int item = 0; item < 3; ++item) {
    if (layout.Items[item].Contains(x, y)) return item;
  }
  for (int i = 0; i < layout.RowCount; ++i) {
    if (layout.Rows[i].Contains(x, y)) return kSideMenuFirstRecentRow + i;
  }
  if (layout.RowCount > 0 && layout.ClearList.Contains(x, y)) return kSideMenuClearList;
  return kSideMenuNone;
}

int32_t SideMenuSlideLeft(int32_t origin_x, int32_t width, int step, bool closing) {
  const double t = std::min(1.0, std::max(0, step) * 0.125);
  // Eases out, fast at first and slow at the end. With width 352, origin 0 and step 4, t is 0.5
  // and e is 0.75, so the left edge is -88 when opening and -264 when closing.
  const double e = 1.0 - (1.0 - t) * (1.0 - t);
  const double left = closing ? origin_x - width * e : origin_x - width + width * e;
  return static_cast<int32_t>(left);
}

bool IsLockedSideMenuCode(int code) {
  return code == kSideMenuOpenFile || code == kSideMenuSettings ||
         (code >= kSideMenuFirstRecentRow && code <= kSideMenuLastRecentRow);
}

bool SideMenuCodeAvailable(int code, bool running) {
  return code != kSideMenuNone && !(running && IsLockedSideMenuCode(code));
}

bool SideMenuShowsHand(int hover_code, bool close_hover, bool running) {
  return close_hover || SideMenuCodeAvailable(hover_code, running);
}

SideMenuAction SideMenuReleaseAction(int pressed_code, int release_code, bool release_in_close, bool running) {
  // The close button is settled first because the hit test has no code for it, so the comparison
  // on the next line would reject it.
  if (pressed_code == kSideMenuCloseButton) return release_in_close ? SideMenuAction::Close : SideMenuAction::None;
  if (pressed_code == kSideMenuNone || release_code != pressed_code) return SideMenuAction::None;
  if (running && IsLockedSideMenuCode(pressed_code)) return SideMenuAction::Beep;
  switch (pressed_code) {
    case kSideMenuOpenFile:
      return SideMenuAction::OpenFile;
    case kSideMenuSettings:
      return SideMenuAction::Settings;
    case kSideMenuAbout:
      return SideMenuAction::About;
    case kSideMenuClearList:
      return SideMenuAction::ClearList;
    default:
      break;
  }
  if (pressed_code >= kSideMenuFirstRecentRow && pressed_code <= kSideMenuLastRecentRow) {
    return SideMenuAction::RecentRow;
  }
  return SideMenuAction::None;
}

bool SideMenuHoverOpenAllowed(bool button_hover, bool is_open, bool is_closing, int open_box_count,
                              bool capture_held) {
  return button_hover && (!is_open || is_closing) && open_box_count == 0 && !capture_held;
}

// The mask drops the low byte and, in a 64-bit value, the upper half before comparing, so
// 0xFF515780 matches.
bool IsPenOrTouchExtraInfo(uintptr_t extra_info) { return (extra_info & 0xFFFFFF00u) == 0xFF515700u; }

bool SideMenuAutoCloseTick(int* outside_ticks, bool pointer_outside, int open_box_count, bool capture_held) {
  if (pointer_outside && open_box_count <= 0 && !capture_held) {
    ++*outside_ticks;
    // Three ticks in a row are about 450 ms at the 150 ms period; a tick that fails the condition
    // starts the count again.
    return *outside_ticks >= kSideMenuAutoCloseTicks;
  }
  *outside_ticks = 0;
  return false;
}

SideMenuRowText SplitRecentRowPath(const std::wstring& path) {
  const size_t cut = path.find_last_of(L"/\\");
  if (cut == std::wstring::npos) return {path, L""};
  // "C:\jobs\part.nc" gives the name "part.nc" and the folder "C:\jobs"; a path ending in a
  // separator gives an empty name.
  return {path.substr(cut + 1), path.substr(0, cut)};
}

bool IsCurrentRecentRow(const std::wstring& path, const std::wstring& current_file) {
  return !current_file.empty() && RecentPathsEqual(path, current_file);
}

namespace {

const SideMenuTexts kEnglish{
    L"MENU",
    L"RECENT FILES",
    L"No files opened yet",
    L"Clear list",
    {L"Open File", L"Settings", L"About"},
    {L"Load a G-code program", L"Machine and user settings", L"Plenar Q7 motion control card"},
    L"Not available while running",
    L"3-AXIS CNC MOTION CONTROL CARD (4 PULSE/DIR OUTPUTS)\n\nPlenar Q7 is a high-precision motion control card "
    L"designed for CNC router, plasma/laser cutting and gantry type automation systems. It is managed over PC "
    L"Ethernet with the Orvik V6 software, has a 3-axis (X, Y, Z) architecture and a total of 4 Pulse/Dir outputs "
    L"including a synchronous second output (Y2) for the Y axis.",
};

const SideMenuTexts kTurkish{
    L"MENÜ",
    L"SON DOSYALAR",
    L"Henüz açılmış dosya yok",
    L"Listeyi temizle",
    {L"Dosya Aç", L"Ayarlar", L"Hakkında"},
    {L"G-kod programı yükle", L"Makine ve kullanıcı ayarları", L"Plenar Q7 hareket kontrol kartı"},
    L"Program çalışırken kullanılamaz",
    L"3 EKSEN CNC HAREKET KONTROL KARTI (4 PULSE/DIR ÇIKIŞLI)\n\nPlenar Q7, CNC router, plazma/lazer kesim ve "
    L"portal (gantry) tipi otomasyon sistemleri için tasarlanmış; Orvik V6 yazılımı ile PC Ethernet üzerinden "
    L"yönetilen, 3 eksen (X, Y, Z) mimarili, Y ekseni için senkron 2. çıkış (Y2) ile toplam 4 Pulse/Dir çıkışına "
    L"sahip yüksek hassasiyetli bir hareket kontrol kartıdır.",
};

}  // namespace

const SideMenuTexts& SideMenuTextsFor(int32_t language) { return language == 1 ? kEnglish : kTurkish; }

std::wstring SideMenuAboutText(int32_t language, const std::wstring& version_line) {
  return std::wstring(SideMenuTextsFor(language).AboutCardText) + L"\n\n" + version_line;
}
