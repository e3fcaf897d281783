// The FIRMWARE page's picture as data: every box, bar, disc and text of the
// page in the settings window's reference layout, in drawing order, with
// its colours, font and texts for the update's state. The painter turns
// the list into GDI calls and adds nothing; the areas a progress refresh
// repaints come from here too. Pure logic, no Win32 types. GUI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reference-layout rectangle, right and bottom exclusive as in GDI.
struct FwPageRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const FwPageRect&) const = default;
};

// The settings window's fonts the page uses.
enum class FwPageFont { Body, Small, Bold };  // Segoe UI 17 px 400, 15 px 400, 20 px 600

enum class FwShapeKind {
  RoundBox,  // rounded rectangle, Fill inside a pen of BorderWidth in Border
  Bar,       // plain rectangle in Fill, no outline
  Disc,      // ellipse in Fill outlined in Border
};

struct FwPageShape {
  FwShapeKind Kind = FwShapeKind::RoundBox;
  FwPageRect Box;
  int Corner = 0;        // rounding diameter, RoundBox only
  uint32_t Fill = 0;     // 0xRRGGBB
  uint32_t Border = 0;   // 0xRRGGBB
  int BorderWidth = 1;   // px
};

enum class FwTextLayout {
  Line,          // one line, vertically centred, left aligned
  LineEllipsis,  // the same, cut with an ellipsis at the end
  LineRight,     // one line, vertically centred, right aligned
  LineCentred,   // one line, centred both ways
  Wrapped,       // word-wrapped from the top left, line breaks kept
};

struct FwPageText {
  std::wstring Text;
  FwPageRect Box;
  FwPageFont Font = FwPageFont::Body;
  uint32_t Colour = 0;  // 0xRRGGBB; the background stays transparent
  FwTextLayout Layout = FwTextLayout::Line;
};

// One element in drawing order: a shape or a text.
struct FwPageItem {
  bool IsText = false;
  FwPageShape Shape;
  FwPageText Text;
};

struct FirmwarePageInputs {
  int32_t Language = 0;          // 1 English, else Turkish
  int Stage = 0;                 // FirmwareStage
  int Percent = 0;
  std::vector<std::wstring> LogLines;  // oldest first; at most the last kFirmwarePageLogLines are drawn
  bool Unlocked = false;         // the settings lock is open
  bool Busy = false;             // FirmwareUpdateBusy
  bool CardConnected = false;
  bool HaveImage = false;        // UseEmbeddedFirmware or a selected HEX file
  std::wstring VersionLabel;     // FormatFirmwareVersionLabel
  int PromptKind = 0;            // FirmwarePromptKind, 0 no prompt
  std::wstring PromptText;
};

inline constexpr int kFirmwarePageLogLines = 10;

// The page for the state, in drawing order.
std::vector<FwPageItem> BuildFirmwarePage(const FirmwarePageInputs& in);

// Width in reference pixels of the filled part of the progress track, 0
// when nothing is drawn (a bar of 12 px or less would not show its ends).
int FirmwareProgressWidth(int percent);

// What a WM_FIRMWARE_REFRESH repaints: the three areas the worker's progress
// changes (version label, X10 box, progress area), scaled to device pixels,
// or the whole window when the prompt changed since the last whole repaint
// or the page is not shown. last_whole_serial is the caller's memory of the
// prompt serial at that repaint.
struct FirmwareRefreshAreas {
  bool Whole = false;
  std::vector<FwPageRect> Areas;  // device pixels, when not Whole
};
FirmwareRefreshAreas PlanFirmwareRefresh(bool page_shown, int prompt_serial, int& last_whole_serial,
                                         double ui_scale);
