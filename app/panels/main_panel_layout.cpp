// The main panel's geometry, hit tests and texts.
#include "main_panel_layout.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cwchar>

#include "event_log.h"
#include "machine_operations.h"
#include "main_panel_actions.h"
#include "panel_services.h"
#include "preview_interaction.h"
#include "start_sequence.h"
#include "tool_change_file.h"
#include "ui_texts.h"

namespace {

// Layout of the panel's last message, kept because MainPanelHitTestControl gets only a point and
// has no window to measure.
MainPanelLayout g_layout;
MainPanelButtonStateRecord g_buttons;

// The value is narrowed to float first and the product is cut, not rounded: 275 at scale 1.25 is
// 343.75 and gives 343. Painting and hit tests agree only while both take their pixels from here.
int Px(float s, double v) { return static_cast<int>(static_cast<float>(v) * s); }

// Each edge is scaled on its own, so two rectangles that share a reference edge also share the
// pixel. A width can therefore differ by a pixel from the scaled width.
PanelRect Scaled(float s, double x, double y, double x2, double y2) {
  return PanelRect{Px(s, x), Px(s, y), Px(s, x2), Px(s, y2)};
}

// A text that does not fit in 512 characters with its terminator makes vswprintf answer a negative
// number, and the result is then empty, not cut. The arguments must match the format exactly; the
// compiler does not check them through this wrapper.
std::wstring Format(const wchar_t* format, ...) {
  wchar_t buffer[512];
  va_list args;
  va_start(args, format);
  const int n = std::vswprintf(buffer, 512, format, args);
  va_end(args);
  return n < 0 ? std::wstring() : std::wstring(buffer, static_cast<size_t>(n));
}

// The Turkish text comes first although the flag asks for English. When the two are formats, both
// must take the same arguments in the same order, since one argument list serves either.
const wchar_t* Pick(bool english, const wchar_t* tr, const wchar_t* en) { return english ? en : tr; }

}  // namespace

// The test runs on the float, so a NaN or a value too small for a float also gives 1, and no
// rectangle collapses to nothing.
float MainPanelScale(double uiScale) {
  const float s = static_cast<float>(uiScale);
  return s > 0.0f ? s : 1.0f;
}

// With inclusive edges a point on a border shared by two rectangles is in both, so the order of
// the tests decides which one gets it.
bool PanelRectContains(const PanelRect& r, int x, int y) {
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// Most rectangles are fixed reference positions times the scale. Only the fit button and the cube
// follow the width, and only the extents box follows the height.
MainPanelLayout ComputeMainPanelLayout(int width, int height, double uiScale) {
  MainPanelLayout l;
  const float s = MainPanelScale(uiScale);
  l.Scale = s;
  l.Width = width;
  l.Height = height;
  l.Dro = Scaled(s, 0, 48, 350, 318);
  l.Zero[0] = Scaled(s, 275, 90, 335, 120);
  l.Zero[1] = Scaled(s, 275, 145, 335, 175);
  l.Zero[2] = Scaled(s, 275, 200, 335, 230);
  l.Badge = Scaled(s, 14, 55, 78, 75);
  l.Start = Scaled(s, 250, 660, 370, 710);
  l.Stop = Scaled(s, 400, 660, 670, 710);
  l.Sim = Scaled(s, 710, 10, 790, 40);
  const float w = static_cast<float>(width);
  // The fit button shares the cube's 62 px offset from the right edge, so the two move together.
  // At scale 1 and width 1000 it spans 839 to 879, cut from 839.5 and 879.5.
  l.Fit = PanelRect{static_cast<int>(w - 62 * s - 52.5f * s - 46 * s), Px(s, 10),
                    static_cast<int>(w - 62 * s - 52.5f * s - 6 * s), Px(s, 40)};
  l.CubeX = w - 62 * s;
  l.CubeY = 72 * s;
  l.CubeSize = 30 * s;
  // The card sits above START and STOP, its left edge on START's.
  const int left = Px(s, 250), startTop = Px(s, 660);
  // At scale 1 the card is 470 by 140, from (250, 510) to (720, 650), which leaves 10 px above
  // START.
  const int cardW = Px(s, 470), cardH = Px(s, 140);
  const int bottom = startTop - Px(s, 10);
  l.ConfirmCard = PanelRect{left, bottom - cardH, left + cardW, bottom};
  // Three equal slots, with margin m at the card's sides and bottom and gap g between them. At
  // scale 1 the width is (470 - 48) / 3 = 140, so the slots start at 264, 414 and 564. The last
  // ends at 704, 2 px short of the margin, because the division drops the remainder.
  const int g = Px(s, 10), m = Px(s, 14), bh = Px(s, 38);
  const int bw = (cardW - 2 * (g + m)) / 3;
  const int by = startTop - bh - g - m;
  for (int i = 0; i < 3; ++i) {
    const int bx = left + m + i * (bw + g);
    l.ConfirmSlot[i] = PanelRect{bx, by, bx + bw, by + bh};
  }
  const float lh = 19 * s;
  l.ExtentsLineHeight = lh;
  // Room for three axis lines plus 32 reference px. At scale 1 that is 57 + 20 + 12 = 89, so in a
  // panel 800 high the box runs from 701 to 790.
  const float boxH = 3 * lh + 20 * s + 12 * s;
  const float boxY = static_cast<float>(height) - boxH - 10 * s;
  l.ExtentsBox = PanelRect{Px(s, 10), static_cast<int>(boxY), Px(s, 10) + Px(s, 170), static_cast<int>(boxY + boxH)};
  return l;
}

// A hit's Index and HoveredTool are positions in this list, not tool numbers. With scenarios for
// T2 and T4 and T1 active the list is 1, 2, 4, and position 1 means T2. An active tool outside
// 1..5 gets no button.
std::vector<int32_t> ListedTools(const ToolScenarios& scenarios, int32_t activeTool) {
  std::vector<int32_t> tools;
  for (int32_t t = 1; t <= 5; ++t) {
    const std::vector<ToolChangeStep>* steps = ScenarioFor(scenarios, t);
    if ((steps && !steps->empty()) || t == activeTool) tools.push_back(t);
  }
  return tools;
}

// The row is always 320 reference px wide, gaps of 8 included: one button takes it all, five get
// (320 - 32) / 5 = 57.6 each.
double ToolButtonWidth(int count) {
  const int n = count < 1 ? 1 : count;
  return (320.0 - (n - 1) * 8.0) / n;
}

// Positions are worked out in reference units and scaled last, so rounding does not add up along
// the row. The last of five runs from 277.4 to 335. The index is not checked against count.
PanelRect ToolButtonRect(float scale, int index, int count) {
  const double w = ToolButtonWidth(count);
  const double x = 15 + index * (w + 8);
  return Scaled(scale, x, 268, x + w, 303);
}

// toolCount must be the count the row was painted with, because it sets every button's width; 0
// skips the row. For a zero button Index is the axis. The confirmation card is not looked at here,
// so a caller has to test it separately.
PanelHit HitTestMainPanel(const MainPanelLayout& l, int x, int y, int toolCount) {
  const PanelControl zeros[3] = {PanelControl::ZeroX, PanelControl::ZeroY, PanelControl::ZeroZ};
  for (int a = 0; a < 3; ++a)
    if (PanelRectContains(l.Zero[a], x, y)) return {zeros[a], a};
  for (int i = 0; i < toolCount; ++i)
    if (PanelRectContains(ToolButtonRect(l.Scale, i, toolCount), x, y)) return {PanelControl::Tool, i};
  if (PanelRectContains(l.Badge, x, y)) return {PanelControl::Badge, -1};
  if (PanelRectContains(l.Start, x, y)) return {PanelControl::Start, -1};
  if (PanelRectContains(l.Stop, x, y)) return {PanelControl::Stop, -1};
  // The speed buttons are placed relative to the simulation button and are asked first, so they
  // win where the two overlap. While nothing runs, their area falls through to the controls below.
  if (SimulationState().Running) {
    const int speed = HitTestSimSpeedButtons(l.Sim, x, y, l.Scale);
    if (speed >= 0) return {PanelControl::SimSpeed, speed};
  }
  if (PanelRectContains(l.Sim, x, y)) return {PanelControl::Sim, -1};
  // 0 or less from the cube test counts as a miss, so the fit button still gets its turn.
  const int item = HitTestViewCube(x, y, l.CubeSize, l.CubeX, l.CubeY);
  if (item > 0) return {PanelControl::Cube, item};
  if (PanelRectContains(l.Fit, x, y)) return {PanelControl::Fit, -1};
  return {};
}

void SetCurrentMainPanelLayout(const MainPanelLayout& layout) { g_layout = layout; }
const MainPanelLayout& CurrentMainPanelLayout() { return g_layout; }

bool MainPanelHitTestControl(int x, int y) {
  // The count is taken afresh from the scenarios and the active tool, while the rectangles come
  // from the stored layout.
  const int tools =
      static_cast<int>(ListedTools(CurrentToolScenarios(), OperatorControls().ActiveTool).size());
  if (HitTestMainPanel(g_layout, x, y, tools).Control != PanelControl::None) return true;
  // The card's gaps and disabled slots count too, unlike the slot test in ConfirmPressTarget.
  return RunControl().ConfirmKind != 0 && PanelRectContains(g_layout.ConfirmCard, x, y);
}

// The live record, not a copy: the press functions in main_panel_actions.cpp set their Pressed
// flags through it.
MainPanelButtonStateRecord& MainPanelButtonState() { return g_buttons; }

HoverRepaint UpdateMainPanelHover(const MainPanelLayout& l, int x, int y, int toolCount) {
  MainPanelButtonStateRecord& b = g_buttons;
  // The order must be that of MainPanelButton, since the loop uses one index for the rectangle and
  // for its flag.
  const PanelRect* rects[kMainPanelButtonCount] = {&l.Zero[0], &l.Zero[1], &l.Zero[2], &l.Start,
                                                   &l.Stop,    &l.Sim,     &l.Fit};
  bool zeroChanged = false, fullChanged = false;
  for (int i = 0; i < kMainPanelButtonCount; ++i) {
    const bool hover = PanelRectContains(*rects[i], x, y);
    // A move that stays inside the same button changes no flag and so asks for no repaint.
    if (hover == b.Hover[i]) continue;
    b.Hover[i] = hover;
    (i <= kButtonZeroZ ? zeroChanged : fullChanged) = true;
  }
  // The first match ends the search; -1 stays when the point is on no tool button.
  int tool = -1;
  for (int i = 0; i < toolCount && tool < 0; ++i)
    if (PanelRectContains(ToolButtonRect(l.Scale, i, toolCount), x, y)) tool = i;
  if (tool != b.HoveredTool) {
    b.HoveredTool = tool;
    zeroChanged = true;
  }
  // Full outranks Readout: going straight from X=0 to START changes one flag of each group and
  // needs the larger repaint.
  if (fullChanged) return HoverRepaint::Full;
  return zeroChanged ? HoverRepaint::Readout : HoverRepaint::None;
}

// --- The confirmation card ---

ConfirmInputs CurrentConfirmInputs() {
  // Everything the card shows is gathered here, so BuildConfirmCard reads no machine state and can
  // be run with made-up inputs.
  ConfirmInputs in;
  in.Kind = RunControl().ConfirmKind;
  in.English = UiEnglish();
  in.WorkSystem = OperatorControls().WorkSystem;
  in.ActiveTool = OperatorControls().ActiveTool;
  in.ManualTarget = PendingManualTool();
  in.Drift = LastWorkZeroDrift();
  // The kind 5 card prints this as the distance beyond the machine top and the next value as the
  // highest Z, so the two must not be swapped.
  in.ZExcess = ZLimitProgramTopZ();
  in.ProgramTopZ = ZLimitProgramMaxZ();
  const ProbeSettings& probe = CurrentProbeSettings();
  in.SensorX = probe.X;
  in.SensorY = probe.Y;
  in.SensorD = probe.D;
  in.ReferenceValid = probe.DValid;
  const int32_t ws = OperatorControls().WorkSystem;
  // The range test has to come before the index. It uses the raw system: an unknown one is shown
  // as G54 on the card, yet counts as having no Z zero.
  in.ZZeroValid = ws >= 54 && ws <= 56 && CurrentStoredWorkZeros().Valid[ws - 54][2];
  // The text is built for kind 3 alone, the one card that shows it.
  if (in.Kind == 3) in.ManualChangeText = FormatManualChangeConfirm();
  return in;
}

// Fills title, body and slots for one kind. A slot's position is the answer ConfirmPressTarget
// gives, so moving a caption to another slot changes what the press means. Slot 2 holds the answer
// that declines or dismisses in every kind.
ConfirmCardText BuildConfirmCard(const ConfirmInputs& in) {
  ConfirmCardText c;
  const bool en = in.English;
  c.Kind = in.Kind >= 1 && in.Kind <= kConfirmToolDown ? in.Kind : 1;
  const int32_t ws = ShownWorkSystem(in.WorkSystem);
  ConfirmSlotText* s = c.Slots;
  // Slots not passed through here stay invisible. Enabled is left at its default of true, so a
  // dead slot must be switched off after this call.
  auto slot = [](ConfirmSlotText& t, std::wstring caption, SlotColour colour) {
    t.Visible = true;
    t.Caption = std::move(caption);
    t.Colour = colour;
  };
  const wchar_t* cancel = Pick(en, L"İptal", L"Cancel");
  switch (c.Kind) {
    case 1:
      c.Title = Pick(en, L"BAŞLANGIÇ TAKIMI", L"START TOOL");
      c.Body = Format(Pick(en, L"Programda takım değişimi (M6) yok. Şu an aşağıdaki kafa: T%d",
                           L"The program has no tool change (M6). Head currently down: T%d"),
                      in.ActiveTool);
      slot(s[0], Pick(en, L"T1'e geç ve başlat", L"Switch to T1 & start"), SlotColour::Green);
      slot(s[1], Format(Pick(en, L"T%d ile başlat", L"Start with T%d"), in.ActiveTool), SlotColour::Blue);
      slot(s[2], cancel, SlotColour::Red);
      break;
    case 2:
      c.Title = Format(Pick(en, L"İŞ SIFIRI UYUŞMUYOR (G%d)", L"WORK ZERO MISMATCH (G%d)"), ws);
      c.Body = Format(Pick(en, L"Kayıtlı sıfır kartta uygulanmamış (home yapılmadı?).\nFark   X %.2f   Y %.2f   Z %.2f mm",
                           L"Saved zero not applied on the card (not homed?).\nDiff   X %.2f   Y %.2f   Z %.2f mm"),
                      in.Drift.X, in.Drift.Y, in.Drift.Z);
      slot(s[0], Pick(en, L"Home yap", L"Home"), SlotColour::Blue);
      slot(s[1], Pick(en, L"Mevcut sıfırla başlat", L"Start with current zero"), SlotColour::Amber);
      slot(s[2], cancel, SlotColour::Red);
      break;
    case 3:
      c.Title = Format(Pick(en, L"TAKIM DEĞİŞTİR   T%d → T%d", L"CHANGE TOOL   T%d → T%d"), in.ActiveTool,
                       in.ManualTarget);
      // Taken over as it is, not as a format, so a percent sign in it is printed literally.
      c.Body = in.ManualChangeText;
      slot(s[0], Pick(en, L"Evet, değiştir", L"Yes, change"), SlotColour::Green);
      slot(s[2], Pick(en, L"Hayır", L"No"), SlotColour::Red);
      break;
    case 4:
      c.Title = Format(Pick(en, L"PROBE – Z PARÇA SIFIRI (G%d)", L"PROBE – Z WORK ZERO (G%d)"), ws);
      // Without a learned reference the distance has no meaning, so the second text leaves it out
      // and takes one argument less.
      if (in.ReferenceValid) {
        c.Body = Format(
            Pick(en,
                 L"Sensör X %.1f  Y %.1f (makine). Referans: sensör sıfırın %.3f mm üstünde.\nZ yukarı çıkar, sensöre gider, yavaşça iner; sonra iş sıfırına gelir.",
                 L"Sensor X %.1f  Y %.1f (machine). Reference: sensor %.3f mm above zero.\nZ goes up, moves to the sensor, probes slowly, then goes to the work zero."),
            in.SensorX, in.SensorY, in.SensorD);
      } else {
        c.Body = Format(
            Pick(en,
                 L"Sensör X %.1f  Y %.1f (makine). Referans YOK: mevcut Z sıfırı doğruysa önce Referansı öğren.\nZ yukarı çıkar, sensöre gider, yavaşça iner; sonra iş sıfırına gelir.",
                 L"Sensor X %.1f  Y %.1f (machine). NO reference: if the current Z zero is correct, Learn reference first.\nZ goes up, moves to the sensor, probes slowly, then goes to the work zero."),
            in.SensorX, in.SensorY);
      }
      slot(s[0], Pick(en, L"Z sıfırını ölç", L"Measure Z zero"), SlotColour::Green);
      // Measuring needs the learned reference and learning needs a stored Z zero. With neither,
      // both slots are shown disabled and only cancel answers.
      s[0].Enabled = in.ReferenceValid;
      slot(s[1], Pick(en, L"Referansı öğren", L"Learn reference"), SlotColour::Blue);
      s[1].Enabled = in.ZZeroValid;
      slot(s[2], cancel, SlotColour::Red);
      break;
    case 5:
      c.Title = Pick(en, L"Z ÜST SINIR AŞIMI", L"Z UPPER LIMIT EXCEEDED");
      c.Body = Format(Pick(en,
                           L"Program Z'yi makine üstünün %.1f mm ötesine çıkarıyor (en yüksek Z %.2f).\nParça sıfırını ya da güvenli yüksekliği kontrol edin.",
                           L"The program raises Z %.1f mm beyond the machine top (highest Z %.2f).\nCheck the work zero or the safe height."),
                      in.ZExcess, in.ProgramTopZ);
      slot(s[0], Pick(en, L"Yine de başlat", L"Start anyway"), SlotColour::Amber);
      slot(s[2], cancel, SlotColour::Red);
      break;
    case 6:
      c.Title = Pick(en, L"G28 – HOME YAPILMADI", L"G28 – NOT HOMED");
      c.Body = Pick(en, L"G28 açık ama home yapılmadı: program bitince\nmakine sıfırına park YAPILMAYACAK.",
                    L"G28 is on but the machine is not homed:\nit will NOT park at machine zero when the program ends.");
      slot(s[0], Pick(en, L"Home yap", L"Home"), SlotColour::Blue);
      slot(s[1], Pick(en, L"Parksız başlat", L"Start without park"), SlotColour::Amber);
      slot(s[2], cancel, SlotColour::Red);
      break;
    // The question names the tool whose button was pressed, not the active one, since that number
    // cannot be relied on after a cancelled change.
    case kConfirmToolDown:
      c.Title = Pick(en, L"TAKIM BİLİNMİYOR", L"TOOL NOT KNOWN");
      c.Body = Format(Pick(en,
                           L"Takım değişimi yarıda kaldı: kafa yarı değişmiş olabilir.\nKafayı kontrol edin; aşağıdaki takım T%d mi?",
                           L"A tool change was cancelled: the head may be half exchanged.\nCheck the head: is T%d the tool down?"),
                      in.ManualTarget);
      slot(s[0], Format(Pick(en, L"T%d aşağıda", L"T%d is down"), in.ManualTarget), SlotColour::Green);
      slot(s[2], cancel, SlotColour::Red);
      break;
    default:  // 7
      c.Title = Pick(en, L"DOSYA BULUNAMADI", L"FILE NOT FOUND");
      c.Body = Pick(en, L"Yüklü bir G-kod dosyası yok: START işlemi başlatılamaz.\nÖnce Dosya Aç ile bir program yükleyin.",
                    L"No G-code file is loaded: START cannot be executed.\nLoad a program with Open File first.");
      slot(s[2], Pick(en, L"Tamam", L"OK"), SlotColour::Blue);
      break;
  }
  // The limits are applied once, after the switch, so they also cover the manual change text,
  // which did not go through Format.
  if (c.Body.size() > 319) c.Body.resize(319);
  for (ConfirmSlotText& t : c.Slots)
    if (t.Caption.size() > 63) t.Caption.resize(63);
  return c;
}

// A hidden or disabled slot is skipped and the press falls to the card test. At scale 1 the point
// (420, 600) gives 1 on a kind 1 card, but -1 on a kind 3 card, which has no middle slot.
int ConfirmPressTarget(const ConfirmCardText& card, const MainPanelLayout& l, int x, int y) {
  for (int i = 0; i < 3; ++i) {
    const ConfirmSlotText& t = card.Slots[i];
    if (!t.Visible || !t.Enabled) continue;
    if (PanelRectContains(l.ConfirmSlot[i], x, y)) return i;
  }
  return PanelRectContains(l.ConfirmCard, x, y) ? -1 : -2;
}

// --- Texts ---

std::wstring FormatReadoutValue(double mm) { return Format(L"%.3f", mm); }

// PressZeroButton subtracts 54 from this result to index its three ticks, so it must never leave
// 54..56.
int32_t ShownWorkSystem(int32_t system) { return system >= 54 && system <= 56 ? system : 54; }

std::wstring FormatBadgeText(int32_t system, bool justStored) {
  return Format(justStored ? L"✓ G%d" : L"G%d", ShownWorkSystem(system));
}

std::wstring FormatZeroNote(int32_t system, bool english) {
  return Format(Pick(english, L"X/Y/Z=0 → kayıt: G%d", L"X/Y/Z=0 → saved to: G%d"), ShownWorkSystem(system));
}

// An axis outside 0..2 is written as Z. Values are rounded to whole millimetres, so -0.4 appears
// as -0.
std::wstring FormatExtentsLine(int axis, double min, double max) {
  const wchar_t* formats[3] = {L"X: %.0f ~ %.0f", L"Y: %.0f ~ %.0f", L"Z: %.0f ~ %.0f"};
  return Format(formats[axis < 0 || axis > 2 ? 2 : axis], min, max);
}

std::wstring ExtentsTitle(bool english) { return Pick(english, L"PROGRAM ÖLÇÜLERİ (mm)", L"PROGRAM EXTENTS (mm)"); }

std::wstring EventLogBoxTitle(const std::wstring& title, bool english) {
  return title.empty() ? std::wstring(Pick(english, L"TAKIM DEĞİŞİMİ", L"TOOL CHANGE")) : title;
}

std::wstring FormatActiveTool(int32_t tool, bool english) { return Format(Pick(english, L"Aktif: T%d", L"Active: T%d"), tool); }

std::wstring ActiveToolCaption(bool english) {
  // After a cancelled change the stored number is only the last one known:
  // showing it as active would invite a start with the wrong tool length.
  if (!ActiveToolKnown()) return Pick(english, L"Aktif: T? (bilinmiyor)", L"Active: T? (not known)");
  return FormatActiveTool(OperatorControls().ActiveTool, english);
}

// The range test guards the table; index 3 gives 10.
int SimulationSpeedFactor(int32_t speedIndex) {
  static const int kFactors[5] = {1, 2, 4, 10, 50};
  return speedIndex >= 0 && speedIndex <= 4 ? kFactors[speedIndex] : 1;
}

// Running is tested first, so a leftover paused flag does not matter once the simulation has
// stopped.
std::wstring SimulationButtonCaption(bool running, bool paused, int32_t speedIndex, bool english) {
  if (!running) return Pick(english, L"Simü", L"Simu");
  if (paused) return Pick(english, L"Devam", L"Resume");
  return Format(Pick(english, L"Simü ×%d", L"Simu ×%d"), SimulationSpeedFactor(speedIndex));
}

std::wstring FormatSimulationClock(double seconds, bool paused, bool english) {
  // Converting NaN or infinity to an integer is undefined, so these become 0, as do negative
  // times. Fractions are dropped: 3725.9 shows 01:02:05. Hours do not wrap at 24.
  long long whole = std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(seconds) : 0;
  const int h = static_cast<int>(whole / 3600), m = static_cast<int>(whole / 60 % 60), sec = static_cast<int>(whole % 60);
  return Format(Pick(english, L"SİMÜLASYON  %02d:%02d:%02d%ls", L"SIMULATION  %02d:%02d:%02d%ls"), h, m, sec,
                paused ? Pick(english, L"   (duraklatıldı)", L"   (paused)") : L"");
}

// A paused run keeps kRunRunning, so the pause flag alone turns the face back to START.
// ReleaseStart toggles that flag.
bool StartShowsPause() { return RunControl().RunState == kRunRunning && !RunControl().Paused; }

// The order is the priority: a halt or a stop under way hides a pause, and a pause hides a card
// that still reports executing.
int PanelBorderState() {
  const uint8_t card = CardRunState();
  if (card == kCardHalted || RunControl().StopSequence != 0) return 1;
  if (card == kCardFinished || RunControl().Paused) return 2;
  if (card == kCardExecuting) return 3;
  return 0;
}

bool EventLogBoxVisible(uint64_t logNowMs) {
  // With no lines the box stays hidden even during a tool change or a run.
  if (EventLogLines().empty()) return false;
  const RunControlRecord& rc = RunControl();
  if (rc.ToolChangePhase != 0 || rc.CardRequestedTool > 0 || rc.ProbeStep != 0 || rc.RunState == kRunRunning)
    return true;
  // Both times must come from the same clock. The box goes at exactly 20000 ms, and a log tick
  // later than now wraps to a huge unsigned difference and hides it.
  return logNowMs - EventLogTick() < 20000;
}

bool WorkZeroJustStored(uint32_t nowMs) {
  const uint32_t tick = WorkZeroSetTick(ShownWorkSystem(OperatorControls().WorkSystem));
  // 0 means never stored, which is why PressZeroButton writes 1 when the clock reads 0. The
  // subtraction survives the 32-bit wrap: tick 0xFFFFFF00 and now 0x100 are 512 ms apart. The
  // repaint at 1550 ms after a press therefore finds the badge turned back.
  return tick != 0 && static_cast<int32_t>(nowMs - tick) < 1500;
}

int ToolButtonState(int32_t tool) {
  // The target is tested first, so a tool that is both target and active shows as the target.
  if (RunControl().ToolChangePhase != 0 && ToolChangeTarget() == tool) return 2;
  return tool == OperatorControls().ActiveTool && ActiveToolKnown() ? 1 : 0;
}

bool ManualToolChangePossible() {
  const RunControlRecord& rc = RunControl();
  // Each of these means the machine is busy or its position is not established. A requested tool
  // of 0 or below counts as no request.
  return CardLinkState().Connected && rc.RunState == kRunIdle && MachineStatus().Homed && rc.ToolChangePhase == 0 &&
         rc.CardRequestedTool <= 0 && rc.MdiStep == 0 && rc.ProbeStep == 0;
}

// Clears the zero ticks and the preview's interaction state as well, since the badge and the
// panel's input depend on them.
void ResetMainPanelStateForTest() {
  g_layout = MainPanelLayout{};
  g_buttons = MainPanelButtonStateRecord{};
  ResetMainPanelActionsForTest();
  ResetPreviewInteractionForTest();
}
