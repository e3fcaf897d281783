/*
 * Checks the colours of the light and dark settings themes. The first test computes the contrast
 * of each listed text and surface pair in both themes and compares it with that pair's minimum.
 * The others pin four colours of the light theme and the mapping that turns a light page colour
 * into its dark counterpart. A colour changed in either theme has to pass the contrast table, and
 * the pinned values must be edited with it.
 */
#include "settings_theme.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// WCAG relative luminance and contrast ratio of two 0xRRGGBB colours.
double Luminance(uint32_t rgb) {
  // Undoes the sRGB curve for one channel. The curve is a straight line near black: 10 / 255 is
  // 0.0392 and still on it, while 11 / 255 is 0.0431 and takes the power branch.
  auto channel = [](uint32_t c) {
    const double v = c / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel((rgb >> 16) & 0xFF) + 0.7152 * channel((rgb >> 8) & 0xFF) + 0.0722 * channel(rgb & 0xFF);
}
// The brighter colour goes on top, so the order of the arguments does not matter and the result is
// never below 1. Black on white gives 1.05 / 0.05 = 21, the highest ratio possible.
double Contrast(uint32_t a, uint32_t b) {
  const double la = Luminance(a) + 0.05, lb = Luminance(b) + 0.05;
  return la > lb ? la / lb : lb / la;
}

// Every text of the window on the surface it is drawn on reads in both
// themes (3:1 at least, 4.5:1 for body text); disabled text may be faint.
TEST(SettingsTheme, EveryTextReadsOnItsSurfaceInBothThemes) {
  for (bool dark : {false, true}) {
    const SettingsColours& t = SettingsColoursFor(dark);
    const struct {
      const char* what;
      // Plain 0xRRGGBB without alpha: the ratio holds only for opaque colours, so a translucent
      // one would first have to be blended with what lies under it.
      uint32_t text, surface;
      double least;
    } pairs[] = {
        {"title on the page", t.title, t.page, 4.5},
        {"subtitle on the page", t.body, t.page, 3.0},
        {"footer on the page", t.footer, t.page, 3.0},
        {"status on the page", t.statusOk, t.page, 3.0},
        {"card title on a card", t.cardTitle, t.card, 4.5},
        {"row header on a card", t.heading, t.card, 4.5},
        {"information text on a card", t.body, t.card, 3.0},
        {"label on a card", t.labelText, t.card, 4.5},
        {"field text", t.fieldText, t.fieldBack, 4.5},
        {"read-only field text", t.readOnlyText, t.readOnlyBack, 3.0},
        {"tab caption", t.tabText, t.tabFill, 4.5},
        {"current tab caption", t.onAccent, t.accent, 3.0},
        {"other mode caption", t.accent, t.idleFill, 3.0},
        {"keypad digit", t.keyText, t.keyFill, 4.5},
        {"pressed keypad digit", t.keyText, t.keyPressed, 4.5},
        {"close X", t.dangerText, t.dangerFill, 3.0},
        {"Backup caption", t.accent, t.softFill, 3.0},
        {"picked scenario step", t.pickText, t.pickFill, 4.5},
        {"scenario status", t.warning, t.page, 3.0},
        {"disabled caption", t.disabledText, t.disabledFill, 1.8},
    };
    // EXPECT rather than ASSERT, so one run lists each failing pair of both themes.
    for (const auto& p : pairs)
      EXPECT_GE(Contrast(p.text, p.surface), p.least) << (dark ? "dark: " : "light: ") << p.what;
  }
}

TEST(SettingsTheme, TheLightThemeKeepsTheWindowsOwnColours) {
  EXPECT_EQ(kSettingsLight.page, 0xF7F8FAu);
  EXPECT_EQ(kSettingsLight.card, 0xFFFFFFu);
  EXPECT_EQ(kSettingsLight.accent, 0x3186FFu);
  EXPECT_EQ(kSettingsLight.title, 0x191C21u);
}

TEST(SettingsTheme, PageColoursMoveToTheDarkThemeAndMeaningfulOnesStay) {
  const struct {
    uint32_t light;
    // The role decides the result as well as the colour: white as a surface becomes the dark card,
    // while white as text stays white.
    bool text;
    uint32_t dark;
  } cases[] = {
      {0xFFFFFF, false, kSettingsDark.card},      // a card
      {0xE8EAEE, false, kSettingsDark.readOnlyBack},
      {0xD6DAE0, false, kSettingsDark.listBorder},
      {0x23262C, true, kSettingsDark.heading},
      {0x696D74, true, kSettingsDark.body},
      {0xFFEC78, false, 0xFFEC78},                // the notice yellow stays
      {0x2EAA5A, false, 0x2EAA5A},                // the success green stays
      {0xFFFFFF, true, 0xFFFFFF},                 // white text on a coloured bar stays
      {0x191919, true, 0x191919},                 // dark text on the notice stays
  };
  for (const auto& c : cases) {
    const uint32_t got = c.text ? SettingsTextColour(c.light, true) : SettingsSurfaceColour(c.light, true);
    EXPECT_EQ(got, c.dark) << std::hex << c.light;
    // With the dark theme off, both functions must hand back the colour they were given.
    EXPECT_EQ(c.text ? SettingsTextColour(c.light, false) : SettingsSurfaceColour(c.light, false), c.light);
  }
}

}  // namespace
