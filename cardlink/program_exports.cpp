// The program-building exports: GCODE_PARSER, its error report and the
// read-backs of the installed program, and the tool setup setters. Thin glue
// over the program builder and the program store; caller's (GUI) thread.
// The parse withdraws the card blocks from the streaming (under the library
// lock), rebuilds the program in place, and publishes and announces it when
// it is complete; a refused file leaves no program and announces none.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "link_state.h"
#include "plenar_q7.h"
#include "program_builder.h"
#include "program_link.h"
#include "program_store.h"

namespace {

// The file as stored: binary, so no byte (a stray Ctrl-Z included) ends it
// early. Read in one piece into a buffer kept between parses.
bool ReadWholeFile(const char* path, FileText& text) {
  text.set_size(0);
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  const long length = ok ? std::ftell(f) : -1;
  ok = ok && length >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
  try {
    // One byte more than the file, so that a file grown since its size was
    // taken is seen and read on.
    if (ok) text.Reserve(static_cast<size_t>(length) + 1);
    while (ok) {
      const size_t room = text.capacity() - text.size();
      const size_t got = std::fread(text.data() + text.size(), 1, room, f);
      text.set_size(text.size() + got);
      if (got < room) {
        ok = !std::ferror(f);
        // The scanner stops its number reading on the byte after the text.
        text.data()[text.size()] = '\0';
        break;
      }
      text.Reserve(text.capacity() * 2);
    }
  } catch (...) {
    std::fclose(f);
    throw;
  }
  std::fclose(f);
  return ok;
}

void CopyRecord(const BlockRecord& record, void* destination) {
  if (destination) std::memcpy(destination, &record, sizeof record);
}

void CopyZero(void* destination) {
  if (destination) std::memset(destination, 0, sizeof(BlockRecord));
}

int MapEntry(const ChunkList<int32_t, 14>& map, uint32_t index) {
  if (map.empty()) return 0;
  return index < map.size() ? map[index] : map.back();
}

bool ValidTool(uint8_t tool) { return tool >= 1 && tool <= 5; }

// Ends a parse that built nothing: no program, nothing streamable, and the
// card told that the program has no block.
int RefuseParse(const ReadDiagnostics& error) {
  ClearProgram();
  SetLastParseError(error);
  ProgramLinkAnnounce(0);
  return 0;
}

}  // namespace

extern "C" {

int GCODE_PARSER(const char* path, uint32_t start_line) {
  // The exchange thread reads the card blocks while they stream.
  if (!path || ProgramLinkIsStreaming()) return 0;
  {
    LinkLock lock;
    WithdrawCardBlocks();
  }
  ParseBuffers& buffers = ParseScratch();
  ReadDiagnostics error;
  ParseResult result;
  try {
    if (!ReadWholeFile(path, buffers.text)) return RefuseParse(ReadDiagnostics{});
    BuildRequest request;
    request.text = std::string_view(buffers.text.data(), buffers.text.size());
    request.start_line = start_line;
    request.initial_spindle = StoredInitialSpindle();
    request.settings = ReadBuilderSettings();
    request.tools = StoredToolSetup();
    result = BuildProgram(request, ProgramForParse(), buffers.planner, &error);
  } catch (const std::bad_alloc&) {
    result = ParseResult::OutOfMemory;
    error.code = kErrorOutOfMemory;
  }
  if (result != ParseResult::Built) return RefuseParse(error);

  const ProgramImage& program = InstalledProgram();
  const uint32_t blocks = program.CardCount();
  const uint32_t lines = program.LineCount;
  SetStoredInitialSpindle(program.FinalSpindle);
  SetLastParseError(ReadDiagnostics{});
  TrimAfterParse();
  {
    LinkLock lock;
    PublishCardBlocks();
  }
  ProgramLinkAnnounce(blocks);
  return blocks == 0 ? 0 : static_cast<int>(lines);
}

int GCODE_PARSE_ERROR(int* line, int* error_code, double* value) {
  const ReadDiagnostics& e = LastParseError();
  if (e.code == 0) return 0;
  if (line) *line = static_cast<int>(e.line);
  if (error_code) *error_code = e.code;
  if (value) *value = e.value;
  return 1;
}

int GCODE_READ(int record_index, void* destination) {
  const ProgramImage& p = InstalledProgram();
  if (record_index >= 0 && static_cast<uint32_t>(record_index) < p.ProgramCount()) {
    CopyRecord(p.ProgramRecord(static_cast<uint32_t>(record_index)), destination);
  } else {
    CopyZero(destination);
  }
  return static_cast<int>(p.CardCount());
}

int GCODE_CARD_READ(int block_index, void* destination) {
  const ProgramImage& p = InstalledProgram();
  if (block_index >= 0 && static_cast<uint32_t>(block_index) < p.CardCount()) {
    CopyRecord(p.CardRecord(static_cast<uint32_t>(block_index)), destination);
  } else {
    CopyZero(destination);
  }
  return 0;
}

int GCODE_LINE_INDEX(int k) {
  // -1 beyond the table: 0 would be a real line, the program's first.
  const ChunkList<int32_t, 14>& table = InstalledProgram().LineIndex;
  return (k >= 0 && static_cast<uint32_t>(k) < table.size()) ? table[static_cast<uint32_t>(k)] : -1;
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
