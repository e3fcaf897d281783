// Line framing of the control port over the simulator's socket layer.
// Lines end in "\n" (a "\r" before it is dropped); a line longer than 4 KiB
// is refused with an error reply and skipped.
#include "control_server.h"

#include "control_protocol.h"
#include "sim_socket.h"

namespace cardsim {
namespace {

constexpr size_t kLineLimit = 4096;

bool Reply(net::Socket client, const std::string& text) {
  std::string line = text + "\n";
  return net::SendAll(client, reinterpret_cast<const uint8_t*>(line.data()), static_cast<int>(line.size()));
}

}  // namespace

bool ServeControl(CardSimulator& sim, const std::string& address, uint16_t port,
                  const std::atomic<bool>& keep_running) {
  if (!net::StartSockets()) return false;
  net::Socket listener = net::Listen(address, port);
  if (listener == net::kNoSocket) {
    net::StopSockets();
    return false;
  }
  net::Socket client = net::kNoSocket;
  std::string pending;
  bool overlong = false;
  bool quit = false;
  while (!quit && keep_running.load()) {
    bool listener_ready = false, client_ready = false;
    // A second client waits in the backlog until the first one leaves.
    net::WaitReadable(client == net::kNoSocket ? listener : net::kNoSocket, client, 50, &listener_ready, &client_ready);
    if (listener_ready) {
      client = net::Accept(listener);
      pending.clear();
      overlong = false;
    }
    if (client == net::kNoSocket || !client_ready) continue;
    uint8_t buffer[512];
    int got = net::Receive(client, buffer, sizeof buffer, 0);
    if (got < 0) {
      net::Close(client);
      client = net::kNoSocket;
      continue;
    }
    for (int i = 0; i < got && !quit; ++i) {
      char ch = static_cast<char>(buffer[i]);
      if (ch != '\n') {
        if (pending.size() < kLineLimit) {
          pending += ch;
        } else {
          overlong = true;
        }
        continue;
      }
      if (!pending.empty() && pending.back() == '\r') pending.pop_back();
      ControlReply r = overlong ? ControlReply{"err line too long"} : RunControlCommand(sim, pending);
      pending.clear();
      overlong = false;
      Reply(client, r.text);
      quit = r.quit;
    }
  }
  net::Close(client);
  net::Close(listener);
  net::StopSockets();
  return true;
}

}  // namespace cardsim
