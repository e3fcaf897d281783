// The FIRMWARE page's layout: what is drawn where, in which colours, for
// each stage, the locked look, the prompt, and the refresh areas.
#include "firmware_page.h"

#include <gtest/gtest.h>

#include <optional>

namespace firmware_page_tests {

// Baseline input: English, unlocked, card connected, image present. Tests change the one or two
// fields they are about, so a difference in the drawn items can be put down to those fields.
FirmwarePageInputs Unlocked(int stage, int percent = 0) {
  FirmwarePageInputs in;
  in.Language = 1;
  in.Stage = stage;
  in.Percent = percent;
  in.Unlocked = true;
  in.CardConnected = true;
  in.HaveImage = true;
  in.VersionLabel = L"Card firmware   ·  2026-12-19 04:25";
  return in;
}

// Finds the first shape whose box matches exactly, so an item that is one pixel off counts as
// missing. That is how these tests check positions without naming the items.
std::optional<FwPageShape> ShapeAt(const std::vector<FwPageItem>& items, FwPageRect box) {
  for (const FwPageItem& item : items)
    if (!item.IsText && item.Shape.Box == box) return item.Shape;
  return std::nullopt;
}

// Looks at texts alone, which matters where a text and a shape share one box, as the prompt's icon
// and its disc do.
std::optional<FwPageText> TextAt(const std::vector<FwPageItem>& items, FwPageRect box) {
  for (const FwPageItem& item : items)
    if (item.IsText && item.Text.Box == box) return item.Text;
  return std::nullopt;
}

// The list is in painting order, so a higher index lies on top. The result is -1 when no item has
// that box.
int IndexOf(const std::vector<FwPageItem>& items, FwPageRect box) {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].IsText ? items[i].Text.Box == box : items[i].Shape.Box == box) return static_cast<int>(i);
  return -1;
}

// Boxes are left, top, right, bottom at scale 1. The X10 box holds two text rows of 20 pixels
// each, and the progress track is 620 pixels wide, the full width behind the percentages below.
constexpr FwPageRect kX10Box{50, 234, 320, 278}, kX10First{60, 236, 314, 256}, kX10Second{60, 256, 314, 276};
constexpr FwPageRect kStatus{50, 314, 560, 336}, kPercent{560, 314, 670, 336};
constexpr FwPageRect kLabelBox{50, 189, 670, 225}, kLabel{62, 189, 660, 225};
constexpr FwPageRect kLogBox{50, 342, 670, 566}, kTrack{50, 290, 670, 310};

// The width is 620 times the percentage over 100, rounded down: 99 gives 613.8 and so 613. At 1
// and 2 percent the results 6 and 12 are not above 12 pixels, so no bar is drawn, while 3 percent
// gives 18. Values outside 0 to 100 are clamped first.
TEST(FirmwarePageProgress, BarShowsOnlyAbove12PixelsAndStopsAtTheTrackEnd) {
  const struct {
    int percent, width;
  } cases[] = {{-5, 0}, {0, 0}, {1, 0}, {2, 0}, {3, 18}, {50, 310}, {99, 613}, {100, 620}, {150, 620}};
  for (const auto& c : cases) {
    EXPECT_EQ(FirmwareProgressWidth(c.percent), c.width) << c.percent;
    const auto items = BuildFirmwarePage(Unlocked(3, c.percent));
    // For a width of 0 this asks for an empty box at the track's left end, which must not be in
    // the list either: a bar that is too short is left out, not drawn with no width.
    const auto bar = ShapeAt(items, {50, 290, 50 + c.width, 310});
    EXPECT_EQ(bar.has_value(), c.width > 0) << c.percent;
    ASSERT_TRUE(ShapeAt(items, kTrack)) << "the track is always there";
  }
}

// The table shows where attention is drawn. The X10 box is yellow in stage 1, when the operator
// has to act, and the log box in stages 2 and 3. Green and red fill the log box once the update
// has ended, in 5 and 6. The bar turns green already in stage 4.
TEST(FirmwarePageStages, EachStageHasItsColoursAndTexts) {
  const struct {
    int stage;
    uint32_t x10_fill, x10_border, x10_text;
    const wchar_t* x10_second;
    uint32_t log_fill, log_text, bar;
    const wchar_t* status;
  } cases[] = {
      {0, 0xF0F4FA, 0xD6DAE0, 0x23262C, L"INACTIVE after pressing Write", 0xFFFFFF, 0x23262C, 0x3186FF, L"Ready"},
      {1, 0xFFEC78, 0xE6B400, 0x191919, L"INACTIVE NOW (remove its power)", 0xFFFFFF, 0x23262C, 0x3186FF,
       L"Waiting for X10 inactive / bootloader..."},
      {2, 0xF0F4FA, 0xD6DAE0, 0x23262C, L"INACTIVE after pressing Write", 0xFFEC78, 0x141414, 0x3186FF,
       L"Preparing file..."},
      {3, 0xF0F4FA, 0xD6DAE0, 0x23262C, L"INACTIVE after pressing Write", 0xFFEC78, 0x141414, 0x3186FF, L"Writing..."},
      {4, 0xF0F4FA, 0xD6DAE0, 0x23262C, L"INACTIVE after pressing Write", 0xFFFFFF, 0x23262C, 0x2EAA5A,
       L"Verifying..."},
      {5, 0xDCF5E4, 0x2EAA5A, 0x191919, L"ACTIVE again", 0x1E8C46, 0xFFFFFF, 0x2EAA5A,
       L"Success – set X10 active again"},
      {6, 0xDCF5E4, 0x2EAA5A, 0x191919, L"ACTIVE again", 0xCD3232, 0xFFFFFF, 0xDC3C3C, L"Failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage);
    // At 40 percent the bar is 620 * 40 / 100 = 248 pixels wide, well above the drawing limit, so
    // its colour can be checked in each stage.
    FirmwarePageInputs in = Unlocked(c.stage, 40);
    in.LogLines = {L"one line"};
    const auto items = BuildFirmwarePage(in);
    const auto box = ShapeAt(items, kX10Box);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->Fill, c.x10_fill);
    EXPECT_EQ(box->Border, c.x10_border);
    EXPECT_EQ(box->Corner, 10);
    const auto first = TextAt(items, kX10First), second = TextAt(items, kX10Second);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->Colour, c.x10_text);
    EXPECT_EQ(first->Font, FwPageFont::Small);
    EXPECT_EQ(second->Text, c.x10_second);
    // Stages 5 and 6 share this text: after a success as well as a failure the operator has to set
    // X10 active again.
    EXPECT_EQ(first->Text, c.stage >= 5 ? L"Done: set input X10 (APP/BOOT)" : L"For boot mode set input X10 (APP/BOOT)");

    const auto log = ShapeAt(items, kLogBox);
    ASSERT_TRUE(log);
    EXPECT_EQ(log->Fill, c.log_fill);
    const auto line = TextAt(items, {62, 350, 658, 370});
    ASSERT_TRUE(line);
    EXPECT_EQ(line->Colour, c.log_text);
    EXPECT_EQ(line->Layout, FwTextLayout::LineEllipsis);

    const auto bar = ShapeAt(items, {50, 290, 50 + 248, 310});
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->Fill, c.bar);
    EXPECT_EQ(bar->Border, c.bar);

    const auto status = TextAt(items, kStatus);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->Text, c.status);
    EXPECT_EQ(status->Colour, 0x23262Cu);
  }
}

// A card in boot mode has no link to the program, so a missing connection must not read as a
// reason to stop. The same input is drawn in both languages, 1 for English and 0 for Turkish.
TEST(FirmwarePageStages, IdleWithoutTheCardInvitesWriteAnyway) {
  FirmwarePageInputs in = Unlocked(0);
  in.CardConnected = false;
  EXPECT_EQ(TextAt(BuildFirmwarePage(in), kStatus)->Text,
            L"Card not connected (may be in boot mode) – you can press Write");
  in.Language = 0;
  EXPECT_EQ(TextAt(BuildFirmwarePage(in), kStatus)->Text,
            L"Kart bağlı değil (boot modunda olabilir) – Yükle'ye basabilirsiniz");
}

// The lock greys the label, the X10 box and the log together and replaces the status text. A
// running update takes precedence, so its progress stays readable.
TEST(FirmwarePageLock, LockedLookOnlyWhileNoUpdateRuns) {
  FirmwarePageInputs in = Unlocked(0);
  in.Unlocked = false;
  auto items = BuildFirmwarePage(in);
  const auto status = TextAt(items, kStatus);
  EXPECT_EQ(status->Text, L"LOCKED – enter the password on the keypad at the right");
  EXPECT_EQ(status->Colour, 0xC87800u);
  EXPECT_EQ(ShapeAt(items, kLabelBox)->Fill, 0xE8EAEEu);
  EXPECT_EQ(ShapeAt(items, kX10Box)->Fill, 0xE8EAEEu);
  EXPECT_EQ(ShapeAt(items, kLogBox)->Fill, 0xE8EAEEu);
  EXPECT_EQ(TextAt(items, kLabel)->Colour, 0x969AA2u);
  EXPECT_EQ(TextAt(items, kPercent)->Colour, 0x969AA2u);

  // An update started before the lock closed keeps showing its progress.
  in.Busy = true;
  // Unlocked is still false here. The busy flag alone brings back the normal colours and the
  // stage's own text.
  in.Stage = 3;
  items = BuildFirmwarePage(in);
  EXPECT_EQ(TextAt(items, kStatus)->Text, L"Writing...");
  EXPECT_EQ(ShapeAt(items, kLabelBox)->Fill, 0xFFFFFFu);
  EXPECT_EQ(TextAt(items, kLabel)->Colour, 0x23262Cu);

  in.Language = 0;
  // Without clearing the busy flag the locked text would not return, whatever the stage says.
  in.Busy = false;
  in.Stage = 0;
  EXPECT_EQ(TextAt(BuildFirmwarePage(in), kStatus)->Text, L"KİLİTLİ – işlem için sağdaki tuş takımından şifreyi girin");
}

// HaveImage decides which text is shown. The version label stays filled in for the second half, so
// the fallback text must win over a label that is still there, and it does so in the paler colour.
TEST(FirmwarePageLabel, VersionLabelOrTheNoFirmwareText) {
  FirmwarePageInputs in = Unlocked(0);
  auto label = TextAt(BuildFirmwarePage(in), kLabel);
  EXPECT_EQ(label->Text, in.VersionLabel);
  EXPECT_EQ(label->Colour, 0x23262Cu);
  EXPECT_EQ(label->Layout, FwTextLayout::LineEllipsis);

  in.HaveImage = false;
  label = TextAt(BuildFirmwarePage(in), kLabel);
  EXPECT_EQ(label->Text, L"No firmware built into this version");
  EXPECT_EQ(label->Colour, 0x696D74u);
  in.Language = 0;
  EXPECT_EQ(TextAt(BuildFirmwarePage(in), kLabel)->Text, L"Bu sürümde gömülü firmware yok");

  const auto title = TextAt(BuildFirmwarePage(in), {50, 164, 670, 186});
  ASSERT_TRUE(title);
  EXPECT_EQ(title->Text, L"Firmware (programa gömülü)");
  EXPECT_EQ(title->Colour, 0x696D74u);
}

// The number is clamped like the bar but has no lower limit for being drawn: at 2 percent the text
// reads 2 although the bar is still hidden. An input of 130 is shown as 100.
TEST(FirmwarePagePercent, ShowsTheClampedPercentRightAligned) {
  const struct {
    int percent;
    const wchar_t* text;
  } cases[] = {{0, L"% 0"}, {2, L"% 2"}, {57, L"% 57"}, {100, L"% 100"}, {130, L"% 100"}};
  for (const auto& c : cases) {
    const auto t = TextAt(BuildFirmwarePage(Unlocked(3, c.percent)), kPercent);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Text, c.text);
    EXPECT_EQ(t->Font, FwPageFont::Bold);
    EXPECT_EQ(t->Layout, FwTextLayout::LineRight);
  }
}

TEST(FirmwarePageLog, NewestTenLinesOldestFirstOn21PixelRows) {
  FirmwarePageInputs in = Unlocked(3);
  for (int i = 0; i < 12; ++i) in.LogLines.push_back(L"line " + std::to_wstring(i));
  const auto items = BuildFirmwarePage(in);
  for (int k = 0; k < 10; ++k) {
    // Rows are 20 pixels high with one pixel between them. The tenth runs from 539 to 559, while
    // an eleventh would run from 560 to 580 and pass the log box's lower edge at 566.
    const int y = 350 + 21 * k;
    const auto t = TextAt(items, {62, y, 658, y + 20});
    ASSERT_TRUE(t) << k;
    EXPECT_EQ(t->Text, L"line " + std::to_wstring(k + 2));
    EXPECT_EQ(t->Font, FwPageFont::Small);
  }
  EXPECT_FALSE(TextAt(items, {62, 560, 658, 580})) << "an eleventh row would leave the box";
}

// The prompt's card covers the track, the status line and the log, so it has to come later in the
// list than all of them. Kind selects the colour, used for border, side bar and disc alike, and
// the icon.
TEST(FirmwarePagePrompt, DrawnOverTheProgressAreaInItsKindsColour) {
  const struct {
    int kind;
    uint32_t colour;
    const wchar_t* icon;
  } cases[] = {{1, 0x3186FF, L"i"}, {2, 0xE69600, L"!"}, {3, 0xCD3232, L"×"}, {4, 0x1E964B, L"✓"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    FirmwarePageInputs in = Unlocked(6, 80);
    // Two lines are needed because the order check below also looks for the second log row, at 350
    // + 21 = 371.
    in.LogLines = {L"a", L"b"};
    in.PromptKind = c.kind;
    in.PromptText = L"Firmware upload failed.\n\nLast log:";
    const auto items = BuildFirmwarePage(in);
    const auto card = ShapeAt(items, {50, 286, 670, 566});
    ASSERT_TRUE(card);
    EXPECT_EQ(card->Fill, 0xFFFFFFu);
    EXPECT_EQ(card->Border, c.colour);
    EXPECT_EQ(card->BorderWidth, 2);
    EXPECT_EQ(card->Corner, 12);
    const auto bar = ShapeAt(items, {52, 300, 58, 552});
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->Kind, FwShapeKind::Bar);
    EXPECT_EQ(bar->Fill, c.colour);
    const auto disc = ShapeAt(items, {70, 302, 104, 336});
    ASSERT_TRUE(disc);
    EXPECT_EQ(disc->Kind, FwShapeKind::Disc);
    EXPECT_EQ(disc->Fill, c.colour);
    const auto icon = TextAt(items, {70, 302, 104, 336});
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->Text, c.icon);
    EXPECT_EQ(icon->Colour, 0xFFFFFFu);
    EXPECT_EQ(icon->Layout, FwTextLayout::LineCentred);
    const auto text = TextAt(items, {116, 302, 658, 508});
    ASSERT_TRUE(text);
    EXPECT_EQ(text->Text, in.PromptText);
    EXPECT_EQ(text->Layout, FwTextLayout::Wrapped);
    EXPECT_EQ(text->Colour, 0x23262Cu);
    // Over the track, the status line and the log, not under them.
    const int card_at = IndexOf(items, {50, 286, 670, 566});
    // The list is painted from front to back of the vector, so a smaller index means that the item
    // is covered. The last box is the second log row, which shows that texts are covered as well
    // as shapes.
    for (FwPageRect under : {kTrack, kStatus, kPercent, kLogBox, FwPageRect{62, 371, 658, 391}})
      EXPECT_LT(IndexOf(items, under), card_at);
  }
  EXPECT_FALSE(ShapeAt(BuildFirmwarePage(Unlocked(6)), {50, 286, 670, 566})) << "no prompt, no card";
}

// The variable last is both input and output: it holds the serial of the prompt that was last
// painted whole. It starts at -1, so the first refresh is a whole one, and the identical second
// call gets three partial areas.
TEST(FirmwarePageRefresh, PartialRepaintOnlyWhileThePromptStaysAsLastPainted) {
  int last = -1;
  auto plan = PlanFirmwareRefresh(true, 3, last, 1.0);
  EXPECT_TRUE(plan.Whole) << "a prompt serial not yet painted whole";
  EXPECT_EQ(last, 3);
  plan = PlanFirmwareRefresh(true, 3, last, 1.0);
  ASSERT_FALSE(plan.Whole);
  ASSERT_EQ(plan.Areas.size(), 3u);
  // The areas reach a few pixels beyond what they repaint, so borders are included. The X10 box
  // 50, 234, 320, 278 becomes 48, 232, 323, 281.
  EXPECT_EQ(plan.Areas[0], (FwPageRect{48, 162, 543, 229}));
  EXPECT_EQ(plan.Areas[1], (FwPageRect{48, 232, 323, 281}));
  EXPECT_EQ(plan.Areas[2], (FwPageRect{48, 286, 673, 569}));

  plan = PlanFirmwareRefresh(true, 3, last, 1.5);
  ASSERT_FALSE(plan.Whole);
  // Scaled edges are rounded down: 673 * 1.5 = 1009.5 gives 1009 and 569 * 1.5 = 853.5 gives 853.
  EXPECT_EQ(plan.Areas[2], (FwPageRect{72, 429, 1009, 853}));
  plan = PlanFirmwareRefresh(true, 3, last, 0.05);
  EXPECT_EQ(plan.Areas[0], (FwPageRect{48, 162, 543, 229})) << "a scale of 0.1 or less counts as 1";

  EXPECT_TRUE(PlanFirmwareRefresh(false, 3, last, 1.0).Whole) << "another page shown";
  // This call stores serial 4 in last. The next line passes the same arguments and gets a partial
  // repaint for that reason alone, so a changed prompt costs one whole repaint.
  EXPECT_TRUE(PlanFirmwareRefresh(true, 4, last, 1.0).Whole) << "the prompt changed";
  EXPECT_FALSE(PlanFirmwareRefresh(true, 4, last, 1.0).Whole);
}

}  // namespace firmware_page_tests
