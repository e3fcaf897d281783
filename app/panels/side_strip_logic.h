// The side button strip's logic: the five buttons built from the current
// state, the hit test, and what a press (WATER, AIR, LIGHT, G28) and a
// release (PROBE) do. Painting and icons are the Win32 side's. GUI thread only.
#pragma once

#include <array>
#include <string>

#include "config_file.h"

enum SideButtonId : int {
  kSideNone = 0,
  kSideG28 = 1028,
  kSideProbe = 1050,
  kSideWater = 1007,
  kSideAir = 1005,
  kSideLight = 1006,
};

struct SideStripItem {
  int id = kSideNone;
  std::wstring caption;
  bool on = false;                   // lamp, icon and tint
  float x = 0, y = 0, width = 0, height = 0;  // px
};
using SideStripItems = std::array<SideStripItem, 5>;

// Top to bottom: G28, PROBE, WATER, AIR, LIGHT, for a client W px wide at scale s.
SideStripItems BuildSideStripItems(int width, double uiScale);
int SideStripHitTest(const SideStripItems& items, float x, float y);

struct SideStripStateRecord {
  int HoverId = kSideNone;
  int PressedId = kSideNone;
};
SideStripStateRecord& SideStripState();

// Left button down / up at (x, y); the strip repaints after either. The
// press gives the result of the G28 key's save of its own setting (Ok for
// every other key), which the caller reports when it failed.
ConfigWriteResult SideStripPress(const SideStripItems& items, float x, float y);
void SideStripRelease(const SideStripItems& items, float x, float y);
// Mouse move; true when the hover changed.
bool SideStripMouseMove(const SideStripItems& items, float x, float y);
void SideStripMouseLeave();

void ResetSideStripForTest();
