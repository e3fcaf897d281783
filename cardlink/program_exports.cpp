// The program-building exports: GCODE_PARSER and the read-backs of the
// installed program, and the tool setup setters. Thin glue over the program
// builder and the program store; caller's (GUI) thread. The parse checks
// the whole file before it writes a card block, takes the library lock only
// to swap the new program in, then once more to announce it to the card.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "link_state.h"
#include "plenar_q7.h"
#include "program_builder.h"
#include "program_link.h"
#include "program_store.h"

namespace {

// The file as stored: binary, so no byte (a stray Ctrl-Z included) ends it early.
bool ReadWholeFile(const char* path, std::string& text) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  bool ok = true;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size > 0) text.reserve(static_cast<size_t>(size));
    std::rewind(f);
  }
  char buffer[1 << 16];
  for (;;) {
    const size_t got = std::fread(buffer, 1, sizeof buffer, f);
    text.append(buffer, got);
    if (got < sizeof buffer) {
      ok = !std::ferror(f);
      break;
    }
  }
  std::fclose(f);
  return ok;
}

void CopyRecord(const RecordList& list, int index, void* destination) {
  if (!destination) return;
  if (index >= 0 && static_cast<uint32_t>(index) < list.size()) {
    std::memcpy(destination, &list[static_cast<uint32_t>(index)], sizeof(BlockRecord));
  } else {
    std::memset(destination, 0, sizeof(BlockRecord));
  }
}

int MapEntry(const std::vector<int32_t>& map, uint32_t index) {
  if (map.empty()) return 0;
  return index < map.size() ? map[index] : map.back();
}

bool ValidTool(uint8_t tool) { return tool >= 1 && tool <= 5; }

}  // namespace

extern "C" {

int GCODE_PARSER(const char* path, uint32_t start_line) {
  // The exchange thread reads the card blocks while they stream.
  if (!path || ProgramLinkIsStreaming()) return 0;
  ParseBuffers& buffers = ParseScratch();
  BuildRequest request;
  std::unique_ptr<ProgramImage> image;
  uint32_t blocks = 0;
  ParseResult result;
  try {
    buffers.text.clear();
    if (!ReadWholeFile(path, buffers.text)) {
      TrimParseScratch(0, 0);
      return 0;
    }
    request.text = buffers.text;
    request.start_line = start_line;
    request.initial_spindle = StoredInitialSpindle();
    request.settings = ReadBuilderSettings();
    request.tools = StoredToolSetup();
    image = TakeSpareImage();
    result = PrepareProgram(request, *image, &blocks);
    if (result == ParseResult::Built) {
      ReserveCardBlocks(blocks, *image, InstalledCardBlocks(), buffers.planner);
    }
  } catch (const std::bad_alloc&) {
    result = ParseResult::OutOfMemory;
  }
  if (result != ParseResult::Built) {
    if (image) ReturnSpareImage(std::move(image));
    TrimParseScratch(0, 0);
    // A malformed number ends the parse with the standard error the operator
    // program reports as an invalid file; the installed program stays.
    if (result == ParseResult::Malformed) throw std::invalid_argument("G-code number word is not a number");
    if (result == ParseResult::NumberOutOfRange) throw std::out_of_range("G-code number word out of range");
    return 0;
  }

  // Every check has passed and all memory is reserved: from here nothing
  // fails, so the card blocks are written over the installed ones.
  FinishProgram(request, *image, InstalledCardBlocks(), buffers.planner);
  const uint32_t lines = image->LineCount;
  SetStoredInitialSpindle(image->FinalSpindle);
  {
    LinkLock lock;
    InstallProgram(std::move(image));
  }
  TrimAfterInstall();
  TrimParseScratch(buffers.text.size(), blocks);
  ProgramLinkAnnounce(blocks);
  return blocks == 0 ? 0 : static_cast<int>(lines);
}

int GCODE_READ(int record_index, void* destination) {
  const ProgramImage& p = InstalledProgram();
  CopyRecord(p.Program, record_index, destination);
  return static_cast<int>(p.Card.size());
}

int GCODE_CARD_READ(int block_index, void* destination) {
  CopyRecord(InstalledProgram().Card, block_index, destination);
  return 0;
}

int GCODE_LINE_INDEX(int k) {
  const std::vector<int32_t>& table = InstalledProgram().LineIndex;
  return (k >= 0 && static_cast<size_t>(k) < table.size()) ? table[static_cast<size_t>(k)] : 0;
}

int GCODE_CARD_LINE(uint32_t executed_lines) {
  return MapEntry(InstalledProgram().CardLineMap, executed_lines == 0 ? 0 : executed_lines - 1);
}

int GCODE_BLOCK_LINE(uint32_t block_index) { return MapEntry(InstalledProgram().BlockLineMap, block_index); }

int GCODE_START_TOOL(void) { return static_cast<int>(InstalledProgram().StartTool); }

int SET_TOOL_OFFSET(uint8_t tool, float x, float y, float z) {
  if (!ValidTool(tool)) return -1;
  double* o = StoredToolSetup().Offsets[tool];
  o[0] = x;
  o[1] = y;
  o[2] = z;
  return 0;
}

int SET_ACTIVE_TOOL(uint8_t tool) {
  if (!ValidTool(tool)) return -1;
  StoredToolSetup().ActiveTool = tool;
  return 0;
}

int SET_START_TOOL(uint8_t tool) {
  StoredToolSetup().RequestedStartTool = tool > 5 ? 0 : tool;
  return 0;
}

int GET_XYZ_Legnt(float* x_min, float* x_max, float* y_min, float* y_max, float* z_min, float* z_max) {
  const double* e = InstalledProgram().Extents;
  float* out[6] = {x_min, x_max, y_min, y_max, z_min, z_max};
  for (int i = 0; i < 6; ++i) {
    if (out[i]) *out[i] = static_cast<float>(e[i]);
  }
  return 0;
}

}  // extern "C"
