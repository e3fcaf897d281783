// The run's start and end as the card shows them. GUI thread only.
#include "run_watch.h"

#include "card_calls.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "runtime_settings.h"
#include "ui_texts.h"

namespace {

struct RunWatchState {
  bool started = false;        // a START_MAC was taken for the run now on
  bool seen_executing = false; // the card reported executing since
  uint32_t start_tick = 0;     // ms of the START_MAC
  uint32_t completed = 0;      // runs that ended with the card finished
  bool start_refused = false;  // START_MAC answered busy since BeginStartCommand
  uint32_t refused_since = 0;  // ms of the first refusal
};

RunWatchState& W() {
  static RunWatchState state;
  return state;
}

}  // namespace

void BeginStartCommand() { W().start_refused = false; }

StartCommandAnswer SendStartCommand() {
  RunWatchState& w = W();
  if (Card().START_MAC && Card().START_MAC() == 0) {
    w.start_refused = false;
    NoteRunStarted();
    return StartCommandAnswer::Taken;
  }
  if (!w.start_refused) {
    w.start_refused = true;
    w.refused_since = NowMs();
    return StartCommandAnswer::AskAgain;
  }
  return NowMs() - w.refused_since >= kStartRefusedGiveUpMs ? StartCommandAnswer::GaveUp
                                                            : StartCommandAnswer::AskAgain;
}

void NoteRunStarted() {
  RunWatchState& w = W();
  w.started = true;
  w.seen_executing = false;
  w.start_tick = NowMs();
}

void WatchRunStart() {
  RunWatchState& w = W();
  if (RunControl().RunState != kRunRunning) {
    w.started = false;
    return;
  }
  if (!w.started) {
    // A run that began without a START seen here (the tests, a resume that
    // predates this watch) counts from now.
    NoteRunStarted();
  }
  if (CardRunState() == kCardExecuting) {
    w.seen_executing = true;
    return;
  }
  if (w.seen_executing) return;
  // The card may wait its start delay (the spindle's run-up) before it runs.
  const uint32_t limit = kCardStartTimeoutMs + MotionParams().StartDelay;
  if (static_cast<uint32_t>(NowMs() - w.start_tick) < limit) return;
  w.started = false;
  StopMachine(StopCause::CardDidNotStart);
  ShowBox(UiPick(L"Başlatma iptal: kart başlamadı.", L"Start cancelled: the card did not start."),
          UiPick(L"Başlatma", L"Start"), kBoxOk | kBoxIconWarning);
}

bool RunSeenExecuting() { return W().started && W().seen_executing; }

bool TakeProgramEnd() {
  const RunControlRecord& run = RunControl();
  if (CardRunState() != kCardFinished || run.RunState != kRunRunning || run.ToolChangePhase != 0 ||
      run.CardRequestedTool > 0 || !RunSeenExecuting())
    return false;
  W().started = false;
  ++W().completed;
  return true;
}

uint32_t CompletedRunCount() { return W().completed; }

void ResetRunWatchForTest() { W() = RunWatchState{}; }
