// Winsock 2 implementation of the simulator's platform layer (Windows, Wine).
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "sim_socket.h"

namespace cardsim::net {
namespace {

// Does the socket work over Winsock with the same calls and results as the POSIX side, using
// select in place of poll. StartSockets must succeed before any other socket call, and StopSockets
// balances it at the end. Connect and Accept give blocking sockets, so reads rely on a readiness
// check first: WaitReadable before ReceiveReady, or Receive, which does both.
bool MakeAddress(const std::string& address, uint16_t port, sockaddr_in* out) {
  *out = sockaddr_in{};
  out->sin_family = AF_INET;
  out->sin_port = htons(port);
  return inet_pton(AF_INET, address.c_str(), &out->sin_addr) == 1;
}

SOCKET Raw(Socket s) { return static_cast<SOCKET>(s); }

void SetNoDelay(SOCKET s) {
  BOOL one = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

// Splits milliseconds into the two fields select wants: 1500 becomes 1 s and 500000 µs. Expects 0
// or more.
timeval Timeout(int ms) {
  timeval tv;
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return tv;
}

}  // namespace

bool StartSockets() {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

void StopSockets() { WSACleanup(); }

Socket Listen(const std::string& address, uint16_t port) {
  sockaddr_in addr;
  if (!MakeAddress(address, port, &addr)) return kNoSocket;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return kNoSocket;
  BOOL one = TRUE;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one);
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 4) != 0) {
    closesocket(s);
    return kNoSocket;
  }
  return static_cast<Socket>(s);
}

// Leaves out SO_REUSEADDR, which on Windows can let a bind succeed on a port that another socket
// is using.
bool CanBind(const std::string& address, uint16_t port) {
  sockaddr_in addr;
  if (!MakeAddress(address, port, &addr)) return false;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  bool ok = bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  closesocket(s);
  return ok;
}

Socket Connect(const std::string& address, uint16_t port, int timeout_ms) {
  sockaddr_in addr;
  if (!MakeAddress(address, port, &addr)) return kNoSocket;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return kNoSocket;
  u_long nonblocking = 1;
  ioctlsocket(s, FIONBIO, &nonblocking);
  int r = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // WSAEWOULDBLOCK is the normal answer of a non-blocking connect that is under way; any other
  // error leaves r non-zero and ends below.
  if (r != 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    // Winsock reports a failed connect in the exception set and not as writable. Watching both
    // ends the wait at once on a refusal instead of at the timeout.
    FD_SET(s, &failed);
    timeval tv = Timeout(timeout_ms);
    r = (select(0, nullptr, &writable, &failed, &tv) > 0 && FD_ISSET(s, &writable)) ? 0 : -1;
  }
  if (r != 0) {
    closesocket(s);
    return kNoSocket;
  }
  // Back to blocking mode, since SendAll treats every send error as final, WSAEWOULDBLOCK
  // included.
  nonblocking = 0;
  ioctlsocket(s, FIONBIO, &nonblocking);
  SetNoDelay(s);
  return static_cast<Socket>(s);
}

Socket Accept(Socket listener) {
  SOCKET s = accept(Raw(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) return kNoSocket;
  SetNoDelay(s);
  return static_cast<Socket>(s);
}

void WaitReadable(Socket a, Socket b, int timeout_ms, bool* a_ready, bool* b_ready) {
  *a_ready = *b_ready = false;
  fd_set readable;
  FD_ZERO(&readable);
  if (a != kNoSocket) FD_SET(Raw(a), &readable);
  if (b != kNoSocket) FD_SET(Raw(b), &readable);
  // Winsock's select fails at once when all its sets are empty, so the wait has to be a Sleep.
  if (a == kNoSocket && b == kNoSocket) {
    Sleep(static_cast<DWORD>(timeout_ms));
    return;
  }
  timeval tv = Timeout(timeout_ms);
  // On success select leaves just the ready sockets in the set, which the tests below read back. A
  // timeout or failure leaves both results false.
  if (select(0, &readable, nullptr, nullptr, &tv) <= 0) return;
  *a_ready = a != kNoSocket && FD_ISSET(Raw(a), &readable);
  *b_ready = b != kNoSocket && FD_ISSET(Raw(b), &readable);
}

int Receive(Socket s, uint8_t* buffer, int length, int timeout_ms) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(Raw(s), &readable);
  timeval tv = Timeout(timeout_ms);
  int r = select(0, &readable, nullptr, nullptr, &tv);
  if (r == 0) return 0;
  if (r < 0) return -1;
  return ReceiveReady(s, buffer, length);
}

// On a blocking socket recv waits for data, so call this after the socket was reported readable. A
// return of 0 from recv is an orderly close and becomes -1, while 0 to the caller means nothing
// yet.
int ReceiveReady(Socket s, uint8_t* buffer, int length) {
  int got = recv(Raw(s), reinterpret_cast<char*>(buffer), length, 0);
  if (got > 0) return got;
  if (got < 0 && WSAGetLastError() == WSAEWOULDBLOCK) return 0;
  return -1;
}

bool SendAll(Socket s, const uint8_t* data, int length) {
  while (length > 0) {
    int sent = send(Raw(s), reinterpret_cast<const char*>(data), length, 0);
    if (sent <= 0) return false;
    // A send may take part of the data: if 60 of 110 bytes go out, the next round offers the
    // remaining 50.
    data += sent;
    length -= sent;
  }
  return true;
}

void Close(Socket s) {
  if (s == kNoSocket) return;
  shutdown(Raw(s), SD_BOTH);
  closesocket(Raw(s));
}

uint32_t ProcessId() { return static_cast<uint32_t>(GetCurrentProcessId()); }

}  // namespace cardsim::net
