// Every painted panel, in both languages and at every supported screen
// size, painted by its own window procedure with the caption recorder on:
// no caption may be wider or taller than its box, shrunk past legibility,
// run into another caption, stand outside its panel, or lie under a card
// drawn over it; the tool and the machine-zero marker stay in sight. The
// states are the ones whose captions are longest (five-digit speeds, every
// confirmation, every program panel mode). Under Wine this measures with the
// stand-in font the prefix maps "Segoe UI" to.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "caption_fit_win.h"
#include "config_file.h"
#include "config_format.h"
#include "event_log.h"
#include "layout_scale.h"
#include "machine_state.h"
#include "panel_procs_win.h"
#include "program_panel.h"
#include "runtime_settings.h"
#include "theme_win.h"
#include "ui_language_win.h"
#include "win_test_support.h"
#include "window_tree_win.h"

namespace caption_layout_test {

// Legible means at least this share of the size the layout asked for.
constexpr float kLegibleShare = 0.7f;
constexpr float kTolerance = 1.0f;  // px

struct Screen {
  const char* name;
  int width, height;
};
constexpr Screen kScreens[] = {{"1920x1080", 1920, 1080}, {"1366x768", 1366, 768}, {"1080x1920", 1080, 1920}};

std::string Narrow(const std::wstring& w) {
  std::string out;
  for (wchar_t c : w) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// A visible top-level window of the screen's size holding one panel at its
// place of the reference layout, scaled as the program scales it.
class PanelHost {
 public:
  PanelHost(const Screen& screen, const wchar_t* cls, LayoutRect reference, SUBCLASSPROC proc) {
    const int32_t baseW = LayoutBaseWidthFor(screen.width, screen.height);
    const int32_t baseH = LayoutBaseHeightFor(screen.width, screen.height);
    scale_ = ChooseUiScale(screen.width, screen.height, baseW, baseH, 1.0);
    SetUiScaleForTest(scale_);
    top_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, screen.width, screen.height, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
    const LayoutRect r = ScaleLayoutRect(reference, scale_);
    panel_ = CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE, r.x, r.y, r.width, r.height, top_, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    SetWindowSubclass(panel_, proc, 0, 0);
    width_ = r.width;
    height_ = r.height;
  }
  PanelHost(const PanelHost&) = delete;
  PanelHost& operator=(const PanelHost&) = delete;
  ~PanelHost() { DestroyWindow(top_); }

  // One paint of the panel, recorded.
  std::vector<CaptionRecord> Paint() {
    StartCaptionRecording();
    RedrawWindow(panel_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    return StopCaptionRecording();
  }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  double scale_ = 1;
  HWND top_ = nullptr;
  HWND panel_ = nullptr;
  int width_ = 0, height_ = 0;
};

struct PanelCase {
  const char* name;
  const wchar_t* cls;
  LayoutRect ReferenceLayout::*place;
  SUBCLASSPROC proc;
};

void PrintTo(const PanelCase& panel, std::ostream* out) { *out << panel.name; }

const PanelCase kPanels[] = {
    {"main panel", L"STATIC", &ReferenceLayout::main_panel, MainPanelSubclassProc},
    {"jog panel", L"STATIC", &ReferenceLayout::jog_panel, JogPanelProc},
    {"spindle panel", L"BUTTON", &ReferenceLayout::spindle_panel, SpindlePanelProc},
    {"feed panel", L"BUTTON", &ReferenceLayout::feed_panel, FeedPanelProc},
    {"side strip", L"BUTTON", &ReferenceLayout::side_button_strip, SideStripProc},
    {"program panel", L"BUTTON", &ReferenceLayout::program_panel, ProgramPanelProc},
};

// A state of the machine to paint in, with a name for the message.
struct PanelState {
  const char* name;
  std::function<void()> apply;
};

std::vector<PanelState> StatesFor(const std::string& panel) {
  if (panel == "main panel") {
    std::vector<PanelState> states = {{"idle", [] {}}};
    for (int kind : {1, 2, 3, 4, 5, 6, 7}) {
      states.push_back({"confirmation", [kind] {
                          RunControl().ConfirmKind = kind;
                          OperatorControls().ActiveTool = 2;
                        }});
    }
    return states;
  }
  if (panel == "jog panel")
    return {{"not homed", [] { MachineStatus().Homed = false; }},
            {"homed, handwheel", [] {
               MachineStatus().Homed = true;
               OperatorControls().HandwheelMode = true;
               OperatorControls().JogPercent = 100;
             }}};
  if (panel == "spindle panel")
    return {{"off", [] { OperatorControls().SpindleOn = false; }},
            {"on at full speed", [] {
               OperatorControls().SpindleOn = true;
               OperatorControls().SpindlePercent = 100;
               OperatorControls().SpindleSpeed = 24000;
             }}};
  if (panel == "feed panel")
    return {{"fast feed at 200 %", [] {
      MachineStatus().MeasuredFeed = 13490;
      OperatorControls().FeedOverride = 200;
    }}};
  if (panel == "program panel")
    return {{"auto", [] { ProgramPanelMode() = kPanelAuto; }},
            {"MDI", [] { ProgramPanelMode() = kPanelMdi; }},
            {"teach", [] { ProgramPanelMode() = kPanelTeach; }}};
  return {{"idle", [] {}}};
}

class CaptionLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureGdiplus();
    // A machine whose numbers are as long as they get: 24000 rpm, a G0
    // velocity whose double is the feed's largest maximum.
    ConfigRecord record;
    const int values[][2] = {{0, 3200}, {1, 5}, {2, 3200}, {3, 5}, {4, 3200}, {5, 5},   {6, 500},
                             {7, 40000}, {8, 500}, {9, 1000}, {10, 800}, {11, 150}, {14, 24000}};
    for (const auto& v : values) record.Values[static_cast<size_t>(v[0])] = v[1];
    const std::filesystem::path path = folder_.path() + L"\\ConfigQ7.xml";
    {
      std::ofstream out(path, std::ios::binary);
      out << FormatConfigText(record);
    }
    SetConfigFilePathForTest(path);
    LoadRuntimeSettings();
    AddEventLogLine(L"T1 -> T2", 1);
  }
  void TearDown() override {
    RunControl().ConfirmKind = 0;
    ProgramPanelMode() = kPanelAuto;
    SetUiLanguage(0);
    ApplyThemePalette(DarkPalette);
    SetUiScaleForTest(1.0);
    ResetConfigStateForTest();
  }
  ScratchFolder folder_;
};

class PanelCaptions : public CaptionLayout, public ::testing::WithParamInterface<PanelCase> {};

TEST_P(PanelCaptions, EveryCaptionFitsItsBoxInBothLanguagesAndThemesAtEverySize) {
  const PanelCase& panel = GetParam();
  int painted = 0;
  for (const Screen& screen : kScreens) {
    const ReferenceLayout layout = ReferenceLayoutFor(screen.width, screen.height);
    PanelHost host(screen, panel.cls, layout.*panel.place, panel.proc);
    {
      for (const PanelState& state : StatesFor(panel.name)) {
        for (int language : {0, 1}) {
          for (bool dark : {true, false}) {
            SetUiLanguage(language);
            ApplyThemePalette(dark ? DarkPalette : LightPalette);
            state.apply();
            const std::vector<CaptionRecord> drawn = host.Paint();
            ++painted;
            const std::string where = std::string(panel.name) + " (" + state.name + ", " +
                                      (language ? "English" : "Turkish") + (dark ? ", dark" : ", light") + ") on " +
                                      screen.name;
            size_t captions = 0;
            for (const CaptionRecord& r : drawn) {
              if (r.kind != DrawnKind::Caption || r.text.empty()) continue;
              ++captions;
              const bool inside = r.drawn.x >= -kTolerance && r.drawn.y >= -kTolerance &&
                                  r.drawn.x + r.drawn.w <= host.width() + kTolerance &&
                                  r.drawn.y + r.drawn.h <= host.height() + kTolerance;
              EXPECT_TRUE(inside) << where << ": \"" << Narrow(r.text) << "\" leaves the panel at " << r.drawn.x
                                  << "," << r.drawn.y << " " << r.drawn.w << "x" << r.drawn.h;
            }
            EXPECT_GT(captions, 0u) << where << ": nothing was recorded";
            for (const CaptionProblem& p : CheckCaptionLayout(drawn, kLegibleShare, kTolerance)) {
              const CaptionRecord& a = drawn[p.index];
              const CaptionRecord& b = drawn[p.other];
              ADD_FAILURE() << where << ": \"" << Narrow(a.text) << "\" " << CaptionFaultText(p.fault)
                            << (p.index != p.other ? " \"" + Narrow(b.text) + "\"" : std::string()) << " (drawn "
                            << a.drawn.w << "x" << a.drawn.h << " at " << a.drawn.x << "," << a.drawn.y << ", box "
                            << a.box.w << "x" << a.box.h << " at " << a.box.x << "," << a.box.y << ", share "
                            << a.scale << ")";
            }
          }
        }
      }
    }
  }
  EXPECT_GT(painted, 0);
}

INSTANTIATE_TEST_SUITE_P(Panels, PanelCaptions, ::testing::ValuesIn(kPanels),
                         [](const ::testing::TestParamInfo<PanelCase>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (c == ' ') c = '_';
                           return name;
                         });

}  // namespace caption_layout_test
