// A scripted card for the run-control sequencers: a table of recording fake
// entries that serve axis states, move and start results, a parse result and
// card blocks; a driven clock; and a box recorder that answers from a script.
// The fixture puts every record the sequences touch back to its start-up
// state around each case. Native tests only.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "card_calls.h"
#include "config_file.h"
#include "event_log.h"
#include "loaded_file.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "resume_sequence.h"
#include "runtime_settings.h"
#include "start_sequence.h"
#include "tool_setup.h"
#include "ui_texts.h"

namespace fake {

struct Box {
  std::wstring text, caption;
  uint32_t flags = 0;
};

struct CardScript {
  std::vector<std::string> calls;  // "MOVE_POS 2 6.000", "START_MAC", ...
  int move_result = 0;             // MOVE_POS
  bool move_arrives = true;        // a taken MOVE_POS puts the work position at its target
  int axis_status[3] = {};         // GET_AXIS_STATUS
  int start_result = 0;            // START_MAC
  int parse_result = 10;           // GCODE_PARSER from a line other than 0
  int whole_parse_result = 10;     // GCODE_PARSER from line 0
  std::vector<std::pair<std::string, uint32_t>> parses;  // path and start line of each parse
  std::vector<BlockRecord> whole;   // card blocks of a parse from line 0
  std::vector<BlockRecord> partial; // card blocks of a parse from another line
  bool partial_parse = false;       // the last parse began at a line other than 0
  int start_tool = 1;               // GCODE_START_TOOL
  int error_code = 0;               // GCODE_PARSE_ERROR: 0 nothing to report
  int error_line = 0;
  double error_value = 0;
  uint32_t now = 100000;            // the clock, ms
  std::deque<int> answers;          // box results in order; IDOK when empty
  std::vector<Box> boxes;
  int beeps = 0;
};

inline CardScript& State() {
  static CardScript card;
  return card;
}

inline std::string Fixed3(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", v);
  return text;
}

inline void Record(const std::string& call) { State().calls.push_back(call); }

inline int MovePos(uint8_t axis, uint16_t, uint16_t speed, uint16_t, float target) {
  Record("MOVE_POS " + std::to_string(axis) + " " + std::to_string(speed) + " " + Fixed3(target));
  if (State().move_result != 0) return State().move_result;
  if (State().move_arrives && axis < 3) {
    const float delta = target - LivePositions().Work[axis];
    LivePositions().Work[axis] = target;
    LivePositions().Machine[axis] += delta;
  }
  return 0;
}
inline int AxisStatus(uint8_t axis) { return axis < 3 ? State().axis_status[axis] : 0; }
inline int StartMac() {
  Record("START_MAC");
  return State().start_result;
}
inline int PauseMac(char on) {
  Record("PAUSE_MAC " + std::to_string(on));
  return 0;
}
inline int HandWeel(char on) {
  Record("HAND_WEEL " + std::to_string(on));
  return 0;
}
inline int OutChange(uint8_t output, char on) {
  Record("OUT_CHANGE " + std::to_string(output) + " " + std::to_string(on));
  return 0;
}
inline int SpindleRun(char on) {
  Record("SPINDLE_RUN " + std::to_string(on));
  return 0;
}
inline int SetSpindleSpeed(uint16_t rpm) {
  Record("SET_SPINDLE_SPEED " + std::to_string(rpm));
  return 0;
}
inline int SoftStop(uint8_t axis) {
  Record("SOFT_STOP " + std::to_string(axis));
  return 0;
}
inline int Parser(const char* path, uint32_t line) {
  Record("GCODE_PARSER " + std::to_string(line));
  State().parses.emplace_back(path ? path : "", line);
  State().partial_parse = line != 0;
  const int result = line != 0 ? State().parse_result : State().whole_parse_result;
  if (result > 0) State().error_code = 0;  // as the library: a good parse leaves no report
  return result;
}
inline const std::vector<BlockRecord>& Installed() {
  return State().partial_parse ? State().partial : State().whole;
}
inline int Read(int, void* destination) {
  *static_cast<BlockRecord*>(destination) = BlockRecord{};
  return static_cast<int>(Installed().size());
}
inline int CardRead(int index, void* destination) {
  const std::vector<BlockRecord>& blocks = Installed();
  *static_cast<BlockRecord*>(destination) =
      index >= 0 && static_cast<size_t>(index) < blocks.size() ? blocks[static_cast<size_t>(index)] : BlockRecord{};
  return 0;
}
inline int StartToolOfParse() { return State().start_tool; }
inline int ParseError(int* line, int* code, double* value) {
  if (State().error_code == 0) return 0;
  *line = State().error_line;
  *code = State().error_code;
  *value = State().error_value;
  return 1;
}
inline int SetToolOffset(uint8_t tool, float, float, float) {
  Record("SET_TOOL_OFFSET " + std::to_string(tool));
  return 0;
}
inline int SetActiveTool(uint8_t tool) {
  Record("SET_ACTIVE_TOOL " + std::to_string(tool));
  return 0;
}
inline int SetStartToolEntry(uint8_t tool) {
  Record("SET_START_TOOL " + std::to_string(tool));
  return 0;
}

inline uint32_t Now() { return State().now; }
inline int AnswerBox(const std::wstring& text, const std::wstring& caption, uint32_t flags) {
  State().boxes.push_back({text, caption, flags});
  if (State().answers.empty()) return kBoxResultOk;
  const int answer = State().answers.front();
  State().answers.pop_front();
  return answer;
}
inline void Beep() { ++State().beeps; }

inline const CardLibraryEntries& Entries() {
  static const CardLibraryEntries entries = [] {
    CardLibraryEntries e;
    e.MOVE_POS = &MovePos;
    e.GET_AXIS_STATUS = &AxisStatus;
    e.START_MAC = &StartMac;
    e.PAUSE_MAC = &PauseMac;
    e.HAND_WEEL = &HandWeel;
    e.OUT_CHANGE = &OutChange;
    e.SPINDLE_RUN = &SpindleRun;
    e.SOFT_STOP = &SoftStop;
    e.SET_SPINDLE_SPEED = &SetSpindleSpeed;
    e.GCODE_PARSER = &Parser;
    e.GCODE_READ = &Read;
    e.GCODE_CARD_READ = &CardRead;
    e.GCODE_START_TOOL = &StartToolOfParse;
    e.GCODE_PARSE_ERROR = &ParseError;
    e.SET_TOOL_OFFSET = &SetToolOffset;
    e.SET_ACTIVE_TOOL = &SetActiveTool;
    e.SET_START_TOOL = &SetStartToolEntry;
    return e;
  }();
  return entries;
}

// A card block ending at (x, y, z).
inline BlockRecord Block(double x, double y, double z, uint8_t mode = 1) {
  BlockRecord b{};
  b.Kind = 1;
  b.Mode = mode;
  b.X = x;
  b.Y = y;
  b.Z = z;
  return b;
}

inline bool Called(const std::string& call) {
  for (const std::string& c : State().calls)
    if (c == call) return true;
  return false;
}

inline int CountOf(const std::string& prefix) {
  int n = 0;
  for (const std::string& c : State().calls)
    if (c.rfind(prefix, 0) == 0) ++n;
  return n;
}

}  // namespace fake

// Every record back to its start-up value, the fake card installed, the
// clock driven, English texts; a loaded program of ten lines with no tool
// change, machine standing at work 0, the tool setup already sent.
class SequenceTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override {
    UseCardEntries(nullptr);
    SetNowMsSource(nullptr);
    Screen() = ScreenServices{};
    ApplyUiLanguage(0);
  }

  void Reset() {
    ResetMachineStateForTest();
    MakeMachineReadyForTest();
    ResetConfigStateForTest();
    ResetRuntimeSettingsForTest();
    ResetToolSetupStateForTest();
    ResetStartSequenceStateForTest();
    ResetResumeSequenceStateForTest();
    ClearEventLogLines();
    fake::State() = fake::CardScript();
    UseCardEntries(&fake::Entries());
    SetNowMsSource(&fake::Now);
    Screen().Box = &fake::AnswerBox;
    Screen().Beep = &fake::Beep;
    ApplyUiLanguage(1);
    CardLinkState().Connected = true;
    LoadedProgram().Loaded = 1;
    file_ = std::make_unique<LoadedProgramFile>(std::string(10, '\n'));
    LoadedProgram().LineCount = 10;
    ProgramBlocks().assign(10, BlockRecord{});
    SendToolSetupThroughCard();
    fake::State().calls.clear();
  }

  static void Advance(uint32_t ms) { fake::State().now += ms; }
  static uint8_t Run() { return RunControl().RunState; }

  std::unique_ptr<LoadedProgramFile> file_;  // the loaded program's file on disk
};
