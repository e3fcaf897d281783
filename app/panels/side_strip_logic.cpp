// The side strip's toggles: the coolant and air outputs (on through the
// machine's gate), the light output, the G28 park flag saved at once, and
// the probe request. GUI thread only.
#include "side_strip_logic.h"

#include "card_calls.h"
#include "config_file.h"
#include "event_log.h"
#include "jog_panel_logic.h"
#include "machine_operations.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "ui_texts.h"

namespace {

constexpr int kG28ParkFlag = 7;  // B7: park at G28 when a program ends
constexpr int kConfirmProbe = 4;

SideStripStateRecord g_state;

void Toggle(bool& flag, uint8_t output) {
  flag = !flag;
  if (Card().OUT_CHANGE) Card().OUT_CHANGE(output, flag ? 1 : 0);
}

// Switching off always works; switching on asks the machine's gate.
void ToggleGated(bool& flag, uint8_t output, MachineAction on) {
  if (!flag && !AllowOrRefuse(on)) return;
  Toggle(flag, output);
}

// B7 alone: everything else as the file holds it, so the settings window's
// unsaved edits stay unsaved.
ConfigWriteResult SaveG28Flag() {
  std::bitset<kSettingsCount> flags;
  flags.set(kG28ParkFlag);
  return SaveSettingsSubsetToConfig(flags, {});
}

}  // namespace

SideStripItems BuildSideStripItems(int width, double uiScale) {
  const float s = static_cast<float>(SmallPanelScale(uiScale));
  const OperatorControlsRecord& oc = OperatorControls();
  SideStripItems items;
  items[0].id = kSideG28;
  items[0].caption = L"G28";
  items[0].on = SettingFlag(kG28ParkFlag);
  items[1].id = kSideProbe;
  items[1].caption = L"PROBE";
  items[1].on = MachineStatus().ToolSensorLamp;
  items[2].id = kSideWater;
  items[2].caption = UiText(2);
  items[2].on = oc.Water;
  items[3].id = kSideAir;
  items[3].caption = UiText(3);
  items[3].on = oc.Air;
  items[4].id = kSideLight;
  items[4].caption = UiText(4);
  items[4].on = oc.Light;
  for (int i = 0; i < 5; ++i) {
    items[i].x = 8 * s;
    items[i].width = static_cast<float>(width) - 16 * s;
    items[i].height = 48 * s;
    items[i].y = 12 * s + i * 60 * s;
  }
  return items;
}

int SideStripHitTest(const SideStripItems& items, float x, float y) {
  for (const SideStripItem& b : items)
    if (x >= b.x && x <= b.x + b.width && y >= b.y && y <= b.y + b.height) return b.id;
  return kSideNone;
}

SideStripStateRecord& SideStripState() { return g_state; }

ConfigWriteResult SideStripPress(const SideStripItems& items, float x, float y) {
  const int id = SideStripHitTest(items, x, y);
  g_state.PressedId = id;
  OperatorControlsRecord& oc = OperatorControls();
  switch (id) {
    case kSideWater: ToggleGated(oc.Water, 1, MachineAction::CoolantOn); break;
    case kSideAir: ToggleGated(oc.Air, 2, MachineAction::AirOn); break;
    case kSideLight: Toggle(oc.Light, 3); break;
    case kSideG28:
      SetSettingFlag(kG28ParkFlag, !SettingFlag(kG28ParkFlag));
      return SaveG28Flag();  // a failed write keeps the flag in memory
    default: break;  // PROBE acts on the release
  }
  return ConfigWriteResult::Ok;
}

void SideStripRelease(const SideStripItems& items, float x, float y) {
  const int id = SideStripHitTest(items, x, y);
  if (id == kSideProbe && id == g_state.PressedId) {
    std::wstring reason;
    if (CheckProbeStart(reason)) {
      RunControl().ConfirmKind = kConfirmProbe;  // the main panel asks at its next repaint
    } else {
      OperationStatusTitle() = L"PROBE";
      OperationStatusText() = reason;
      RedrawPanel(PanelId::Main);
      AddEventLogLine(reason, kEventError);
      BeepRefused();
    }
  }
  g_state.PressedId = kSideNone;
}

bool SideStripMouseMove(const SideStripItems& items, float x, float y) {
  const int hover = SideStripHitTest(items, x, y);
  const bool changed = hover != g_state.HoverId;
  g_state.HoverId = hover;
  return changed;
}

void SideStripMouseLeave() {
  g_state.HoverId = kSideNone;
  g_state.PressedId = kSideNone;
}

void ResetSideStripForTest() { g_state = SideStripStateRecord(); }
