// The card link's socket layer: socket library start and clean-up, one
// IPv4 TCP client socket with a bounded connect, send, a bounded reply
// receive, and the discard of stale bytes before a send. Winsock 2 on Windows, BSD sockets natively. No link
// state lives here; the connection exports and the exchange thread own the
// handle.
#pragma once

#include <cstddef>
#include <cstdint>

using LinkSocket = intptr_t;
constexpr LinkSocket kNoSocket = -1;

enum class SocketIo { Ok, TimedOut, Closed, Failed };

// One start per successful call, to be paired with one SocketLibraryStop.
bool SocketLibraryStart();
void SocketLibraryStop();

// An IPv4 TCP stream socket, or kNoSocket.
LinkSocket SocketCreateTcp();
// Send and receive time-outs and no-delay; failures are ignored.
void SocketSetOptions(LinkSocket s, int timeout_ms);
// Connects to address:port, giving up after timeout_ms.
bool SocketConnect(LinkSocket s, const uint8_t address[4], uint16_t port, int timeout_ms);
// Reads and drops whatever has already arrived; Closed when the peer closed.
SocketIo SocketDiscardPending(LinkSocket s);
// Sends all bytes (each call bounded by the send time-out).
SocketIo SocketSendAll(LinkSocket s, const uint8_t* bytes, size_t count);
// Receives up to `count` bytes: the first wait is bounded by the socket's
// receive time-out, the rest of a reply that comes in pieces by wait_ms
// from the call. *received tells how many came. Ok only when all came;
// otherwise the reason the wait ended.
SocketIo SocketReceive(LinkSocket s, uint8_t* bytes, size_t count, int wait_ms, size_t* received);
void SocketClose(LinkSocket s);
