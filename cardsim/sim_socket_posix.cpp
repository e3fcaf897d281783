// BSD socket implementation of the simulator's platform layer (Linux).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "sim_socket.h"

namespace cardsim::net {
namespace {

// Moves bytes over IPv4 TCP streams for the simulator and reports failure through return values.
// Listen, Accept and Connect hand out descriptors that the caller gives back through Close, with
// kNoSocket standing for failure. WaitReadable tells which of two sockets has something, after
// which ReceiveReady reads without blocking; Receive joins both steps for one socket. Addresses
// must be dotted IPv4 text, since no name lookup takes place.
bool MakeAddress(const std::string& address, uint16_t port, sockaddr_in* out) {
  *out = sockaddr_in{};
  out->sin_family = AF_INET;
  out->sin_port = htons(port);
  return inet_pton(AF_INET, address.c_str(), &out->sin_addr) == 1;
}

void SetNoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Returns poll's own result: above 0 ready, 0 timed out, below 0 failed. A signal starts the wait
// anew with the full timeout_ms.
int PollOne(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    int r = poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

}  // namespace

bool StartSockets() { return true; }
void StopSockets() {}

Socket Listen(const std::string& address, uint16_t port) {
  sockaddr_in addr;
  if (!MakeAddress(address, port, &addr)) return kNoSocket;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  int one = 1;
  // Lets a restarted simulator bind while connections of its previous run still linger in
  // TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return kNoSocket;
  }
  return fd;
}

// Tries a bind without SO_REUSEADDR, so it is stricter than Listen. The port is released again
// before the answer is returned.
bool CanBind(const std::string& address, uint16_t port) {
  sockaddr_in addr;
  if (!MakeAddress(address, port, &addr)) return false;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

Socket Connect(const std::string& address, uint16_t port, int timeout_ms) {
  sockaddr_in addr;
  if (!MakeAddress(address, port, &addr)) return kNoSocket;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  int flags = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int r = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // Writable means that the attempt has ended, well or badly, so SO_ERROR has to tell which. On a
  // timeout r keeps its -1 and the socket is closed below.
  if (r != 0 && errno == EINPROGRESS && PollOne(fd, POLLOUT, timeout_ms) > 0) {
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    r = err == 0 ? 0 : -1;
  }
  if (r != 0) {
    close(fd);
    return kNoSocket;
  }
  // Back to blocking mode, because SendAll takes EAGAIN from a full send buffer as a failure.
  fcntl(fd, F_SETFL, flags);
  SetNoDelay(fd);
  return fd;
}

Socket Accept(Socket listener) {
  int fd = accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return kNoSocket;
  SetNoDelay(fd);
  return fd;
}

void WaitReadable(Socket a, Socket b, int timeout_ms, bool* a_ready, bool* b_ready) {
  pollfd p[2];
  int n = 0;
  int ia = -1, ib = -1;
  if (a != kNoSocket) { p[n] = {static_cast<int>(a), POLLIN, 0}; ia = n++; }
  if (b != kNoSocket) { p[n] = {static_cast<int>(b), POLLIN, 0}; ib = n++; }
  *a_ready = *b_ready = false;
  if (n == 0) {
    // With no descriptors poll is a plain sleep, which keeps a caller's loop from spinning.
    poll(nullptr, 0, timeout_ms);
    return;
  }
  // Any event counts as ready, also a hang-up or error, so that the next read finds the closed
  // connection.
  if (poll(p, static_cast<nfds_t>(n), timeout_ms) <= 0) return;
  *a_ready = ia >= 0 && p[ia].revents != 0;
  *b_ready = ib >= 0 && p[ib].revents != 0;
}

int Receive(Socket s, uint8_t* buffer, int length, int timeout_ms) {
  int r = PollOne(static_cast<int>(s), POLLIN, timeout_ms);
  if (r == 0) return 0;
  if (r < 0) return -1;
  return ReceiveReady(s, buffer, length);
}

// Returns the byte count, 0 when nothing is waiting, or -1 when the peer has closed or the socket
// failed. The length must be above 0: recv of zero bytes returns 0, which reads here as a close.
int ReceiveReady(Socket s, uint8_t* buffer, int length) {
  for (;;) {
    ssize_t got = recv(static_cast<int>(s), buffer, static_cast<size_t>(length), MSG_DONTWAIT);
    if (got > 0) return static_cast<int>(got);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return -1;
  }
}

bool SendAll(Socket s, const uint8_t* data, int length) {
  while (length > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // would by default end the process.
    ssize_t sent = send(static_cast<int>(s), data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    length -= static_cast<int>(sent);
  }
  return true;
}

void Close(Socket s) {
  if (s == kNoSocket) return;
  shutdown(static_cast<int>(s), SHUT_RDWR);
  close(static_cast<int>(s));
}

uint32_t ProcessId() { return static_cast<uint32_t>(getpid()); }

}  // namespace cardsim::net
