// The colours of the settings window (host frame, cards, tab, mode, keypad
// and flat buttons, the controls it colours) in the light and the dark
// theme, so the window follows the operator's theme like the panels do.
// Plain 0xRRGGBB values; the Win32 side turns them into COLORREFs. Any
// thread (constant data).
#pragma once

#include <cstdint>

struct SettingsColours {
  uint32_t page;             // the host's background and the buttons' surround
  uint32_t card;             // cards and the right-hand panel
  uint32_t cardBorder;
  uint32_t title;            // the page title
  uint32_t heading;          // row headers, USER panel title
  uint32_t cardTitle;        // card titles
  uint32_t body;             // subtitle, column headers, information text
  uint32_t footer;
  uint32_t statusOk;         // a page command's confirmation
  uint32_t accent;           // the current tab and mode, primary buttons
  uint32_t accentBorder;
  uint32_t onAccent;         // text on the accent
  uint32_t tabFill, tabBorder, tabText;      // tabs not shown
  uint32_t idleFill, idleBorder;             // the other mode button, secondary buttons
  uint32_t softFill;                         // the Backup button
  uint32_t keyFill, keyPressed, keyBorder, keyText;
  uint32_t dangerFill, dangerBorder, dangerText;
  uint32_t disabledFill, disabledBorder, disabledText;
  uint32_t locked, unlocked;                 // the lock keys' rings and glyphs
  uint32_t fieldText, fieldBack;             // edit fields
  uint32_t readOnlyText, readOnlyBack;       // read-only edit fields
  uint32_t labelText;                        // labels, radio buttons, check boxes (on cards)
  uint32_t listBorder;                       // the scenario editor's list frame
  uint32_t pickFill, pickText;               // the scenario editor's picked row
  uint32_t hoverFill;                        // the scenario editor's row under the cursor
  uint32_t warning;                          // the scenario editor's status line
};

inline constexpr SettingsColours kSettingsLight{
    0xF7F8FA, 0xFFFFFF, 0xE2E4E8, 0x191C21, 0x23262C, 0x1E2126, 0x696D74, 0x878B92, 0x2EA05A,
    0x3186FF, 0x236EE1, 0xFFFFFF,
    0xF6F7F9, 0xE2E4E8, 0x3C4046,
    0xFFFFFF, 0xCDD7E6,
    0xF0F4FA,
    0xF0F3F8, 0xD6DCE6, 0xCDD5E2, 0x1E2126,
    0xFFF4F4, 0xF5CDCD, 0xBE2D2D,
    0xDADDE2, 0xC8CCD2, 0x91959D,
    0xBE2D2D, 0x1E823C,
    0x23262A, 0xFFFFFF,
    0x50545A, 0xE8EAEE,
    0x373A40,
    0xD6DAE0,
    0xFFE4A0, 0x191919,
    0xBEE1FF,
    0xC87800};

inline constexpr SettingsColours kSettingsDark{
    0x12151B, 0x1C2028, 0x343A46, 0xE6EAF0, 0xDCE1E8, 0xE6EAF0, 0x969EA8, 0x7A828C, 0x46C878,
    0x3186FF, 0x236EE1, 0xFFFFFF,
    0x20242C, 0x343A46, 0xBEC4CD,
    0x1C2028, 0x3C506E,
    0x222834,
    0x242830, 0x343A46, 0x3E4654, 0xE6EAF0,
    0x3C1C1E, 0x783232, 0xFF6E6E,
    0x282C34, 0x373C46, 0x6E747E,
    0xEB5A5A, 0x46C878,
    0xE6EAF0, 0x161A20,
    0x969EA8, 0x282C34,
    0xC8CED6,
    0x3E4654,
    0x6E5414, 0xFFF0C8,
    0x1E3C64,
    0xF0A028};

// The colours of the theme in force: dark when dark is set.
inline const SettingsColours& SettingsColoursFor(bool dark) { return dark ? kSettingsDark : kSettingsLight; }

// The neutral colours that the pages' own painters (the firmware page, the
// scenario editor) are written in for the light theme, carried over to the
// theme in force: a light surface, border or grey text becomes its dark
// counterpart; colours that carry a meaning (the notice yellow, the success
// green, the accent, text on them) stay as they are.
uint32_t SettingsSurfaceColour(uint32_t lightRgb, bool dark);
uint32_t SettingsTextColour(uint32_t lightRgb, bool dark);
