// Winsock 2 layer of the card link: the sockets of the shipped library.
// The caller's thread starts the library and connects; the exchange thread
// sends and receives. The reply is awaited in a blocking receive bounded
// by the socket's receive time-out: under Wine a select costs a good part
// of the 2 ms cycle, a blocking receive almost nothing. Every wait is
// bounded so a silent card can never hold either thread.
#include "link_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstring>

namespace {

SOCKET Raw(LinkSocket s) { return static_cast<SOCKET>(s); }

bool IsTimeoutError(int error) { return error == WSAETIMEDOUT || error == WSAEWOULDBLOCK; }

// select() with one socket: 1 ready, 0 not within the wait, -1 error.
int WaitReadable(SOCKET s, int wait_ms) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval tv{};
  tv.tv_sec = wait_ms / 1000;
  tv.tv_usec = (wait_ms % 1000) * 1000;
  const int n = ::select(0, &readable, nullptr, nullptr, &tv);
  return n == SOCKET_ERROR ? -1 : (n > 0 ? 1 : 0);
}

}  // namespace

bool SocketLibraryStart() {
  WSADATA data;
  return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

void SocketLibraryStop() { ::WSACleanup(); }

LinkSocket SocketCreateTcp() {
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  return s == INVALID_SOCKET ? kNoSocket : static_cast<LinkSocket>(s);
}

void SocketSetOptions(LinkSocket s, int timeout_ms) {
  const DWORD timeout = static_cast<DWORD>(timeout_ms);
  ::setsockopt(Raw(s), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  ::setsockopt(Raw(s), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  const BOOL one = TRUE;
  ::setsockopt(Raw(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

bool SocketConnect(LinkSocket s, const uint8_t address[4], uint16_t port, int timeout_ms) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  std::memcpy(&to.sin_addr, address, 4);

  u_long nonblocking = 1;
  if (::ioctlsocket(Raw(s), FIONBIO, &nonblocking) != 0) return false;
  bool ok = ::connect(Raw(s), reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  if (!ok && ::WSAGetLastError() == WSAEWOULDBLOCK) {
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(Raw(s), &writable);
    FD_SET(Raw(s), &failed);
    timeval tv{};
    tv.tv_sec = timeout_ms / 1000;
    tv.tv_usec = (timeout_ms % 1000) * 1000;
    int error = 0;
    int length = sizeof error;
    ok = ::select(0, nullptr, &writable, &failed, &tv) > 0 && FD_ISSET(Raw(s), &writable) &&
         ::getsockopt(Raw(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == 0 && error == 0;
  }
  nonblocking = 0;
  if (::ioctlsocket(Raw(s), FIONBIO, &nonblocking) != 0) return false;
  return ok;
}

SocketIo SocketDiscardPending(LinkSocket s) {
  // FIONREAD asks the socket without a wait, which costs far less than a
  // select under Wine; a peer that has closed shows in the next receive.
  char scratch[256];
  for (int round = 0; round < 64; ++round) {
    u_long available = 0;
    if (::ioctlsocket(Raw(s), FIONREAD, &available) != 0) return SocketIo::Failed;
    if (available == 0) return SocketIo::Ok;
    const int want = available < sizeof scratch ? static_cast<int>(available) : static_cast<int>(sizeof scratch);
    const int n = ::recv(Raw(s), scratch, want, 0);
    if (n == 0) return SocketIo::Closed;
    if (n == SOCKET_ERROR) return IsTimeoutError(::WSAGetLastError()) ? SocketIo::Ok : SocketIo::Failed;
  }
  return SocketIo::Ok;
}

SocketIo SocketSendAll(LinkSocket s, const uint8_t* bytes, size_t count) {
  size_t sent = 0;
  while (sent < count) {
    const int n = ::send(Raw(s), reinterpret_cast<const char*>(bytes + sent), static_cast<int>(count - sent), 0);
    if (n == SOCKET_ERROR || n == 0)
      return (n == SOCKET_ERROR && IsTimeoutError(::WSAGetLastError())) ? SocketIo::TimedOut : SocketIo::Failed;
    sent += static_cast<size_t>(n);
  }
  return SocketIo::Ok;
}

SocketIo SocketReceive(LinkSocket s, uint8_t* bytes, size_t count, int wait_ms, size_t* received) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  *received = 0;
  // The whole reply in one call as a rule; the socket's receive time-out
  // (SocketSetOptions) bounds this first wait.
  int n = ::recv(Raw(s), reinterpret_cast<char*>(bytes), static_cast<int>(count), 0);
  while (true) {
    if (n == 0) return SocketIo::Closed;
    if (n == SOCKET_ERROR) return IsTimeoutError(::WSAGetLastError()) ? SocketIo::TimedOut : SocketIo::Failed;
    *received += static_cast<size_t>(n);
    if (*received >= count) return SocketIo::Ok;
    // A reply that came in pieces: the rest only within what is left of
    // the bound, however the card trickles it.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const int ready = WaitReadable(Raw(s), left > 0 ? static_cast<int>(left) : 0);
    if (ready < 0) return SocketIo::Failed;
    if (ready == 0) return SocketIo::TimedOut;
    n = ::recv(Raw(s), reinterpret_cast<char*>(bytes + *received), static_cast<int>(count - *received), 0);
  }
}

void SocketClose(LinkSocket s) {
  if (s != kNoSocket) ::closesocket(Raw(s));
}
