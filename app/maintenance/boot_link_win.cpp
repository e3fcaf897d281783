// Winsock side of the boot-loader link. The socket library is bound by name
// and never linked, so every call below goes through the bound table. The
// socket and the start-up count are the upload worker's; the binding is
// written under a lock because the GUI thread binds too, and is never undone.
#include "boot_link_win.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "card_link_state_win.h"

#include <atomic>
#include <cstring>

namespace {

struct WinsockEntryPoints {
  decltype(&::WSAStartup) Startup = nullptr;
  decltype(&::WSACleanup) Cleanup = nullptr;
  decltype(&::socket) Socket = nullptr;
  decltype(&::connect) Connect = nullptr;
  decltype(&::send) Send = nullptr;
  decltype(&::recv) Receive = nullptr;
  decltype(&::closesocket) Close = nullptr;
  decltype(&::setsockopt) SetOption = nullptr;
  decltype(&::ioctlsocket) Ioctl = nullptr;
  decltype(&::select) Select = nullptr;
  decltype(&::WSAGetLastError) LastError = nullptr;
};

struct BootLinkState {
  SRWLOCK BindLock = SRWLOCK_INIT;  // guards the binding below
  HMODULE Library = nullptr;        // ws2_32.dll, held for the process once loaded
  WinsockEntryPoints Api;           // complete once Bound is set
  std::atomic<bool> Bound{false};
  SOCKET Socket = INVALID_SOCKET;   // the open link; worker thread only
  int Startups = 0;                 // WSAStartup calls not yet balanced by WSACleanup
};
BootLinkState g_boot;

template <typename Fn>
bool LookUp(HMODULE library, const char* name, Fn* entry) {
  *entry = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
  return *entry != nullptr;
}

bool LookUpAll(HMODULE library, WinsockEntryPoints* api) {
  // Every lookup runs, so that a failure names no particular entry point by
  // accident of order.
  bool all = LookUp(library, "WSAStartup", &api->Startup);
  all &= LookUp(library, "WSACleanup", &api->Cleanup);
  all &= LookUp(library, "socket", &api->Socket);
  all &= LookUp(library, "connect", &api->Connect);
  all &= LookUp(library, "send", &api->Send);
  all &= LookUp(library, "recv", &api->Receive);
  all &= LookUp(library, "closesocket", &api->Close);
  all &= LookUp(library, "setsockopt", &api->SetOption);
  all &= LookUp(library, "ioctlsocket", &api->Ioctl);
  all &= LookUp(library, "select", &api->Select);
  all &= LookUp(library, "WSAGetLastError", &api->LastError);
  return all;
}

const WinsockEntryPoints& Api() { return g_boot.Api; }

// FD_ISSET would call into the library behind the binding's back.
bool InSet(const fd_set& set, SOCKET s) {
  for (u_int i = 0; i < set.fd_count; ++i) {
    if (set.fd_array[i] == s) return true;
  }
  return false;
}

fd_set SetOf(SOCKET s) {
  fd_set set{};
  set.fd_count = 1;
  set.fd_array[0] = s;
  return set;
}

void CloseSocket(SOCKET s) {
  if (s != INVALID_SOCKET) Api().Close(s);
}

// Closes s and reports code: the one way out of a failed connection.
bool FailConnect(SOCKET s, int code, int* error) {
  CloseSocket(s);
  *error = code;
  return false;
}

// A TCP socket, starting the socket library once when it has not been
// started yet; INVALID_SOCKET with *error set otherwise.
SOCKET CreateTcpSocket(int* error) {
  SOCKET s = Api().Socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s != INVALID_SOCKET) return s;
  const int code = Api().LastError();
  if (code != WSANOTINITIALISED) {
    *error = code;
    return INVALID_SOCKET;
  }
  WSADATA data;
  const int started = Api().Startup(MAKEWORD(2, 2), &data);
  if (started != 0) {  // the library reports a failed start in the result, not in its last error
    *error = started;
    return INVALID_SOCKET;
  }
  ++g_boot.Startups;
  s = Api().Socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) *error = Api().LastError();
  return s;
}

bool SetBlocking(SOCKET s, bool blocking) {
  u_long nonblocking = blocking ? 0 : 1;
  return Api().Ioctl(s, FIONBIO, &nonblocking) == 0;
}

class BootSocketTransport final : public BootTransport {
 public:
  bool IsOpen() const override { return g_boot.Socket != INVALID_SOCKET; }
  int Send(const uint8_t* data, int length) override {
    return Api().Send(g_boot.Socket, reinterpret_cast<const char*>(data), length, 0);
  }
  int Receive(uint8_t* data, int length) override {
    return Api().Receive(g_boot.Socket, reinterpret_cast<char*>(data), length, 0);
  }
};

}  // namespace

bool BindWinsock() {
  if (g_boot.Bound.load(std::memory_order_acquire)) return true;
  AcquireSRWLockExclusive(&g_boot.BindLock);
  if (!g_boot.Bound.load(std::memory_order_relaxed)) {
    if (!g_boot.Library) g_boot.Library = LoadLibraryW(L"ws2_32.dll");
    WinsockEntryPoints api;
    if (g_boot.Library && LookUpAll(g_boot.Library, &api)) {
      g_boot.Api = api;
      g_boot.Bound.store(true, std::memory_order_release);
    }
  }
  const bool bound = g_boot.Bound.load(std::memory_order_relaxed);
  ReleaseSRWLockExclusive(&g_boot.BindLock);
  return bound;
}

bool StartBootSocketLibrary() {
  if (!BindWinsock()) return false;
  WSADATA data;
  if (Api().Startup(MAKEWORD(2, 2), &data) != 0) return false;
  ++g_boot.Startups;
  return true;
}

void CleanUpBootSocketLibrary() {
  // A socket does not outlive the library's last clean-up.
  CloseBootLink();
  if (g_boot.Bound.load(std::memory_order_acquire)) {
    for (; g_boot.Startups > 0; --g_boot.Startups) Api().Cleanup();
  }
  g_boot.Startups = 0;
}

int BootSocketLibraryStartups() { return g_boot.Startups; }

bool IsBootLinkOpen() { return g_boot.Socket != INVALID_SOCKET; }

void CloseBootLink() {
  CloseSocket(g_boot.Socket);
  g_boot.Socket = INVALID_SOCKET;
}

bool ConnectBootloader(int* error) {
  return ConnectBootloaderTo(ParseCardIpAddress(), kBootLoaderPort, error);
}

bool ConnectBootloaderTo(uint32_t address, uint16_t port, int* error) {
  int unused = 0;
  if (!error) error = &unused;
  CloseBootLink();
  *error = 0;
  if (address == 0) {
    *error = kBootErrorNoCardAddress;
    return false;
  }
  if (!BindWinsock()) {
    *error = kBootErrorNoSocketLibrary;
    return false;
  }
  const SOCKET s = CreateTcpSocket(error);
  if (s == INVALID_SOCKET) return false;

  if (!SetBlocking(s, false)) return FailConnect(s, Api().LastError(), error);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = address;  // already in network byte order
  const uint8_t port_bytes[2] = {static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port & 0xFF)};
  static_assert(sizeof to.sin_port == sizeof port_bytes);
  std::memcpy(&to.sin_port, port_bytes, sizeof port_bytes);
  if (Api().Connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    const int code = Api().LastError();
    if (code != WSAEWOULDBLOCK) return FailConnect(s, code, error);
    fd_set writable = SetOf(s);
    fd_set failed = SetOf(s);
    timeval wait{};
    wait.tv_sec = kBootConnectWaitMs / 1000;
    wait.tv_usec = (kBootConnectWaitMs % 1000) * 1000;
    const int ready = Api().Select(0, nullptr, &writable, &failed, &wait);
    if (ready <= 0 || !InSet(writable, s) || InSet(failed, s)) {
      return FailConnect(s, ready == 0 ? WSAETIMEDOUT : WSAECONNREFUSED, error);
    }
  }

  // Without the time-outs a silent loader would hold the worker for ever,
  // so failing to set them fails the connection.
  const DWORD timeout = kBootSocketTimeoutMs;
  const char* timeout_bytes = reinterpret_cast<const char*>(&timeout);
  if (!SetBlocking(s, true) || Api().SetOption(s, SOL_SOCKET, SO_RCVTIMEO, timeout_bytes, sizeof timeout) != 0 ||
      Api().SetOption(s, SOL_SOCKET, SO_SNDTIMEO, timeout_bytes, sizeof timeout) != 0) {
    return FailConnect(s, Api().LastError(), error);
  }
  const BOOL no_delay = TRUE;  // one small frame each way: never hold it back
  Api().SetOption(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay), sizeof no_delay);
  g_boot.Socket = s;
  return true;
}

BootExchangeResult ExchangeOverBootLink(BootFrame& request, BootFrame& reply, BootExchangeMode mode) {
  BootSocketTransport link;
  return ExchangeBootFrame(link, request, reply, mode);
}

bool BootFrameExchange(BootFrame& request, BootFrame& reply, bool read_back) {
  const BootExchangeMode mode = read_back ? BootExchangeMode::ReadBack : BootExchangeMode::Ordinary;
  return ExchangeOverBootLink(request, reply, mode).Status == BootExchangeStatus::Ok;
}
