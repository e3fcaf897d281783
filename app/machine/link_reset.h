// What a new connection to the card clears: every run, job and alarm state
// of the operator program goes back to idle, the card's outputs are
// switched off and the loaded program is discarded (the operator loads it
// again), so nothing of the lost connection's run carries over. GUI thread.
#pragma once

// Called once after each successful (re)connection, before the settings push.
void ResetRunStateOnConnect();
