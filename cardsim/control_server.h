// The control port of the cardsim program: a loopback TCP listener that
// reads command lines from one client at a time and writes one reply line
// per command (control_protocol). Runs on the calling thread until a quit
// command or until `keep_running` turns false.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "card_simulator.h"

namespace cardsim {

// False when the address cannot be bound; true after a quit or a stop.
bool ServeControl(CardSimulator& sim, const std::string& address, uint16_t port,
                  const std::atomic<bool>& keep_running);

}  // namespace cardsim
