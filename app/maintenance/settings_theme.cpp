// The light neutrals of the settings pages mapped onto the theme in force.
// Any thread.
#include "settings_theme.h"

#include <cstddef>

namespace {

struct Pair {
  uint32_t light, dark;
};

// Surfaces and borders: cards, read-only and locked fields, soft fills,
// progress tracks, frames.
constexpr Pair kSurfaces[] = {
    {0xFFFFFF, kSettingsDark.card},       {0xF7F8FA, kSettingsDark.page},
    {0xE8EAEE, kSettingsDark.readOnlyBack}, {0xF0F4FA, kSettingsDark.softFill},
    {0xE8EBF0, kSettingsDark.disabledFill}, {0xD6DAE0, kSettingsDark.listBorder},
    {0xE2E4E8, kSettingsDark.cardBorder},   {0xCDD7E6, kSettingsDark.idleBorder},
};
// Text in the neutral greys.
constexpr Pair kTexts[] = {
    {0x23262C, kSettingsDark.heading}, {0x1E2126, kSettingsDark.cardTitle},
    {0x696D74, kSettingsDark.body},    {0x969AA2, kSettingsDark.disabledText},
    {0x878B92, kSettingsDark.footer},
};

template <size_t N>
uint32_t Map(const Pair (&pairs)[N], uint32_t rgb, bool dark) {
  if (!dark) return rgb;
  for (const Pair& p : pairs)
    if (p.light == rgb) return p.dark;
  return rgb;
}

}  // namespace

uint32_t SettingsSurfaceColour(uint32_t lightRgb, bool dark) { return Map(kSurfaces, lightRgb, dark); }
uint32_t SettingsTextColour(uint32_t lightRgb, bool dark) { return Map(kTexts, lightRgb, dark); }
