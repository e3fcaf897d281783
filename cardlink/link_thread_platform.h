// The platform side of the exchange thread: starting the one thread at
// time-critical priority, asking it to stop, waiting a bounded time for its
// end, and its cycle timer (1 ms system timer resolution and a
// high-resolution waitable timer with the ordinary one as fallback on
// Windows; an absolute-deadline sleep natively). The thread body itself is
// link_thread.cpp's. At most one thread exists at a time.
#pragma once

// Starts body on a new thread; false when none could be created or one
// still exists.
bool LinkThreadStart(void (*body)());
// Wakes the thread's timer wait so it sees its run flag cleared.
void LinkThreadRequestStop();
// Waits up to timeout_ms for the thread to end; true when none runs any
// more (its handle is released then). A thread that is still running stays
// held, never forgotten.
bool LinkThreadWaitEnd(int timeout_ms);
// Whether a thread exists (running, or ended but not yet waited for).
bool LinkThreadExists();

// On the exchange thread only:
enum class CycleWait { Due, Stopped, Failed };
// A cycle that starts late is made up by the next ones starting at once,
// for at most this many periods (50 ms): a scheduling stall of the system
// costs the stream no blocks and the period keeps its mean, while a longer
// stall (a reply time-out is 100 ms) starts a new schedule instead of a
// burst of exchanges.
constexpr int kCycleCatchUpPeriods = 25;
// Timer resolution and the timer; false when no timer could be made.
bool CycleTimerOpen();
// Arms the timer once for the next cycle start: period_us after the last
// one, so wake-up delays do not add up; when that moment has passed, the
// next cycle starts at once (a slow exchange is followed at once by the
// next), and a stall of several periods starts a fresh schedule.
bool CycleTimerArm(int period_us);
// Arms the timer afresh, period_us from now, and starts a new schedule
// there.
bool CycleTimerRearm(int period_us);
// Waits for the armed timer or a stop request, at most max_ms.
CycleWait CycleTimerWait(int max_ms);
void CycleTimerClose();
