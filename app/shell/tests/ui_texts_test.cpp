/*
 * Exercises the label tables, the language switch and the job name through their public functions,
 * without any window. The fixed rows catch a shifted or mis-encoded table, while the switching
 * cases compare table addresses to show which table is current. All cases share one process-wide
 * state, so each relies on the fixture having restored Turkish and the default job name before it
 * starts.
 */
#include "ui_texts.h"

#include <gtest/gtest.h>

namespace {

// Puts the language back to Turkish after each case: the state is process-wide.
class UiTexts : public ::testing::Test {
 protected:
  void TearDown() override {
    // Language 0 also resets the table pointer, so a case that ended on an unknown number with the
    // English table leaves nothing behind.
    ApplyUiLanguage(0);
    ResetJobName();
  }
};

}  // namespace

TEST_F(UiTexts, EveryLabelPresentInBothLanguages) {
  for (int n = 0; n < kUiTextCount; ++n) {
    EXPECT_FALSE(TurkishUiTexts()[n].empty()) << "Turkish row " << n;
    EXPECT_FALSE(EnglishUiTexts()[n].empty()) << "English row " << n;
  }
}

TEST_F(UiTexts, RowsKeepTheirNumbersAndExactCharacters) {
  struct Row {
    int n;
    const wchar_t* turkish;
    const wchar_t* english;
  };
  // Written with escapes, so a source-encoding slip in the tables shows here.
  const Row rows[] = {
      {0, L"DOSYA", L"FILE"},
      {4, L"I\u015eIK", L"LIGHT"},
      {5, L"\u25b6 BA\u015eLA", L"\u25b6 START"},
      {7, L"\u25a0 DURDUR", L"\u25a0 STOP"},
      {10, L"OR\u0130J\u0130NE G\u0130T", L"GOTO ORIGIN"},
      {11, L"EL \u00c7ARKI", L"HAND WHEEL"},
      {27, L"G0 HIZLI HIZLANMA S\u00b2", L"G0 RAPID ACCELERATION V\u00b2"},
      {39, L"K\u00d6\u015eE \u0130VME S\u00b2", L"CORNER ACCELERATION V\u00b2"},
      {41, L"SA\u011e \u00dcST", L"TOP RIGHT"},
      {47, L"T2 X OFSET (MM)", L"T2 X OFFSET (MM)"},
      {52, L"\u00d6ZEL TAKIM DE\u011e\u0130\u015eT\u0130RME (M6) SENARYOLARINIZI G\u00d6RSEL ED\u0130T\u00d6RLE OLU\u015eTURUN:",
       L"CREATE YOUR CUSTOM TOOL CHANGE (M6) SCENARIOS WITH VISUAL EDITOR:"},
      {58, L"DOSYA Y\u00dcKLENMED\u0130 VEYA BO\u015e!", L"FILE NOT LOADED OR EMPTY!"},
      {59, L"SATIR: ", L"LINE: "},
      {63, L"ADET: ", L"QTY: "},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(TurkishUiTexts()[r.n], r.turkish) << "row " << r.n;
    EXPECT_EQ(EnglishUiTexts()[r.n], r.english) << "row " << r.n;
  }
  // In UTF-8 this word takes 5 bytes, because the second letter needs two; a table decoded byte by
  // byte would therefore report 5 here.
  EXPECT_EQ(TurkishUiTexts()[4].size(), 4u) << "one character per letter, not per byte";
}

TEST_F(UiTexts, TrailingBlanksOfTheHeaderLabelsKept) {
  // Rows 59 to 63 end in a colon and a blank. back() is defined only for a non-empty string, so
  // these rows must have text.
  for (int n = 59; n <= 63; ++n) {
    EXPECT_EQ(TurkishUiTexts()[n].back(), L' ') << n;
    EXPECT_EQ(EnglishUiTexts()[n].back(), L' ') << n;
  }
}

TEST_F(UiTexts, SwitchToEnglishAndBack) {
  EXPECT_EQ(&CurrentUiTexts(), &TurkishUiTexts());
  ApplyUiLanguage(1);
  EXPECT_EQ(UiLanguage(), 1);
  EXPECT_EQ(UiText(2), L"WATER");
  EXPECT_STREQ(UiPick(L"Evet", L"Yes"), L"Yes");
  ApplyUiLanguage(0);
  EXPECT_EQ(UiText(2), L"SU");
  EXPECT_STREQ(UiPick(L"Evet", L"Yes"), L"Evet");
}

TEST_F(UiTexts, UnknownLanguageShowsTurkishPairsButKeepsTheTable) {
  ApplyUiLanguage(1);
  ApplyUiLanguage(2);
  EXPECT_EQ(UiLanguage(), 2);
  EXPECT_FALSE(UiEnglish());
  // The number is now 2 but the table pointer still dates from the switch to 1, so UiText gives
  // English while UiPick gives Turkish.
  EXPECT_EQ(&CurrentUiTexts(), &EnglishUiTexts()) << "a value other than 0 or 1 keeps the table";
  ApplyUiLanguage(0);
  ApplyUiLanguage(7);
  EXPECT_EQ(&CurrentUiTexts(), &TurkishUiTexts());
}

TEST_F(UiTexts, LabelOutsideTheTableIsEmpty) {
  EXPECT_TRUE(UiText(-1).empty());
  // 64 equals kUiTextCount, the first number past the last row.
  EXPECT_TRUE(UiText(64).empty());
}

TEST_F(UiTexts, JobNameStandsForAMissingFileInEnglish) {
  ApplyUiLanguage(0);
  EXPECT_EQ(JobName(), L"The file is not loaded !");
  SetJobName(L"part.nc");
  EXPECT_EQ(JobName(), L"part.nc");
  ResetJobName();
  EXPECT_EQ(JobName(), kJobNameNotLoaded);
}
