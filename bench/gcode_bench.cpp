// G-code parse benchmark: times GCODE_PARSER (file read, scan, arcs, plan)
// on generated programs - a CAM-style 3-axis G0/G1 file, an arc-heavy file
// and a small one - and on the corpus programs when they are present, and
// prints lines/s, blocks/s and resident memory. Run without arguments for
// every case; "callgrind <lines>" parses one G1 file with only the parse
// instrumented (see gcode_callgrind.sh). Single thread, no card needed.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "corpus.h"
#include "plenar_q7.h"

#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#elif __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define ORVIK_HAVE_CALLGRIND 1
#endif

#ifndef ORVIK_HAVE_CALLGRIND
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

namespace {

struct Memory {
  double current_mb = 0;
  double peak_mb = 0;
};

Memory ReadMemory() {
  Memory m;
#if defined(_WIN32)
  PROCESS_MEMORY_COUNTERS c{};
  c.cb = sizeof c;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c)) {
    m.current_mb = c.WorkingSetSize / 1048576.0;
    m.peak_mb = c.PeakWorkingSetSize / 1048576.0;
  }
#else
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      long kb = 0;
      if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) m.current_mb = kb / 1024.0;
      if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) m.peak_mb = kb / 1024.0;
    }
    std::fclose(f);
  }
#endif
  return m;
}

// Resets the peak to the current resident size where the system allows it.
void ResetPeak() {
#if !defined(_WIN32)
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
#endif
}

double Seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / name).string();
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

void AppendFixed(std::string& s, double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  s += buf;
}

// A CAM-style 3-axis program: header, pocket passes of G1 moves with full
// and modal words, rapids between passes and comments.
std::string MakeG1Program(uint32_t lines) {
  std::string s = "(generated roughing program)\nG17 G21 G40 G49 G90 G94\nM3 S12000\n";
  s.reserve(static_cast<size_t>(lines) * 36);
  uint32_t written = 3;
  uint32_t k = 0;
  while (written + 1 < lines) {
    ++k;
    if (k % 500 == 0) {
      s += "(pass ";
      s += std::to_string(k / 500);
      s += ")\n";
      ++written;
      continue;
    }
    const double x = 50 + 40 * std::sin(k * 0.013) + (k % 7) * 0.011;
    const double y = 50 + 40 * std::cos(k * 0.017) - (k % 5) * 0.013;
    const double z = -1 - (k % 200) * 0.005;
    if (k % 3 == 0) {
      s += "X";
      AppendFixed(s, x);
      s += " Y";
      AppendFixed(s, y);
    } else {
      s += "G1 X";
      AppendFixed(s, x);
      s += " Y";
      AppendFixed(s, y);
      s += " Z";
      AppendFixed(s, z);
      if (k % 11 == 0) s += " F1200";
      if (k % 97 == 0) s += " (corner)";
    }
    s += '\n';
    ++written;
  }
  s += "M30\n";
  return s;
}

// Arcs of 20 mm radius (about 112 segments per half circle) between short
// feed moves, until about `blocks` card blocks.
std::string MakeArcProgram(uint32_t blocks) {
  std::string s = "G17 G21 G90\nG0 X0 Y0 Z1\nG1 Z-1 F600\n";
  const uint32_t arcs = blocks / 113;
  double x = 0;
  for (uint32_t i = 0; i < arcs; ++i) {
    const double r = 20 + (i % 10) * 0.001;
    s += (i % 2 == 0) ? "G2 X" : "G3 X";
    AppendFixed(s, x + 2 * r);
    s += " Y0 I";
    AppendFixed(s, r);
    s += " J0\nG1 X";
    x += 2 * r;
    AppendFixed(s, x + 0.5);
    s += " Y0\n";
    x += 0.5;
  }
  s += "M30\n";
  return s;
}

std::string MakeSmallProgram() {
  return "(small)\nG21 G90\nG0 X0 Y0 Z5\nG1 Z-1 F300\nG1 X10 F800\nG1 Y10\nG2 X0 Y10 R5\nG1 Y0\nG0 Z5\nM30\n";
}

struct Result {
  int lines = 0;
  int blocks = 0;
  double seconds = 0;  // best of the runs
};

Result TimeParse(const std::string& path, int runs) {
  Result r;
  r.seconds = 1e30;
  for (int i = 0; i < runs; ++i) {
    const double t0 = Seconds();
    int lines = 0;
    try {
      lines = GCODE_PARSER(path.c_str(), 0);
    } catch (const std::exception& e) {
      std::printf("  parse failed: %s\n", e.what());
      return r;
    }
    const double t = Seconds() - t0;
    r.seconds = std::min(r.seconds, t);
    r.lines = lines;
    r.blocks = GCODE_READ(0, nullptr);
  }
  return r;
}

// Times one file: the first parse (fresh memory) and the best of the
// repeated ones (memory reused), and shows what the program keeps resident.
void Report(const char* name, const std::string& path, const std::string& small, int runs) {
  GCODE_PARSER(small.c_str(), 0);  // gives back what an earlier big program held
  const Memory before = ReadMemory();
  ResetPeak();
  const Result first = TimeParse(path, 1);
  const Memory after_first = ReadMemory();
  Result r = first;
  if (runs > 1) {
    const Result again = TimeParse(path, runs - 1);
    r.seconds = std::min(r.seconds, again.seconds);
  }
  const Memory after = ReadMemory();
  std::printf("%-22s %9d lines %9d blocks  best %9.3f ms  %6.2f M lines/s  %6.2f M blocks/s  (first parse %.3f ms)\n",
              name, r.lines, r.blocks, r.seconds * 1e3, r.lines / r.seconds / 1e6, r.blocks / r.seconds / 1e6,
              first.seconds * 1e3);
  if (r.lines > 1000) {
    const double mb1 = after_first.current_mb - before.current_mb;
    const double mbn = after.current_mb - before.current_mb;
    const double peak = after.peak_mb - before.current_mb;
    const double bytes = 1048576.0;
    std::printf("%-22s resident: +%.1f MB after one parse, +%.1f MB after %d parses (%.0f B per line,"
                " %.0f B per block), peak +%.1f MB\n",
                "", mb1, mbn, runs, mbn * bytes / std::max(1, r.lines), mbn * bytes / std::max(1, r.blocks), peak);
  }
}

int Callgrind(uint32_t lines) {
  const std::string path = TempPath("orvik_bench_callgrind.nc");
  if (!WriteFile(path, MakeG1Program(lines))) return 1;
  CALLGRIND_START_INSTRUMENTATION;
  const int n = GCODE_PARSER(path.c_str(), 0);
  CALLGRIND_STOP_INSTRUMENTATION;
  std::printf("parsed %d lines\n", n);
  std::remove(path.c_str());
  return n > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "callgrind") == 0) {
    return Callgrind(argc >= 3 ? static_cast<uint32_t>(std::atoi(argv[2])) : 200000);
  }
  const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 5;
  std::printf("GCODE_PARSER (file read, scan, arcs, plan), best of %d runs, one thread\n", runs);
  const Memory start = ReadMemory();
  std::printf("resident at start %.1f MB\n", start.current_mb);

  const std::string small = TempPath("orvik_bench_small.nc");
  WriteFile(small, MakeSmallProgram());
  Report("small (10 lines)", small, small, std::max(runs, 200));

  const std::string g1 = TempPath("orvik_bench_g1.nc");
  WriteFile(g1, MakeG1Program(1000000));
  Report("G0/G1 1M lines", g1, small, runs);

  const std::string arcs = TempPath("orvik_bench_arcs.nc");
  WriteFile(arcs, MakeArcProgram(1000000));
  Report("arcs ~1M blocks", arcs, small, runs);

  // Twenty parses of the big file: resident memory must not grow.
  {
    GCODE_PARSER(g1.c_str(), 0);
    GCODE_PARSER(g1.c_str(), 0);
    const double start_mb = ReadMemory().current_mb;
    for (int i = 0; i < 20; ++i) GCODE_PARSER(g1.c_str(), 0);
    std::printf("G0/G1 file parsed twice, resident %.1f MB; 20 parses more: %.1f MB\n", start_mb,
                ReadMemory().current_mb);
  }

  // Back to the small file: the big programs' memory is given back.
  GCODE_PARSER(small.c_str(), 0);
  std::printf("resident after a small parse again %.1f MB\n", ReadMemory().current_mb);

  // The corpus programs, when the corpus is where the build was told it lies.
  const std::vector<std::filesystem::path> files = CorpusPrograms();
  if (files.empty()) std::printf("corpus: %s\n", CorpusMissingMessage().c_str());
  for (const auto& f : files) {
    Result r = TimeParse(f.string(), runs);
    if (r.lines == 0) {
      std::printf("%-22s refused (nothing loaded)\n", f.filename().string().c_str());
      continue;
    }
    std::printf("%-22s %9d lines %9d blocks  %9.3f ms  %7.2f M lines/s  %7.2f M blocks/s\n",
                f.filename().string().c_str(), r.lines, r.blocks, r.seconds * 1e3, r.lines / r.seconds / 1e6,
                r.blocks / r.seconds / 1e6);
  }
  std::remove(small.c_str());
  std::remove(g1.c_str());
  std::remove(arcs.c_str());
  return files.empty() && CorpusRequired() ? 1 : 0;
}
