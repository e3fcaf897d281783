/*
 * Turns one snapshot of the firmware page's inputs into a flat list of boxes, shapes and texts,
 * and plans which areas to repaint. BuildFirmwarePage appends items to a Builder in
 * reference-layout coordinates, from the title down to the log and, when one stands, the prompt
 * over it. Stage and prompt kind arrive as plain numbers that choose wording and colour.
 * PlanFirmwareRefresh works apart from that list: it scales its areas to pixels itself, and its
 * only memory is the serial the caller lends it by reference.
 */
#include "firmware_page.h"

#include <algorithm>
#include <cmath>

namespace {

// Fixed light colours of the settings window, 0xRRGGBB.
constexpr uint32_t kMainText = 0x23262C, kMainTextLocked = 0x969AA2;
constexpr uint32_t kCardFill = 0xFFFFFF, kCardFillLocked = 0xE8EAEE;
constexpr uint32_t kSecondaryText = 0x696D74, kBorder = 0xD6DAE0;
constexpr uint32_t kNoticeFill = 0xFFEC78, kNoticeBorder = 0xE6B400, kNoticeText = 0x191919;
constexpr uint32_t kDoneFill = 0xDCF5E4, kDoneBorder = 0x2EAA5A;
constexpr uint32_t kX10IdleFill = 0xF0F4FA;
constexpr uint32_t kTrackFill = 0xE8EBF0;
constexpr uint32_t kBarFailed = 0xDC3C3C, kBarGood = 0x2EAA5A, kBarRunning = 0x3186FF;
constexpr uint32_t kLockedStatus = 0xC87800;
constexpr uint32_t kLogBusyText = 0x141414, kLogSuccessFill = 0x1E8C46, kLogFailedFill = 0xCD3232;
constexpr uint32_t kWhite = 0xFFFFFF;
// These are colours, although firmware_control.h gives its prompt kinds the same names; AddPrompt
// therefore compares the kind with bare numbers.
constexpr uint32_t kPromptError = 0xCD3232, kPromptWarning = 0xE69600, kPromptSuccess = 0x1E964B,
                   kPromptInfo = 0x3186FF;

// The progress track's span in the reference layout.
constexpr int kTrackLeft = 50, kTrackWidth = 620;

// Collects the items in call order. The callers rely on that order by adding a box before the text
// that lies on it.
struct Builder {
  int32_t language;
  std::vector<FwPageItem> items;

  const wchar_t* Pick(const wchar_t* english, const wchar_t* turkish) const {
    return language == 1 ? english : turkish;
  }
  void Box(FwPageRect r, int corner, uint32_t fill, uint32_t border, int width = 1) {
    FwPageItem item;
    item.Shape = {FwShapeKind::RoundBox, r, corner, fill, border, width};
    items.push_back(item);
  }
  void Shape(FwShapeKind kind, FwPageRect r, uint32_t fill, uint32_t border) {
    FwPageItem item;
    item.Shape = {kind, r, 0, fill, border, 1};
    items.push_back(item);
  }
  void Text(std::wstring text, FwPageRect r, FwPageFont font, uint32_t colour, FwTextLayout layout) {
    FwPageItem item;
    item.IsText = true;
    item.Text = {std::move(text), r, font, colour, layout};
    items.push_back(item);
  }
};

// The link matters only in the default case, so a card that drops its link during an update does
// not change the stage's wording.
std::wstring StageText(const Builder& b, int stage, bool connected) {
  switch (stage) {
    case 1: return b.Pick(L"Waiting for X10 inactive / bootloader...", L"X10 pasif yapılması / bootloader bekleniyor...");
    case 2: return b.Pick(L"Preparing file...", L"Dosya hazırlanıyor...");
    case 3: return b.Pick(L"Writing...", L"Yazılıyor...");
    case 4: return b.Pick(L"Verifying...", L"Doğrulanıyor...");
    case 5: return b.Pick(L"Success – set X10 active again", L"Başarılı – X10'u tekrar aktif yapın");
    case 6: return b.Pick(L"Failed", L"Hatalı bitiş");
    default:
      return connected ? b.Pick(L"Ready", L"Hazır")
                       : b.Pick(L"Card not connected (may be in boot mode) – you can press Write",
                                L"Kart bağlı değil (boot modunda olabilir) – Yükle'ye basabilirsiniz");
  }
}

// Stage 1 asks for X10 inactive in the notice colours. Stages 5 and 6 both ask for it active
// again, since the card has to leave boot mode after a failure as well. The other stages keep the
// idle look, the only one the lock can grey.
void AddX10Box(Builder& b, int stage, bool locked, uint32_t main_text) {
  uint32_t fill = locked ? kCardFillLocked : kX10IdleFill, border = kBorder, text = main_text;
  std::wstring first = b.Pick(L"For boot mode set input X10 (APP/BOOT)", L"Boot için X10 (APP/BOOT) girişini");
  std::wstring second = b.Pick(L"INACTIVE after pressing Write", L"Yükle'den sonra PASİF yapın");
  if (stage == 1) {
    fill = kNoticeFill, border = kNoticeBorder, text = kNoticeText;
    second = b.Pick(L"INACTIVE NOW (remove its power)", L"ŞİMDİ PASİF YAPIN (enerjisini kesin)");
  } else if (stage == 5 || stage == 6) {
    fill = kDoneFill, border = kDoneBorder, text = kNoticeText;
    first = b.Pick(L"Done: set input X10 (APP/BOOT)", L"Bitti: X10 (APP/BOOT) girişini");
    second = b.Pick(L"ACTIVE again", L"tekrar AKTİF yapın");
  }
  b.Box({50, 234, 320, 278}, 10, fill, border);
  b.Text(first, {60, 236, 314, 256}, FwPageFont::Small, text, FwTextLayout::Line);
  b.Text(second, {60, 256, 314, 276}, FwPageFont::Small, text, FwTextLayout::Line);
}

// Kinds 3, 2 and 4 are error, warning and success; any other value looks like an information
// prompt. The wrapped text ends at 508, which leaves the lower part of the box free of it.
void AddPrompt(Builder& b, int kind, const std::wstring& text) {
  const uint32_t colour = kind == 3 ? kPromptError : kind == 2 ? kPromptWarning : kind == 4 ? kPromptSuccess : kPromptInfo;
  const wchar_t* icon = kind == 3 ? L"×" : kind == 2 ? L"!" : kind == 4 ? L"✓" : L"i";
  b.Box({50, 286, 670, 566}, 12, kWhite, colour, 2);
  b.Shape(FwShapeKind::Bar, {52, 300, 58, 552}, colour, colour);
  b.Shape(FwShapeKind::Disc, {70, 302, 104, 336}, colour, colour);
  b.Text(icon, {70, 302, 104, 336}, FwPageFont::Bold, kWhite, FwTextLayout::LineCentred);
  b.Text(text, {116, 302, 658, 508}, FwPageFont::Body, kMainText, FwTextLayout::Wrapped);
}

}  // namespace

int FirmwareProgressWidth(int percent) {
  // Zero and negative values draw no bar. Above that, 50 gives 310 and 150 is capped to the full
  // 620. Widths up to 12 are dropped: 2 percent gives 12 and shows nothing, 3 percent gives 18 and
  // is the first bar drawn.
  if (percent <= 0) return 0;
  const int width = std::min(percent, 100) * kTrackWidth / 100;
  return width > 12 ? width : 0;
}

std::vector<FwPageItem> BuildFirmwarePage(const FirmwarePageInputs& in) {
  Builder b{in.Language, {}};
  // A running update keeps the page in its normal look even if the settings are locked meanwhile,
  // so its stage text is not replaced by the lock notice.
  const bool locked = !in.Unlocked && !in.Busy;
  const uint32_t main_text = locked ? kMainTextLocked : kMainText;
  const uint32_t card_fill = locked ? kCardFillLocked : kCardFill;

  b.Text(b.Pick(L"Firmware (built into the program)", L"Firmware (programa gömülü)"), {50, 164, 670, 186},
         FwPageFont::Body, kSecondaryText, FwTextLayout::Line);

  b.Box({50, 189, 670, 225}, 10, card_fill, kBorder);
  if (in.HaveImage)
    b.Text(in.VersionLabel, {62, 189, 660, 225}, FwPageFont::Body, main_text, FwTextLayout::LineEllipsis);
  else
    b.Text(b.Pick(L"No firmware built into this version", L"Bu sürümde gömülü firmware yok"), {62, 189, 660, 225},
           FwPageFont::Body, kSecondaryText, FwTextLayout::LineEllipsis);

  AddX10Box(b, in.Stage, locked, main_text);

  b.Box({50, 290, 670, 310}, 10, kTrackFill, kBorder);
  if (const int width = FirmwareProgressWidth(in.Percent)) {
    const uint32_t bar = in.Stage == 6 ? kBarFailed : (in.Stage == 4 || in.Stage == 5) ? kBarGood : kBarRunning;
    b.Box({kTrackLeft, 290, kTrackLeft + width, 310}, 10, bar, bar);
  }

  if (locked)
    b.Text(b.Pick(L"LOCKED – enter the password on the keypad at the right",
                  L"KİLİTLİ – işlem için sağdaki tuş takımından şifreyi girin"),
           {50, 314, 560, 336}, FwPageFont::Body, kLockedStatus, FwTextLayout::Line);
  else
    b.Text(StageText(b, in.Stage, in.CardConnected), {50, 314, 560, 336}, FwPageFont::Body, main_text,
           FwTextLayout::Line);

  // Only positive values are capped, so 130 reads as 100, while 0 and negative values are shown as
  // they come.
  const int shown_percent = in.Percent > 0 ? std::min(in.Percent, 100) : in.Percent;
  b.Text(L"% " + std::to_wstring(shown_percent), {560, 314, 670, 336}, FwPageFont::Bold, main_text,
         FwTextLayout::LineRight);

  // Preparing and writing use the notice colours, the two end stages a strong fill with white
  // text. Waiting and verifying keep the card's own colours.
  uint32_t log_fill = card_fill, log_text = main_text;
  if (in.Stage == 2 || in.Stage == 3) log_fill = kNoticeFill, log_text = kLogBusyText;
  if (in.Stage == 5) log_fill = kLogSuccessFill, log_text = kWhite;
  if (in.Stage == 6) log_fill = kLogFailedFill, log_text = kWhite;
  b.Box({50, 342, 670, 566}, 10, log_fill, kBorder);
  const size_t count = in.LogLines.size();
  // Keeps the newest lines. The comparison comes first because the subtraction is unsigned and
  // would wrap for a short log.
  const size_t first = count > kFirmwarePageLogLines ? count - kFirmwarePageLogLines : 0;
  // Rows are 21 apart: the tenth ends at 559, inside the box that ends at 566, and an eleventh
  // would run past it. The line limit must stay within that.
  int y = 350;
  for (size_t i = first; i < count; ++i, y += 21)
    b.Text(in.LogLines[i], {62, y, 658, y + 20}, FwPageFont::Small, log_text, FwTextLayout::LineEllipsis);

  // Added last because its box starts at 286 and covers the track, the stage text and the log
  // already in the list.
  if (in.PromptKind != 0) AddPrompt(b, in.PromptKind, in.PromptText);
  // items is a member of a local, which a plain return would copy; the move avoids that.
  return std::move(b.items);
}

FirmwareRefreshAreas PlanFirmwareRefresh(bool page_shown, int prompt_serial, int& last_whole_serial,
                                         double ui_scale) {
  FirmwareRefreshAreas plan;
  // A changed serial means a prompt came, went or was replaced. A hidden page also takes the whole
  // path and records the serial.
  if (!page_shown || prompt_serial != last_whole_serial) {
    last_whole_serial = prompt_serial;
    plan.Whole = true;
    return plan;
  }
  // A scale of 0.1 or less, zero and negative included, is taken as 1.0, as it would shrink the
  // areas to almost nothing.
  const double s = ui_scale <= 0.1 ? 1.0 : ui_scale;
  // Rounded outwards, then one pixel more to the right and bottom, so a
  // fractional scale never leaves the boxes' last row or column unpainted.
  for (const FwPageRect& r : {FwPageRect{48, 162, 542, 228}, FwPageRect{48, 232, 322, 280}, FwPageRect{48, 286, 672, 568}}) {
    // At scale 1.25 the second area's right edge, 322, becomes 402.5, is rounded up to 403 and
    // ends at 404; its left edge, 48, becomes 60.
    plan.Areas.push_back({static_cast<int>(std::floor(r.Left * s)), static_cast<int>(std::floor(r.Top * s)),
                          static_cast<int>(std::ceil(r.Right * s)) + 1, static_cast<int>(std::ceil(r.Bottom * s)) + 1});
  }
  return plan;
}
