// The simulator's whole platform layer: a few blocking TCP calls with
// bounded waits, the process id, and socket library start-up. One POSIX and
// one Winsock implementation; everything above is platform-free. Calls are
// thread-safe in the sense of the underlying socket API.
#pragma once

#include <cstdint>
#include <string>

namespace cardsim::net {

using Socket = intptr_t;
constexpr Socket kNoSocket = -1;

// Start and release the socket library (a no-op on POSIX); balanced calls.
bool StartSockets();
void StopSockets();

// A listening IPv4 TCP socket with SO_REUSEADDR, or kNoSocket.
Socket Listen(const std::string& address, uint16_t port);
// True when address:port can be bound right now (nothing listening there,
// no lingering connection); the probe socket is closed again.
bool CanBind(const std::string& address, uint16_t port);
// A connected socket with no-delay set, or kNoSocket after timeout_ms.
Socket Connect(const std::string& address, uint16_t port, int timeout_ms);
// Accepts one pending connection (no-delay set), or kNoSocket.
Socket Accept(Socket listener);
// Waits until `a` or `b` (either may be kNoSocket) is readable.
void WaitReadable(Socket a, Socket b, int timeout_ms, bool* a_ready, bool* b_ready);
// Bytes received (> 0), 0 when nothing arrived within timeout_ms, -1 when
// the peer closed or the socket failed.
int Receive(Socket s, uint8_t* buffer, int length, int timeout_ms);
// As Receive, for a socket already reported readable: no further wait.
int ReceiveReady(Socket s, uint8_t* buffer, int length);
bool SendAll(Socket s, const uint8_t* data, int length);
void Close(Socket s);

uint32_t ProcessId();

}  // namespace cardsim::net
