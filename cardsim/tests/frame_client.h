// A minimal card client for the simulator's own tests: builds requests with
// the simulator's byte offsets, sends them and reads replies with bounded
// waits. Not the link library: these tests check the card side alone.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "card_simulator.h"
#include "sim_socket.h"
#include "sim_wire.h"

namespace cardsim::testing {

inline Frame SealedRequest(uint8_t sequence) {
  Frame f{};
  f[wire::kReqSequence] = sequence;
  wire::SealFrame(f.data());
  return f;
}

class FrameClient {
 public:
  FrameClient() { net::StartSockets(); }
  ~FrameClient() {
    Disconnect();
    net::StopSockets();
  }
  bool Connect(const std::string& address, uint16_t port = 28) {
    Disconnect();
    socket_ = net::Connect(address, port, 2000);
    return socket_ != net::kNoSocket;
  }
  void Disconnect() {
    net::Close(socket_);
    socket_ = net::kNoSocket;
  }
  bool SendRaw(const uint8_t* data, int length) { return net::SendAll(socket_, data, length); }
  bool Send(Frame f) {
    wire::SealFrame(f.data());
    return SendRaw(f.data(), kFrameSize);
  }
  // Bytes read into `out` until 110 have arrived or `timeout_ms` passed.
  int Read(Frame* out, int timeout_ms) {
    int have = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (have < kFrameSize) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      int got = net::Receive(socket_, out->data() + have, kFrameSize - have, static_cast<int>(left));
      if (got < 0) return have > 0 ? have : -1;
      have += got;
    }
    return have;
  }
  // One exchange: send, then a whole reply with a good check, else false.
  bool Exchange(const Frame& request, Frame* reply, int timeout_ms = 1000) {
    if (!Send(request)) return false;
    return Read(reply, timeout_ms) == kFrameSize && wire::FrameCrcOk(reply->data());
  }

 private:
  net::Socket socket_ = net::kNoSocket;
};

}  // namespace cardsim::testing
