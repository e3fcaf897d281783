// One built program: the program records, the line tables, the card blocks
// and the results of the parse that made it. Built aside by the program
// builder and handed whole to the program store, so a refused file never
// leaves a half-built program behind. Plain data, no locking.
#pragma once

#include <cstdint>
#include <vector>

#include "record_list.h"

// The largest program: records per store and entries per line table.
constexpr uint32_t kStoreCapacity = 1000000;
// The longest line read, bytes without the line end.
constexpr uint32_t kMaxLineLength = 64 * 1024;

// The tool setup that the operator program sends before a parse.
struct ToolSetup {
  double Offsets[6][3] = {};     // mm, X Y Z per tool, indexed by tool 1..5 (0 unused)
  uint32_t ActiveTool = 1;       // tool in the spindle, 1..5
  uint32_t RequestedStartTool = 0;  // 1..5, or 0: the parse chooses
};

struct ProgramImage {
  RecordList Program;                 // one record per file line
  std::vector<int32_t> LineIndex;     // file line of every line that counted
  RecordList Card;                    // card blocks in execution order
  std::vector<int32_t> CardLineMap;   // file line per card line (first block of a line)
  std::vector<int32_t> BlockLineMap;  // file line per card block
  double Extents[6] = {};             // mm: X min, X max, Y min, Y max, Z min, Z max
  uint32_t LineCount = 0;             // lines read
  uint32_t ToolChangeLines = 0;       // lines read as a tool change
  uint32_t StartTool = 0;             // tool in the spindle at the first block from the start line (0 before a parse)
  double FinalSpindle = 0;            // rpm, the modal S after the last line
  uint32_t ChosenTool = 1;            // tool the parse starts with (before any change), 1..5
  bool InitialToolChange = false;     // the program starts with a change to ChosenTool
};

// Why a parse built nothing usable. Only Built installs a program.
enum class ParseResult {
  Built,             // program complete (it may hold no card block)
  Malformed,         // a number word that is no number
  NumberOutOfRange,  // a number word beyond the range of a double
  TooManyLines,      // more lines than the program store holds
  LineTooLong,       // a line longer than kMaxLineLength
  TooManyBlocks,     // more card blocks than the card block store holds
  UnsupportedWord,   // a word this system cannot execute as written
  BadSpindleSpeed,   // an S word outside 0..65535 rpm
  OutOfStepRange,    // a point beyond the step range of an axis
  BadArc,            // an arc whose radius or centre is not finite
  OutOfMemory,
};
