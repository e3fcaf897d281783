/*
 * Checks the complete version line for known, unknown and old versions in both languages. The
 * program version 6.2.10 is written out in three expected texts, so they change together with
 * kProgramVersionText.
 */
#include "version_line.h"

#include <gtest/gtest.h>

TEST(VersionLine, NothingKnownShowsDashes) {
  VersionLineInputs in;
  in.Language = 1;
  EXPECT_EQ(FormatVersionLine(in), L"PC 6.2.10 \u00b7 DLL \u2014 \u00b7 Card \u2014 \u00b7 Boot \u2014");
}

TEST(VersionLine, AllVersionsKnownInTurkishWithPendant) {
  VersionLineInputs in;
  in.DllVersionKnown = true;
  // One byte per part: 0x01, 0x00 and 0x04 read as 1.0.4. Language keeps its default of 0, which
  // gives the Turkish words.
  in.DllVersion = 0x00010004;
  in.CardVersionResult = 1;
  in.CardApp[0] = 1; in.CardApp[1] = 0; in.CardApp[2] = 12;
  in.CardBoot[0] = 2; in.CardBoot[1] = 3; in.CardBoot[2] = 4;
  in.PendantVersionText = L"HW 1.2";
  EXPECT_EQ(FormatVersionLine(in),
            L"PC 6.2.10 \u00b7 DLL 1.0.4 \u00b7 Kart 1.0.12 \u00b7 Boot 2.3.4 \u00b7 El \u00e7ark\u0131 HW 1.2");
}

TEST(VersionLine, BootByte255MeansNoBootVersion) {
  VersionLineInputs in;
  in.Language = 1;
  in.CardVersionResult = 1;
  in.CardApp[0] = 1;
  // Only the first byte decides: 255 hides the boot version, while the application's untouched
  // bytes still print as zeros.
  in.CardBoot[0] = 255;
  EXPECT_EQ(FormatVersionLine(in), L"PC 6.2.10 \u00b7 DLL \u2014 \u00b7 Card 1.0.0 \u00b7 Boot \u2014");
}

TEST(VersionLine, OldFirmwareByLanguage) {
  VersionLineInputs in;
  // Result 2 replaces the application version with a word and leaves the boot version unknown.
  in.CardVersionResult = 2;
  in.Language = 1;
  EXPECT_NE(FormatVersionLine(in).find(L"Card old \u00b7 Boot \u2014"), std::wstring::npos);
  in.Language = 0;
  EXPECT_NE(FormatVersionLine(in).find(L"Kart eski"), std::wstring::npos);
  in.Language = 1;
  in.PendantVersionText = L"3.1";
  EXPECT_NE(FormatVersionLine(in).find(L" \u00b7 Pendant 3.1"), std::wstring::npos);
}
