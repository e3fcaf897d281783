// The simulated motion card: a TCP server on the card port that answers
// every 110-byte request with one 110-byte reply, as the real card does.
// It runs on a thread of its own; every public call is thread-safe. Tests
// run it in-process; the cardsim program wraps it with a control port.
// It decodes frames with its own byte offsets, never the link's structures,
// so a layout mistake on either side shows up as a failing test.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cardsim {

constexpr int kFrameSize = 110;
using Frame = std::array<uint8_t, kFrameSize>;

struct Options {
  std::string address = "127.0.0.1";  // IPv4 text to listen on
  uint16_t port = 28;                 // the card port
  uint8_t firmware[3] = {1, 0, 4};    // major, minor, patch
  uint8_t boot[3] = {1, 0, 0};
};

struct Counters {
  uint64_t requests = 0;      // well-formed requests answered or dropped
  uint64_t bad_frames = 0;    // short frames and CRC failures
  uint64_t connections = 0;   // accepted connections so far
};

class CardSimulator {
 public:
  explicit CardSimulator(Options options = {});
  ~CardSimulator();  // stops
  CardSimulator(const CardSimulator&) = delete;
  CardSimulator& operator=(const CardSimulator&) = delete;

  bool Start();  // binds and listens; false when the address cannot be bound
  void Stop();

  // Fault injection: each applies to the next `count` requests.
  void DropReplies(int count);                 // read the request, answer nothing
  void CorruptCrc(int count);                  // answer with a wrong CRC
  void WrongSequence(int count);               // echo a sequence byte the request did not carry
  void PartialReply(int count, int bytes);     // send only the first `bytes` bytes
  void SlowReply(int count, int delay_ms);     // answer after a delay
  void IgnoreVersionQuery(bool ignore);        // never answer service code 5
  void CloseConnection();                      // drop the current client now

  Counters GetCounters() const;
  Frame LastRequest() const;                   // all zero before the first request
  // Waits until at least `count` requests have been seen; false on time-out.
  bool WaitForRequests(uint64_t count, int timeout_ms) const;
  // Protocol violations seen so far (reserved byte not 0, a skipped
  // sequence, a one-shot bit held after its acknowledgement, ...).
  std::vector<std::string> Violations() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A loopback address no other running process uses, so that test programs
// (and the cases ctest runs in parallel) each have their own card port.
std::string UniqueLoopbackAddress();

}  // namespace cardsim
