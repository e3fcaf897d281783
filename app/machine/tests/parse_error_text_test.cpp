/*
 * Checks the text shown for a refused program line: a code and a number go into ParseErrorReason,
 * and a sentence in the current interface language comes out. The language is shared state set
 * through ApplyUiLanguage, 0 for Turkish and 1 for English, so it has to be chosen before a text
 * is asked for. One test sweeps the whole code range for missing texts, the other compares chosen
 * sentences word for word.
 */
#include "parse_error_text.h"

#include <gtest/gtest.h>

#include <string>

#include "program_image.h"
#include "ui_texts.h"

namespace {

class ParseErrorText : public testing::Test {
 protected:
  // The first test ends in English; without this reset that choice would carry over into whatever
  // test runs next in the same process.
  void TearDown() override { ApplyUiLanguage(0); }
};

// A refusal the operator cannot read is a refusal without a reason: every
// code the card library gives has its own text in both languages.
TEST_F(ParseErrorText, EveryCodeOfTheLibraryHasAReasonInBothLanguages) {
  // Codes are taken as gapless from 1, so a new code is covered once kErrorLastCode includes it.
  for (int code = 1; code <= kErrorLastCode; ++code) {
    ApplyUiLanguage(0);
    const std::wstring tr = ParseErrorReason(code, 7);
    ApplyUiLanguage(1);
    const std::wstring en = ParseErrorReason(code, 7);
    // These words mark the general fallback text, so finding them means the code has no sentence
    // of its own.
    EXPECT_EQ(tr.find(L"hata kodu"), std::wstring::npos) << code;
    EXPECT_EQ(en.find(L"error code"), std::wstring::npos) << code;
    // Catches a sentence copied untranslated into the other language.
    EXPECT_NE(tr, en) << code;
  }
  // Relies on the loop having left English on; the value 0 does not appear in the fallback.
  EXPECT_EQ(ParseErrorReason(kErrorLastCode + 1, 0), L"error code " + std::to_wstring(kErrorLastCode + 1));
}

TEST_F(ParseErrorText, ReasonsShowTheirValue) {
  const struct {
    int code;
    // Its meaning depends on the code: a column, a G, M or tool number, a feed or a distance.
    // Whole numbers appear without decimals (7 gives T7, 2.5 gives T2.5), while the distance
    // 0.0990195 is shown as 0.099.
    double value;
    const wchar_t* en;
    const wchar_t* tr;
  } cases[] = {
      {kErrorRepeatedWord, 12, L"the same word is given twice on the line (column 12).",
       L"aynı kelime satırda iki kez yazılmış (sütun 12)."},
      {kErrorSameGroupG, 0, L"G0 conflicts with another G code of its group on this line.",
       L"G0 bu satırda aynı gruptan başka bir G koduyla çakışıyor."},
      {kErrorSameGroupM, 5, L"M5 conflicts with another M code of its group on this line.",
       L"M5 bu satırda aynı gruptan başka bir M koduyla çakışıyor."},
      {kErrorMissingAxis, 7, L"an axis this machine does not have (column 7). This machine has the X, Y and Z axes only.",
       L"makinede olmayan bir eksen (sütun 7). Bu makinede yalnız X, Y ve Z eksenleri var."},
      {kErrorSubprogram, 98,
       L"M98 (subprogram call or return) is not supported. Post the program without subprograms.",
       L"M98 (alt program çağrısı ya da dönüşü) desteklenmiyor. CAM çıktısını alt programsız alın."},
      {kErrorNoFeed, -5, L"feed move at F-5. Program a feed above 0.",
       L"ilerleme hızı F-5 ile kesme hareketi. 0'dan büyük bir F verin."},
      {kErrorArcEndOffCircle, 0.0990195, L"the arc's end point lies 0.099 mm off its circle: I, J, K do not match the end.",
       L"yayın bitiş noktası çemberinden 0.099 mm uzakta: I, J, K bitiş noktasıyla uyuşmuyor."},
      {kErrorUnclosedComment, 7, L"unclosed comment: '(' without ')' (column 7).",
       L"kapanmayan açıklama: '(' var, ')' yok (sütun 7)."},
      {kErrorToolNumber, 7, L"tool T7 is not one the card holds: tools T1 to T5 only.",
       L"T7 takımı kartta yok: yalnız T1 - T5 takımları kullanılabilir."},
      {kErrorToolNumber, 2.5, L"tool T2.5 is not one the card holds: tools T1 to T5 only.",
       L"T2.5 takımı kartta yok: yalnız T1 - T5 takımları kullanılabilir."},
  };
  for (const auto& c : cases) {
    ApplyUiLanguage(1);
    EXPECT_EQ(ParseErrorReason(c.code, c.value), c.en);
    ApplyUiLanguage(0);
    EXPECT_EQ(ParseErrorReason(c.code, c.value), c.tr);
  }
}

}  // namespace
