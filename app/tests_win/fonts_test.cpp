// Every family the program asks for draws pixels, Turkish letters included,
// because the font maker always lands on an installed face. Rendered into
// an offscreen bitmap: no display is needed.
#include "fonts_win.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win_test_support.h"

namespace {

// Twelve letters, upper and lower case in pairs, each in one UTF-16 unit, so index i in this
// string is also index i in the glyph array of the face test below.
constexpr const wchar_t* kTurkish = L"\u0130\u0131\u015E\u015F\u011E\u011F\u00C7\u00E7\u00D6\u00F6\u00DC\u00FC";

// Dark pixels after drawing text in black on white.
int InkOf(const wchar_t* text, Gdiplus::Font* font) {
  // GDI+ must be running by now, so callers go through EnsureGdiplus first. Text wider than the
  // 400 pixels is cut off, which does no harm because the callers test for a minimum of ink.
  Gdiplus::Bitmap bitmap(400, 80, PixelFormat32bppARGB);
  Gdiplus::Graphics g(&bitmap);
  // A new ARGB bitmap holds zeros, whose red value is 0 and would count as ink all over. Opaque
  // white makes the count depend on the text alone.
  g.Clear(Gdiplus::Color(0xFFFFFFFF));
  Gdiplus::SolidBrush black(Gdiplus::Color(0xFF000000));
  g.DrawString(text, -1, font, Gdiplus::PointF(4, 4), &black);
  g.Flush(Gdiplus::FlushIntentionSync);
  int ink = 0;
  for (UINT y = 0; y < bitmap.GetHeight(); ++y) {
    for (UINT x = 0; x < bitmap.GetWidth(); ++x) {
      Gdiplus::Color c;
      bitmap.GetPixel(static_cast<INT>(x), static_cast<INT>(y), &c);
      // Red alone is enough for black on white. A faintly smoothed edge pixel of 128 or more is
      // not counted.
      if (c.GetR() < 128) ++ink;
    }
  }
  return ink;
}

struct FontCase {
  const wchar_t* family;
  INT style;
};

void PrintTo(const FontCase& c, std::ostream* os) {
  // The stream takes narrow characters, so a non-ASCII one is shown as a question mark. The empty
  // family prints just its style.
  for (const wchar_t* p = c.family; *p; ++p) *os << static_cast<char>(*p < 128 ? *p : '?');
  *os << " style " << c.style;
}

class FontFamilies : public testing::TestWithParam<FontCase> {
 protected:
  void SetUp() override { EnsureGdiplus(); }
};

TEST_P(FontFamilies, DrawTurkishTextAndGlyphs) {
  auto font = MakeFont(GetParam().family, 18.0f, GetParam().style);
  ASSERT_NE(font, nullptr);
  ASSERT_EQ(font->GetLastStatus(), Gdiplus::Ok);
  // The floor of 50 shows that something was drawn, but the empty boxes of missing letters would
  // pass too. The next test closes that gap by asking for glyphs.
  EXPECT_GT(InkOf(kTurkish, font.get()), 50);
  EXPECT_GT(InkOf(L"\u25B6 BA\u015ELA \u25A0 DURDUR \u2715 S\u00B2", font.get()), 50);
}

// The resolved face carries every Turkish letter (a face without them would
// draw empty boxes in their place).
TEST_P(FontFamilies, ResolveToAFaceWithTheTurkishLetters) {
  const std::wstring face = ResolveFontFamily(GetParam().family);
  // With an empty name GDI would pick a face by the other attributes, and the glyph check would
  // then judge a font nobody resolved.
  ASSERT_FALSE(face.empty());
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT gdiFont = CreateFontW(-18, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face.c_str());
  HGDIOBJ previous = SelectObject(dc, gdiFont);
  const std::wstring letters = kTurkish;
  std::vector<WORD> glyphs(letters.size());
  // The flag makes a missing letter come back as 0xFFFF. Without it the index of the face's
  // default glyph would come back and look like a real one.
  GetGlyphIndicesW(dc, letters.c_str(), static_cast<int>(letters.size()), glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS);
  // A font must not be deleted while a device context has it selected, so the old one goes back
  // first.
  SelectObject(dc, previous);
  DeleteObject(gdiFont);
  DeleteDC(dc);
  for (size_t i = 0; i < glyphs.size(); ++i) EXPECT_NE(glyphs[i], 0xFFFF) << "letter " << i << " of " << face.size();
}

// The invented family and the empty name must end on an installed face like the rest. The style
// matters to the drawing test; the glyph test looks up the face at normal weight.
INSTANTIATE_TEST_SUITE_P(Cases, FontFamilies,
                         testing::Values(FontCase{L"Segoe UI", Gdiplus::FontStyleRegular},
                                         FontCase{L"Segoe UI", Gdiplus::FontStyleBold},
                                         FontCase{L"Consolas", Gdiplus::FontStyleRegular},
                                         FontCase{L"Consolas", Gdiplus::FontStyleBold},
                                         FontCase{L"Century Gothic", Gdiplus::FontStyleBold},
                                         FontCase{L"Georgia", Gdiplus::FontStyleRegular},
                                         FontCase{L"Montserrat", Gdiplus::FontStyleBold},
                                         FontCase{L"No Such Family Anywhere", Gdiplus::FontStyleRegular},
                                         FontCase{L"", Gdiplus::FontStyleItalic}));

TEST(FontMaker, NullFamilyStillGivesAFont) {
  EnsureGdiplus();
  auto font = MakeFont(nullptr, 12.0f);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->GetLastStatus(), Gdiplus::Ok);
  EXPECT_GT(InkOf(L"OK", font.get()), 10);
}

TEST(FontMaker, ResolutionIsRemembered) {
  EnsureGdiplus();
  // Kept as a string of its own, so it can still be compared after ReleaseFontCache has run.
  const std::wstring first = ResolveFontFamily(L"Georgia");
  EXPECT_EQ(ResolveFontFamily(L"Georgia"), first);
  ReleaseFontCache();
  EXPECT_EQ(ResolveFontFamily(L"Georgia"), first);
}

}  // namespace
