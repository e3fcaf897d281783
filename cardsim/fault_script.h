// Scripted reply faults of the simulated card: a repeating pattern of what
// happens to each reply (dropped, corrupt check, wrong sequence echo, cut
// short), applied to a given number of requests, for the link tests of
// mixed failure runs. Plain state; the simulator steps it under its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cardsim {

enum class Fault {
  kNone,           // answered normally
  kDrop,           // read, never answered: a time-out at the PC
  kBadCrc,         // answered with a check that fails
  kWrongSequence,  // answered with a sequence byte the request did not carry
  kShort,          // only the first part of the reply is sent
  kSplit,          // the whole reply, in two pieces with a pause between
};

class FaultScript {
 public:
  // pattern[i % size] for each of the next `count` requests; an empty
  // pattern or a count of 0 ends the script.
  void Set(std::vector<Fault> pattern, int64_t count);
  // The fault of the next request (kNone once the script has run out).
  Fault Next();
  bool Active() const { return remaining_ > 0; }

 private:
  std::vector<Fault> pattern_;
  int64_t remaining_ = 0;  // requests the script still applies to
  size_t at_ = 0;          // position in the pattern
};

}  // namespace cardsim
