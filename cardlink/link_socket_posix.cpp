// BSD socket layer of the card link for the native build, where the tests
// and the benchmark run against the simulator. Mirrors the Winsock file
// call for call; the caller's thread connects, the exchange thread sends
// and receives.
#include "link_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// BSD sockets need no start-up, so this pair only satisfies callers that balance starts and stops.
bool SocketLibraryStart() { return true; }
void SocketLibraryStop() {}

LinkSocket SocketCreateTcp() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  return s < 0 ? kNoSocket : s;
}

void SocketSetOptions(LinkSocket s, int timeout_ms) {
  timeval tv{};
  // Splits milliseconds into seconds and microseconds: 100 gives 0 and 100000, 1500 gives 1 and
  // 500000.
  tv.tv_sec = timeout_ms / 1000;
  tv.tv_usec = (timeout_ms % 1000) * 1000;
  ::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  // Without no-delay, Nagle's algorithm could hold a small request back until earlier data is
  // acknowledged.
  const int one = 1;
  ::setsockopt(static_cast<int>(s), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool SocketConnect(LinkSocket s, const uint8_t address[4], uint16_t port, int timeout_ms) {
  const int fd = static_cast<int>(s);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  // The four bytes are already in network order, so only the port needs converting.
  std::memcpy(&to.sin_addr, address, 4);

  // Non-blocking mode lets poll bound the connect. The old flags are kept because the later sends
  // and receives rely on blocking calls with time-outs.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return false;
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  if (!ok && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    // A socket turns writable when the connect fails as well as when it succeeds; SO_ERROR tells
    // which. A poll that times out returns 0 and counts as failure.
    ok = ::poll(&p, 1, timeout_ms) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
         error == 0;
  }
  if (::fcntl(fd, F_SETFL, flags) < 0) return false;
  return ok;
}

SocketIo SocketDiscardPending(LinkSocket s) {
  uint8_t scratch[256];
  // At most 64 reads of 256 bytes, 16384 in all, so a peer that keeps sending cannot hold the
  // caller here.
  for (int round = 0; round < 64; ++round) {
    const ssize_t n = ::recv(static_cast<int>(s), scratch, sizeof scratch, MSG_DONTWAIT);
    if (n == 0) return SocketIo::Closed;
    // EAGAIN means the queue is empty, which is the normal end of the discard.
    if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? SocketIo::Ok : SocketIo::Failed;
  }
  return SocketIo::Ok;
}

SocketIo SocketSendAll(LinkSocket s, const uint8_t* bytes, size_t count) {
  size_t sent = 0;
  while (sent < count) {
    // MSG_NOSIGNAL turns a broken connection into an error return instead of a SIGPIPE, which by
    // default ends the process.
    const ssize_t n = ::send(static_cast<int>(s), bytes + sent, count - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ? SocketIo::TimedOut : SocketIo::Failed;
    }
    // A partial send continues where it stopped: after 60 of 110 bytes, the next call offers the
    // remaining 50.
    sent += static_cast<size_t>(n);
  }
  return SocketIo::Ok;
}

SocketIo SocketReceive(LinkSocket s, uint8_t* bytes, size_t count, int wait_ms, size_t* received) {
  using Clock = std::chrono::steady_clock;
  // Taken before the first receive, so time spent there shortens the wait for the remaining
  // pieces.
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  const int fd = static_cast<int>(s);
  *received = 0;
  // As the Winsock layer: one blocking receive bounded by the socket's
  // receive time-out, then the rest of a split reply within the bound.
  ssize_t n;
  do {
    n = ::recv(fd, bytes, count, 0);
  } while (n < 0 && errno == EINTR);
  while (true) {
    if (n == 0) return SocketIo::Closed;
    if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? SocketIo::TimedOut : SocketIo::Failed;
    *received += static_cast<size_t>(n);
    if (*received >= count) return SocketIo::Ok;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    int ready;
    do {
      // A passed deadline becomes 0, which still picks up bytes that have already arrived; a
      // negative time-out would make poll wait without limit.
      ready = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return SocketIo::Failed;
    if (ready == 0) return SocketIo::TimedOut;
    do {
      // Appends behind the bytes already held; the top of the loop then judges the result like the
      // first receive.
      n = ::recv(fd, bytes + *received, count - *received, 0);
    } while (n < 0 && errno == EINTR);
  }
}

void SocketClose(LinkSocket s) {
  if (s != kNoSocket) ::close(static_cast<int>(s));
}
