// The control language of the cardsim program: one command per line, one
// reply line per command ("ok ..." or "err <reason>"). The full list is in
// control_protocol.cpp. Pure text in, text out over a CardSimulator; the
// socket side is control_server. Called from the control thread only.
#pragma once

#include <string>

#include "card_simulator.h"

namespace cardsim {

struct ControlReply {
  std::string text;   // the reply line, without the line end
  bool quit = false;  // the command asked the program to end
};

ControlReply RunControlCommand(CardSimulator& sim, const std::string& line);

}  // namespace cardsim
