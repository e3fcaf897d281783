// The connection exports: CONNECT_TO_CARD, CONNECT_TO_CLOSE and
// CONNECT_STATUS. They own the socket library reference and hand the
// connected socket to the exchange thread. Caller's thread (the operator
// program's GUI thread); a connection mutex of their own keeps two callers
// from interleaving, and it is never taken by the exchange thread.
#include <mutex>

#include "exchange_cycle.h"
#include "ipv4_text.h"
#include "link_exchange.h"
#include "link_socket.h"
#include "link_thread.h"
#include "plenar_q7.h"

namespace {

constexpr uint16_t kCardPort = 28;
constexpr int kSocketTimeoutMs = 100;   // send and receive time-outs
constexpr int kConnectTimeoutMs = 1000; // longest the caller waits for the card to accept
constexpr int kStopWaitMs = 1000;       // longest a close waits for the exchange thread

struct ConnectionState {
  std::mutex calls;                 // serialises the three exports
  bool socket_library_held = false; // this library holds one socket library start
};
ConnectionState g_connection;

// Stops the exchange thread and drops the socket library reference. A
// thread that does not end in time stays held with its socket and the
// library reference, to be waited for again before the next connect.
void CloseConnection() {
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
  if (ExchangeThreadExists()) return kConnectFailed;  // never a second thread on the same state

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
