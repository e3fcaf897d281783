// Fuzz target for the program reader and builder: every line of the input
// goes through the single-walk scanner and the plain reading, which must
// agree; the whole input is then built as a program,
// which must never crash and, when built, must keep its invariants.
// Built by .ci/fuzz with libFuzzer and the address and undefined sanitizers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "program_builder.h"
#include "scan_agreement.h"

namespace {

void CheckLine(std::string_view line) {
  if (const char* what = ScanDisagreement(line)) {
    std::fprintf(stderr, "mismatch: %s in line \"%.*s\"\n", what, static_cast<int>(line.size()), line.data());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The scanner reads the byte after a line to end a number there; the
  // input buffer has none, a std::string's terminator is one.
  const std::string copy(reinterpret_cast<const char*>(data), size);
  const std::string_view text(copy);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    CheckLine(text.substr(start, end - start));
    start = end + 1;
  }

  BuildRequest req;
  req.text = text;
  req.initial_spindle = 1250;
  req.block_capacity = 200000;  // bounds the memory of one input
  req.tools.ActiveTool = 1 + static_cast<uint32_t>(size % 5);
  for (int t = 1; t <= 5; ++t) req.tools.Offsets[t][2] = t * 0.5;
  ProgramImage image;
  ReadDiagnostics diag;
  if (BuildProgram(req, image, &diag) != ParseResult::Built) {
    // A refusal names a line of the input and a code the reader or the
    // builder gives (out of memory is the exports' own).
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    if (!text.empty() && text.back() != '\n') ++lines;
    if (diag.code < kErrorBadNumber || diag.code > kErrorLastCode || diag.code == kErrorOutOfMemory) std::abort();
    if (diag.line >= lines) std::abort();
    return 0;
  }
  if (image.ProgramCount() != image.LineCount) std::abort();
  if (image.BlockLineMap.size() != image.CardCount()) std::abort();
  if (image.Rates.size() != image.CardCount()) std::abort();
  if (image.CardLineMap.size() > image.CardCount()) std::abort();
  for (uint32_t i = 0; i < image.CardCount(); ++i) {
    const BlockRecord b = image.CardRecord(i);
    if (b.Kind != 1 && b.Kind != 6) std::abort();
    if (b.NominalRate > 50000 || b.EntryRate > 50000 || b.ExitRate > 50000) std::abort();
    if (b.BlockNumber < 0 || static_cast<uint32_t>(b.BlockNumber) > i) std::abort();
    if (b.Kind == 1 && (b.StepCount < 2 || b.AccelRamp + b.DecelRamp > b.StepCount)) std::abort();
    if (static_cast<uint32_t>(image.BlockLineMap[i]) >= image.LineCount) std::abort();
  }
  return 0;
}
