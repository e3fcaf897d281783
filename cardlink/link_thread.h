// The exchange thread: one per connection, one exchange every 2 ms until
// the link fails or the caller stops it. It owns the connection's socket
// from its start and closes it exactly once, when it ends. The connection
// exports start and stop it on the caller's thread.
#pragma once

#include "link_socket.h"

// Starts the thread on socket s with status 0; false when no thread could
// be started (the socket then stays the caller's).
bool ExchangeThreadStart(LinkSocket s);
// Clears the run flag, sets the status to closed, wakes the thread and
// waits up to timeout_ms; true when no thread runs any more.
bool ExchangeThreadStop(int timeout_ms);
// Whether a thread from an earlier connection is still held.
bool ExchangeThreadExists();
// Whether the thread exchanges and shall go on (started, not stopped, not
// ended on a fatal status).
bool ExchangeThreadRunning();
// The LinkStatus of the last exchange, or of the last close (4 at load).
int ExchangeLinkStatus();

// For the link benchmark: called on the exchange thread as each cycle
// starts (nullptr, the default, for none). It must not block or allocate.
void SetExchangeCycleObserver(void (*observer)());
