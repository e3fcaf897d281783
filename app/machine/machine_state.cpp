/*
 * Keeps one shared state object and gives out references into it, so a caller's write takes effect
 * at once and nothing is notified; a repaint has to be asked for separately. Time runs from the
 * installed source, or the steady clock, through NowMs into the 64-bit count. Boxes raised during
 * a tick and deferred actions collect in two queues, which RunAfterTickWork empties once the
 * inside-tick flag is down.
 */
#include "machine_state.h"

#include <chrono>
#include <deque>

namespace {

uint32_t SystemNowMs() {
  using namespace std::chrono;
  // The cast keeps the low 32 bits, so the value wraps after about 49.7 days; elapsed times must
  // be taken as unsigned differences.
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

struct MachineState {
  uint32_t (*clock)() = nullptr;
  // A flag of its own, because 0 is a valid tick and cannot mean "not started".
  bool clock64Started = false;
  uint32_t clock64Last = 0;   // the 32-bit tick at the last NowMs64
  uint64_t clock64 = 0;       // ms
  CardLinkStateRecord link;
  AxisPositions positions{};
  uint8_t card_run_state = kCardIdle;
  MachineStatusRecord status;
  OperatorControlsRecord controls;
  RunControlRecord run;
  StartAcknowledgementsRecord acks;
  AxisWaitStateRecord axis_wait;
  uint32_t sequence_step_tick = 0;
  std::wstring operation_status_text;
  std::wstring operation_status_title;
  int32_t pending_manual_tool = 0;
  AlarmFlagsRecord alarms;
  LoadedProgramRecord program;
  std::vector<BlockRecord> program_blocks;
  std::vector<BlockRecord> card_blocks;
  std::wstring current_program_file;
  std::vector<std::wstring> program_lines;
  int32_t program_text_generation = 0;
  uint64_t card_blocks_revision = 0;
  ProgramExtentsRecord extents;
  int32_t resume_first_block = 0;
  LineSelectionRecord line_selection;
  SimulationStateRecord simulation;
  ScreenServices screen;
  // What waits for the end of the tick.
  bool inside_tick = false;
  bool after_tick_running = false;
  struct QueuedBox {
    std::wstring text, caption;
    uint32_t flags = 0;
  };
  std::deque<QueuedBox> queued_boxes;
  std::deque<void (*)()> deferred;
};

// Built on the first call, so it is ready even for code that runs during static initialisation.
MachineState& State() {
  static MachineState state;
  return state;
}

}  // namespace

uint32_t NowMs() {
  uint32_t (*clock)() = State().clock;
  return clock ? clock() : SystemNowMs();
}
void SetNowMsSource(uint32_t (*source)()) { State().clock = source; }

uint64_t NowMs64() {
  MachineState& s = State();
  const uint32_t now = NowMs();
  if (!s.clock64Started) {
    s.clock64Started = true;
    s.clock64 = now;
  } else {
    // The unsigned subtraction survives a wrap: from 0xFFFFFFF0 to 0x10 it adds 32 ms. A source
    // that steps backwards would add almost a full 32-bit range instead.
    s.clock64 += static_cast<uint32_t>(now - s.clock64Last);
  }
  s.clock64Last = now;
  return s.clock64;
}

CardLinkStateRecord& CardLinkState() { return State().link; }
AxisPositions& LivePositions() { return State().positions; }
uint8_t& CardRunState() { return State().card_run_state; }
MachineStatusRecord& MachineStatus() { return State().status; }
OperatorControlsRecord& OperatorControls() { return State().controls; }

int32_t WorkSystemIndex() {
  const int32_t system = State().controls.WorkSystem;
  // 55 gives index 1; 0 or 57 gives 0, so the result can index a three-entry table without a
  // further check.
  return system >= 54 && system <= 56 ? system - 54 : 0;
}

RunControlRecord& RunControl() { return State().run; }
StartAcknowledgementsRecord& StartAcknowledgements() { return State().acks; }
void ClearStartAcknowledgements() { State().acks = StartAcknowledgementsRecord{}; }
AxisWaitStateRecord& AxisWaitState() { return State().axis_wait; }
uint32_t& SequenceStepTick() { return State().sequence_step_tick; }
std::wstring& OperationStatusText() { return State().operation_status_text; }
std::wstring& OperationStatusTitle() { return State().operation_status_title; }
int32_t& PendingManualTool() { return State().pending_manual_tool; }
AlarmFlagsRecord& AlarmFlags() { return State().alarms; }
LoadedProgramRecord& LoadedProgram() { return State().program; }
std::vector<BlockRecord>& ProgramBlocks() { return State().program_blocks; }
std::vector<BlockRecord>& CardBlocks() { return State().card_blocks; }
uint64_t& CardBlocksRevision() { return State().card_blocks_revision; }
std::wstring& CurrentProgramFile() { return State().current_program_file; }
std::vector<std::wstring>& ProgramLines() { return State().program_lines; }
int32_t& ProgramTextGeneration() { return State().program_text_generation; }
ProgramExtentsRecord& ProgramExtents() { return State().extents; }
int32_t& ResumeFirstBlock() { return State().resume_first_block; }
LineSelectionRecord& LineSelection() { return State().line_selection; }
SimulationStateRecord& SimulationState() { return State().simulation; }
ScreenServices& Screen() { return State().screen; }

void RedrawPanel(PanelId panel, bool erase) {
  if (auto redraw = State().screen.Redraw) redraw(panel, erase);
}

void BeepRefused() {
  if (auto beep = State().screen.Beep) beep();
}

int ShowBox(const std::wstring& text, const std::wstring& caption, uint32_t flags) {
  if (State().inside_tick) {
    // The strings are copied, since the caller's own may be gone by the time the box shows.
    State().queued_boxes.push_back({text, caption, flags});
    return kBoxResultOk;
  }
  auto box = State().screen.Box;
  return box ? box(text, caption, flags) : kBoxResultOk;
}

void SetInsideTick(bool inside) { State().inside_tick = inside; }
bool InsideTick() { return State().inside_tick; }

void DeferUntilAfterTick(void (*action)()) {
  // Null is dropped here, which lets the drain call each entry unchecked. The same action queued
  // twice runs twice.
  if (action) State().deferred.push_back(action);
}

void RunAfterTickWork() {
  MachineState& s = State();
  if (s.after_tick_running || s.inside_tick) return;
  // The destructor lowers the flag even when an action or a box throws; left raised, it would make
  // every later call return at once and the queues would never empty.
  struct Running {
    bool& flag;
    explicit Running(bool& f) : flag(f) { flag = true; }
    ~Running() { flag = false; }
  } running(s.after_tick_running);
  while (!s.deferred.empty() || !s.queued_boxes.empty()) {
    // Tested again before each box: with boxes A and B waiting, an action deferred while A is open
    // runs before B.
    if (!s.deferred.empty()) {
      void (*action)() = s.deferred.front();
      // Removed before the call, so an action that throws is not run again on the next drain.
      s.deferred.pop_front();
      action();
      continue;
    }
    // Moved out and popped first, because ticks running while the box is open may add to this
    // queue.
    MachineState::QueuedBox box = std::move(s.queued_boxes.front());
    s.queued_boxes.pop_front();
    // Without a box service the entry is discarded, so the loop still ends.
    if (auto show = s.screen.Box) show(box.text, box.caption, box.flags);
  }
}

size_t QueuedBoxCount() { return State().queued_boxes.size(); }

void ResetMachineStateForTest() {
  // The address text is fixed at build time, not run-time state.
  CardLinkStateRecord link;
  static_assert(sizeof link.CardIpText == sizeof State().link.CardIpText);
  // An array member cannot be assigned, so the text is copied byte by byte, terminator included.
  for (size_t i = 0; i < sizeof link.CardIpText; ++i) link.CardIpText[i] = State().link.CardIpText[i];
  // The revision only grows: a picture kept from before the reset must not match.
  const uint64_t revision = State().card_blocks_revision + 1;
  // Overwrites the object in place: references from the accessors stay valid, but the clock
  // source, queues and tick flags are cleared too. The address and revision must therefore be
  // saved before this line and restored after it.
  State() = MachineState{};
  State().link = link;
  State().card_blocks_revision = revision;
}
