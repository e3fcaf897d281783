// The connection exports: CONNECT_TO_CARD, CONNECT_TO_CLOSE,
// CONNECT_STATUS and COMMANDS_PENDING. They own the socket library
// reference and hand the connected socket to the exchange thread. Caller's
// thread (the operator program's GUI thread); a connection mutex of their
// own keeps two callers from interleaving, and it is never taken by the
// exchange thread.
#include <chrono>
#include <mutex>
#include <thread>

#include "exchange_cycle.h"
#include "ipv4_text.h"
#include "link_exchange.h"
#include "link_socket.h"
#include "link_state.h"
#include "link_thread.h"
#include "plenar_q7.h"

namespace {

constexpr uint16_t kCardPort = 28;
constexpr int kSocketTimeoutMs = 100;   // send and receive time-outs
constexpr int kConnectTimeoutMs = 1000; // longest the caller waits for the card to accept
constexpr int kStopWaitMs = 1000;       // longest a close waits for the exchange thread
// Longest a close lets the running link carry out what was set before it:
// one reply time-out and a good exchange after it.
constexpr auto kCloseFlushTime = std::chrono::milliseconds(150);

struct ConnectionState {
  std::mutex calls;                 // serialises the three exports
  bool socket_library_held = false; // this library holds one socket library start
};
ConnectionState g_connection;

// While the link runs, lets the request as it stands go out to the card
// and be answered, so that a stop or an output switched off just before
// the close reaches the card; bounded, and at once when the link has
// already ended.
void LetTheRequestGoOut() {
  uint64_t after;
  {
    LinkLock lock;
    after = LinkFramesPrepared();
  }
  const auto until = std::chrono::steady_clock::now() + kCloseFlushTime;
  while (ExchangeThreadRunning() && std::chrono::steady_clock::now() < until) {
    {
      LinkLock lock;
      if (LinkRequestAnsweredSince(after)) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Stops the exchange thread and drops the socket library reference. A
// thread that does not end in time stays held with its socket and the
// library reference, to be waited for again before the next connect.
void CloseConnection() {
  LetTheRequestGoOut();
  if (!ExchangeThreadStop(kStopWaitMs)) return;
  if (g_connection.socket_library_held) {
    SocketLibraryStop();
    g_connection.socket_library_held = false;
  }
}

}  // namespace

extern "C" int CONNECT_TO_CARD(int /*ignored*/, const char* address) {
  std::lock_guard<std::mutex> calls(g_connection.calls);
  CloseConnection();
  if (ExchangeThreadExists()) return kConnectThreadStillRunning;  // never a second thread on the same state

  if (!SocketLibraryStart()) return kConnectNoSocketLibrary;
  g_connection.socket_library_held = true;
  const LinkSocket s = SocketCreateTcp();
  if (s == kNoSocket) {
    CloseConnection();
    return kConnectNoSocket;
  }
  SocketSetOptions(s, kSocketTimeoutMs);
  uint8_t ip[4];
  if (!ParseIpv4Text(address, ip) || !SocketConnect(s, ip, kCardPort, kConnectTimeoutMs)) {
    SocketClose(s);
    CloseConnection();
    return kConnectFailed;
  }
  LinkExchangeResetForConnect();
  if (!ExchangeThreadStart(s)) {
    SocketClose(s);
    CloseConnection();
    return kConnectFailed;
  }
  return kConnectOk;
}

extern "C" int CONNECT_TO_CLOSE(void) {
  std::lock_guard<std::mutex> calls(g_connection.calls);
  CloseConnection();
  return kLinkClosed;
}

extern "C" int CONNECT_STATUS(void) { return ExchangeLinkStatus(); }

extern "C" int COMMANDS_PENDING(void) {
  if (!ExchangeThreadRunning()) return -1;
  LinkLock lock;
  return LinkUnsentCommands();
}
