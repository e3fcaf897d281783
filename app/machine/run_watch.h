// The watch over a run's start and end: a run counts as started only once
// the card was seen executing since its START, it ends only after that
// (a card still reporting "finished" from the last run ends nothing), and a
// START the card never acts on ends in the stop path with "the card did not
// start". Owns the run's start tick and the count of completed runs. The
// start and resume sequences tell it when START_MAC was taken; the
// supervisor tick asks it every tick. GUI thread only.
#pragma once

#include <cstdint>

// START_MAC for the start or resume of a run. Only 0 is taken: 1 (busy, an
// earlier command with fields in the block slots is still on its way) starts
// nothing, so the caller asks again on the next tick; a card that has not
// taken it for kStartRefusedGiveUpMs will not, and the caller gives up.
// A taken start is noted as by NoteRunStarted.
enum class StartCommandAnswer : uint8_t { Taken, AskAgain, GaveUp };
StartCommandAnswer SendStartCommand();
// Forgets an earlier refusal: each start or resume counts its own.
void BeginStartCommand();
constexpr uint32_t kStartRefusedGiveUpMs = 2000;

// START_MAC was taken: RunState is 1 from now and the card is expected to
// execute within kCardStartTimeoutMs plus the start delay the card was sent.
void NoteRunStarted();
constexpr uint32_t kCardStartTimeoutMs = 3000;

// Once per connected tick, after the card's run state was read: notes the
// card executing, and stops the machine when it never did in time.
void WatchRunStart();

// The card has executed since this run's START.
bool RunSeenExecuting();

// The end-of-program check: the card reports finished after it was seen
// executing, the run is on and no tool change is pending. When it holds,
// the run is counted as completed.
bool TakeProgramEnd();

// Runs that ended with the card finished (the part counter follows it).
uint32_t CompletedRunCount();

// Back to the start-up state (tests).
void ResetRunWatchForTest();
