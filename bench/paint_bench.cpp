// Paint benchmark: the main panel of the operator program at the reference
// screen (1920 x 1080, the panel 1080 x 715 px) painted under Wine with
// tiger.nc from the corpus and with a generated program of about a million
// blocks, in the whole-table view, fitted to the program, zoomed in and
// from the top. For each view it prints the full paint after a camera
// change (the kept layers drawn again), the full paint with the camera
// kept (the tool moved), the full paint while a run moves on (the progress
// layer extended) and the readout-only paint, each with where its time went
// (the kept layers drawn again, the whole preview, the readout, the other
// controls, the copy to the screen); and it times the load of each
// program: the library's parse alone, then the whole load as the side menu
// runs it, to the listing and the preview painted anew. Runs the real panel
// code over the real card library of the build folder; no card is needed.
// A program that prints figures, not a test.
//
//   paint_bench [corpus folder [paints per figure]]   (default: the
//   corpus folder the build was configured with, and 7 paints)
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "card_calls.h"
#include "config_file.h"
#include "corpus.h"
#include "library_binding_win.h"
#include "machine_state.h"
#include "orbit_camera.h"
#include "panel_operations_win.h"
#include "panel_procs_win.h"
#include "parallel_tasks.h"
#include "program_loader_win.h"
#include "preview_interaction.h"
#include "program_loader.h"
#include "runtime_settings.h"
#include "supervisor_tick.h"
#include "theme_win.h"
#include "toolpath_geometry.h"
#include "window_tree_win.h"

namespace {

constexpr int kPanelWidth = 1080, kPanelHeight = 715;  // the main panel at 1920 x 1080
int g_repeats = 7;  // paints per figure

double NowMsF() {
  LARGE_INTEGER t, f;
  QueryPerformanceCounter(&t);
  QueryPerformanceFrequency(&f);
  return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

struct Figures {
  double median = 0, worst = 0;
};

Figures Summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return Figures{v[v.size() / 2], v.back()};
}

double Median(std::vector<double> v) { return Summarise(std::move(v)).median; }

// The paints of one figure and the parts of each.
struct Row {
  std::vector<double> total, layers, preview, readout, controls, copy;
  void Add(double ms) {
    const MainPanelPaintParts& p = LastMainPanelPaintParts();
    total.push_back(ms);
    layers.push_back(p.Layers);
    preview.push_back(p.Preview);
    readout.push_back(p.Readout);
    controls.push_back(p.Controls);
    copy.push_back(p.Copy);
  }
  void PrintParts(const char* name) const {
    std::printf("      %-15s layers %5.1f  preview %5.1f  readout %4.1f  controls %4.1f  copy %4.1f ms\n", name,
                Median(layers), Median(preview), Median(readout), Median(controls), Median(copy));
  }
};

// One paint of the panel as the supervisor asks for it.
double TimedPaint(HWND panel, const RECT* area) {
  const double t0 = NowMsF();
  RedrawWindow(panel, area, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  GdiFlush();
  return NowMsF() - t0;
}

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// A relief of raster rows with a lift and a rapid between rows, then a
// field of drilled holes (rapid over, feed down, rapid up): long runs of
// short feed moves and many pen changes, about `blocks` lines.
std::string GenerateProgram(const std::string& folder, int blocks) {
  const std::string path = folder + "\\paint_bench_generated.nc";
  std::ofstream out(path, std::ios::binary);
  out << "G21 G90 G17\nG0 Z5\n";
  int written = 2;
  const int relief = blocks * 3 / 5;
  const int perRow = 1500;
  for (int row = 0; written < relief; ++row) {
    const double y = row * 0.25;
    out << "G0 Z2\nG0 X0 Y" << y << "\n";
    written += 2;
    for (int k = 0; k < perRow && written < relief; ++k, ++written) {
      const double x = k * 0.2;
      const double z = -2.0 - 1.5 * std::sin(x * 0.05) * std::cos(y * 0.07);
      char line[64];
      std::snprintf(line, sizeof line, "G1 X%.3f Z%.3f F1200\n", x, z);
      out << line;
    }
  }
  for (int hole = 0; written + 3 <= blocks; ++hole, written += 3) {
    char line[96];
    std::snprintf(line, sizeof line, "G0 X%.3f Y%.3f\nG1 Z-1.000 F300\nG0 Z2.000\n", (hole % 600) * 0.5,
                  200.0 + (hole / 600) * 0.5);
    out << line;
  }
  return path;
}

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

struct View {
  const char* name;
  ViewCamera camera;
};

// The whole-table view, the program fitted, and the fitted view zoomed in
// eight times about the program's centre.
std::vector<View> Views() {
  const ViewRect rect = PreviewViewRect(kPanelWidth, kPanelHeight, 1.0f);
  std::vector<View> views;
  ViewCamera table = CurrentViewCamera();
  table.Azimuth = -45, table.Elevation = 35.264;
  FitTableToRect(rect, table.Azimuth, table.Elevation, MotionParams().TravelX, MotionParams().TravelY, &table.Zoom,
                 &table.PanX, &table.PanY);
  views.push_back({"whole table", table});
  ViewAnimation aim;
  double ox = 0, oy = 0;
  GetWorkOriginXY(CurrentWorkOriginInputs(), &ox, &oy);
  ViewCamera fitted = table;
  if (AimFitAnimation(&aim, rect, -45, 35.264, CurrentProgramBox(), ox, oy)) {
    fitted.Zoom = aim.TargetZoom, fitted.PanX = aim.TargetPanX, fitted.PanY = aim.TargetPanY;
  }
  views.push_back({"fitted", fitted});
  ViewCamera zoomed = fitted;
  const double cx = (rect.Left + rect.Right) / 2.0, cy = (rect.Top + rect.Bottom) / 2.0;
  zoomed.Zoom = std::min(kViewZoomMax, fitted.Zoom * 8);
  const double r = zoomed.Zoom / fitted.Zoom;
  zoomed.PanX = cx - r * (cx - fitted.PanX);
  zoomed.PanY = cy - r * (cy - fitted.PanY);
  views.push_back({"zoomed in x8", zoomed});
  // From the top, fitted again: the program framed as the fit key frames it.
  ViewCamera top = fitted;
  top.Azimuth = 0, top.Elevation = 90;
  if (AimFitAnimation(&aim, rect, 0, 90, CurrentProgramBox(), ox, oy)) {
    top.Zoom = aim.TargetZoom, top.PanX = aim.TargetPanX, top.PanY = aim.TargetPanY;
  }
  views.push_back({"fitted, top", top});
  return views;
}

void BenchProgram(HWND panel, const char* title, const std::wstring& path) {
  std::printf("\n%s\n", title);
  // The library alone, once, so the file is in the cache for both runs.
  std::string narrow(path.begin(), path.end());
  Card().GCODE_PARSER(narrow.data(), 0);
  double t0 = NowMsF();
  Card().GCODE_PARSER(narrow.data(), 0);
  const double parse = NowMsF() - t0;
  t0 = NowMsF();
  const bool loaded = LoadGcodeFileFromUi(path);
  const double load = NowMsF() - t0;
  std::printf("  load: %s, %u lines, %u card blocks; the library's parse %.0f ms, the whole load to both panels\n"
              "        painted %.0f ms: the screen answers %.0f ms after the library holds the blocks\n",
              loaded ? "loaded" : "NOT LOADED", LoadedProgram().LineCount, LoadedProgram().CardBlockCount, parse, load,
              load - parse);
  if (!loaded) return;
  // The fit the load asked for, played to its end.
  std::vector<double> fit;
  for (int i = 0; i < 200 && (PreviewFitRequested() || CurrentViewAnimation().Animating); ++i) {
    fit.push_back(TimedPaint(panel, nullptr));
  }
  const Figures f = fit.empty() ? Figures{} : Summarise(fit);
  std::printf("  the preview framed the program in %zu paints of %.1f ms (worst %.1f)\n", fit.size(), f.median,
              f.worst);

  const RECT dro{MainPanelRepaintState().DroRect.left, MainPanelRepaintState().DroRect.top,
                 MainPanelRepaintState().DroRect.right, MainPanelRepaintState().DroRect.bottom};
  for (const View& v : Views()) {
    Row cold, warm, readout;
    for (int i = 0; i < g_repeats; ++i) {
      ViewCamera c = v.camera;
      c.PanX += (i % 2) ? 0.5 : -0.5;  // a camera change every paint
      CurrentViewCamera() = c;
      cold.Add(TimedPaint(panel, nullptr));
    }
    for (int i = 0; i < g_repeats; ++i) {
      // A jog: the tool moved, the work offset, the camera and the program stayed.
      LivePositions().Machine[0] = static_cast<float>(i);
      LivePositions().Work[0] = static_cast<float>(i);
      warm.Add(TimedPaint(panel, nullptr));
    }
    for (int i = 0; i < g_repeats; ++i) {
      LivePositions().Work[0] = static_cast<float>(i);
      readout.Add(TimedPaint(panel, &dro));
    }
    // A run moving on: the simulation a few thousand blocks further each paint.
    Row run;
    SimulationState().Running = true;
    const int32_t blocks = static_cast<int32_t>(LoadedProgram().CardBlockCount);
    for (int i = 0; i < g_repeats; ++i) {
      SimulationState().RecordIndex = std::min(blocks - 1, (i + 1) * std::max(1, blocks / (2 * g_repeats)));
      run.Add(TimedPaint(panel, nullptr));
    }
    SimulationState().Running = false;
    SimulationState().RecordIndex = 0;
    const Figures c = Summarise(cold.total), w = Summarise(warm.total), p = Summarise(run.total),
                  d = Summarise(readout.total);
    std::printf("  %-13s camera changed %6.1f ms (worst %6.1f)  camera kept %5.1f (worst %5.1f)  run moving on %5.1f"
                " (worst %5.1f)  readout %4.1f\n",
                v.name, c.median, c.worst, w.median, w.worst, p.median, p.worst, d.median);
    cold.PrintParts("camera changed");
    warm.PrintParts("camera kept");
    run.PrintParts("run moving on");
    readout.PrintParts("readout");
    Pump();
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc > 2) g_repeats = std::max(1, std::atoi(argv[2]));
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartup(&token, &input, nullptr);
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);

  static LibraryBinding binding = BindLibrariesFrom(RunningProgramFolder());
  if (binding.status != LibraryBindStatus::Ok) {
    std::printf("the card library beside the benchmark did not bind\n");
    return 1;
  }
  UseCardEntries(&binding.card);
  SetDarkMode(true);
  ApplyThemePaletteTo(DarkPalette, nullptr);
  SetSettingValue(9, 1000);  // X travel, mm
  SetSettingValue(10, 600);  // Y travel
  SetSettingValue(11, 120);  // Z travel
  LoadRuntimeSettings();
  CardLinkState().Connected = true;  // the loader refuses without a card; no call needs one

  // The two panels a load repaints, where the 1920 x 1080 layout has them.
  HWND top = CreateWindowExW(0, L"STATIC", L"paint_bench", WS_POPUP | WS_VISIBLE, 0, 0, 1920, 1080, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  HWND panel = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SS_NOTIFY, 0, 30,
                               kPanelWidth, kPanelHeight, top, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetWindowSubclass(panel, MainPanelSubclassProc, 0, 0);
  ParallelTaskThreads();  // as the program does when it makes the panel
  HWND listing = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE, 1085, 30, 830, 1040, top, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
  SetWindowSubclass(listing, ProgramPanelProc, 0, 0);
  AppWindows().MainPanel = panel;
  AppWindows().ProgramPanel = listing;
  Pump();

  std::printf("main panel %d x %d px (the 1920 x 1080 layout); medians of %d paints\n", kPanelWidth, kPanelHeight,
              g_repeats);
  std::printf("no program: first paint %.1f ms\n", TimedPaint(panel, nullptr));

  std::string corpus = argc > 1 ? argv[1] : CorpusFolder().string();
  const std::string tiger = corpus + "\\tiger.nc";
  if (GetFileAttributesA(tiger.c_str()) != INVALID_FILE_ATTRIBUTES) {
    BenchProgram(panel, "tiger.nc", Wide(tiger));
  } else {
    std::printf("\ntiger.nc not found in %s (pass the corpus folder)\n", corpus.c_str());
  }
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string generated = GenerateProgram(temp, 999990);
  BenchProgram(panel, "generated program, about 1,000,000 blocks", Wide(generated));
  DeleteFileA(generated.c_str());

  DestroyWindow(top);
  Gdiplus::GdiplusShutdown(token);
  return 0;
}
