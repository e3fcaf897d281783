// One built program: the program lines, the line tables, the card blocks,
// their rates and the results of the parse that made it. Records are kept
// compact (a parse writes a third of what 176-byte records would take) and
// are expanded into the 176-byte BlockRecord only when read back or
// streamed; the expansion gives every byte the full records would hold.
// Plain data, no locking.
#pragma once

#include <cstdint>

#include "block_record.h"
#include "builder_settings.h"
#include "chunk_list.h"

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

// One file line as read, 48 bytes. The words most lines lack are kept
// aside in a LineExtra.
struct ProgramLine {
  double X, Y, Z;    // mm, program coordinates (modal)
  double Feed;       // mm/min (modal)
  int32_t Tool;      // T word (a tool change without one carries the last)
  uint32_t Extra;    // 1 + index of the line's LineExtra, 0 when it has none
  uint16_t Spindle;  // rpm (modal)
  uint8_t Kind;      // 0 none, 1 motion, 2 dwell, 3 spindle/end, 6 tool change, 10 G92
  uint8_t Mode;      // G0..G3, 4 for G4
  uint8_t MCode;
  uint8_t Plane;     // 17, 18, 19
  uint8_t Parsed;    // 0 for an empty or repeated line: its record is all zero
  uint8_t Unused;
};
static_assert(sizeof(ProgramLine) == 48);

// The words of a line beyond the common ones.
struct LineExtra {
  double A, B;     // mm; kAbsentWord when absent
  double I, J, K;  // mm, 0 when absent
  double Radius;   // mm, 0 when absent
  int32_t LengthOffset, DiameterOffset;  // H, D words
};

// Where a card block's record comes from.
enum : uint8_t {
  kFromLine = 0,        // a copy of its line's record (a straight move or a tool change)
  kArcSegment = 1,      // one segment of its line's arc
  kInitialChange = 2,   // the tool change that starts the program
};

// One card block, 32 bytes: what the card needs beyond the record of its
// line and the planner's steps and rates.
struct CardBlock {
  double X, Y, Z;             // mm, card coordinates (tool offsets applied)
  int32_t BlockNumber;        // index of the first card block of the same line
  uint8_t Kind;               // 1 move, 6 tool change
  uint8_t Mode;               // 0 rapid, 1 feed; tool change: the new tool
  uint8_t Source;             // kFromLine, kArcSegment, kInitialChange
  uint8_t Unused;
};
static_assert(sizeof(CardBlock) == 32);

// The planner's steps of one card block.
struct BlockSteps {
  int32_t target[3];  // absolute end point, steps
  uint32_t steps;     // steps of the axis that moves most (before the ramp floor)
  uint8_t dirs;       // bit 0 X, 1 Y, 2 Z: moves towards positive; a tool change keeps the previous
  uint8_t unused[3];
};
static_assert(sizeof(BlockSteps) == 20);

using CardList = ChunkList<CardBlock, 12>;

struct BlockRates {
  uint16_t Entry, Nominal, Exit;  // steps/s
  uint16_t Unused;
};

struct ProgramImage {
  ChunkList<ProgramLine, 12> Lines;    // one per file line
  ChunkList<LineExtra, 10> Extras;
  ChunkList<int32_t, 14> LineIndex;    // file line of every line that counted
  CardList Blocks;                     // card blocks in execution order
  ChunkList<BlockSteps, 12> Steps;     // one per card block
  ChunkList<BlockRates, 13> Rates;     // one per card block
  ChunkList<int32_t, 14> CardLineMap;  // file line per card line (first block of a line)
  ChunkList<int32_t, 14> BlockLineMap; // file line per card block
  BuilderSettings Settings;            // the settings the blocks were planned with
  double Extents[6] = {};              // mm: X min, X max, Y min, Y max, Z min, Z max
  uint32_t LineCount = 0;              // lines read
  uint32_t ToolChangeLines = 0;        // lines read as a tool change
  uint32_t StartTool = 0;              // tool in the spindle at the first block from the start line (0 before a parse)
  double FinalSpindle = 0;             // rpm, the modal S after the last line
  uint32_t ChosenTool = 1;             // tool the parse starts with (before any change), 1..5
  bool InitialToolChange = false;      // the program starts with a change to ChosenTool

  uint32_t ProgramCount() const { return Lines.size(); }
  uint32_t CardCount() const { return Blocks.size(); }
  // The 176-byte records; the index must be below the count.
  BlockRecord ProgramRecord(uint32_t line) const;
  BlockRecord CardRecord(uint32_t block) const;
  // Empties every list, keeping the memory.
  void Clear();
};

// Why a parse built nothing usable. Only Built installs a program.
enum class ParseResult {
  Built,             // program complete (it may hold no card block)
  Malformed,         // a line that cannot be read: a number that is no number, a stray
                     // character, a repeated word, an unclosed comment
  NumberOutOfRange,  // a number word beyond the range of a double
  TooManyLines,      // more lines than the program store holds
  LineTooLong,       // a line longer than kMaxLineLength
  TooManyBlocks,     // more card blocks than the card block store holds
  UnsupportedWord,   // a word this system cannot execute as written
  BadSpindleSpeed,   // an S word outside 0..65535 rpm
  OutOfStepRange,    // a point beyond the step range of an axis
  BadArc,            // an arc that cannot be computed
  OutOfMemory,
};

// Parse-error codes as GCODE_PARSE_ERROR reports them; the operator program
// has a text for each and shows the number of any other. A column is
// 1-based, of the word's letter or of the stray character.
enum ParseErrorCode : int {
  kErrorBadNumber = 1,          // value: column; a malformed number or a character that belongs to no word
  kErrorIncremental = 2,        // G91
  kErrorInches = 3,             // G20
  kErrorMachineCoordinates = 4, // G53
  kErrorPositionSet = 5,        // G92 where it would change the position
  kErrorCutterCompensation = 6, // value: the G number
  kErrorCannedCycle = 7,        // value: the G number
  kErrorUnsupportedG = 8,       // value: the G code
  kErrorProgramPause = 9,       // M0, M1
  kErrorArc = 10,               // value: the arc result, -1 to -4
  kErrorTooLarge = 11,          // lines or card blocks beyond the stores
  kErrorLineTooLong = 12,
  kErrorOutOfStepRange = 13,    // a point beyond the step range of an axis
  kErrorSpindleSpeed = 14,      // value: the S word
  kErrorToolChangeLine = 15,    // M6 on a line that does something else
  kErrorTooManyCodes = 16,      // more G or M words on one line than are read
  kErrorOutOfMemory = 17,
  kErrorRepeatedWord = 18,      // value: column of the second word
  kErrorSameGroupG = 19,        // two G codes of one modal group; value: the second
  kErrorSameGroupM = 20,        // two M codes of one modal group; value: the second
  kErrorMissingAxis = 21,       // A, B, C, U, V or W; value: column
  kErrorSubprogram = 22,        // M98, M99; value: the M number
  kErrorNoMotionMode = 23,      // axis words before any G0..G3
  kErrorAxisWordsOnDwell = 24,  // axis words on a G4 line
  kErrorNoFeed = 25,            // a feed move at a feed of 0 or less; value: the feed
  kErrorArcEndOffCircle = 26,   // value: how far the end lies off the circle, mm
  kErrorUnclosedComment = 27,   // value: column of the '('
  kErrorToolNumber = 28,        // a T word other than the card's tools 1..5 (or 0, none); value: the T word
  kErrorLastCode = kErrorToolNumber,
};

// Where and why a parse was refused.
struct ReadDiagnostics {
  uint32_t line = 0;  // 0-based file line of the refusal
  int code = 0;       // ParseErrorCode, 0 when none was recorded
  double value = 0;
};
