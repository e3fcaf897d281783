// One request frame for one usable reply from the card's boot loader, with
// the resends the loader expects on a busy or damaged reply. The bytes go
// through a small transport (the boot socket in the program, a scripted
// loader in the tests), whose own send and receive time-outs bound every
// wait; the exchange adds no waits of its own. Upload worker thread.
#pragma once

#include "boot_frame.h"

// A connected byte stream to the boot loader.
class BootTransport {
 public:
  virtual ~BootTransport() = default;
  virtual bool IsOpen() const = 0;
  // Sends up to length bytes; the number sent, below 1 on failure.
  virtual int Send(const uint8_t* data, int length) = 0;
  // Receives up to length bytes; the number received, below 1 on failure,
  // time-out or a closed connection.
  virtual int Receive(uint8_t* data, int length) = 0;
};

inline constexpr int kBootExchangeMaxSends = 11;  // one request and ten resends

enum class BootExchangeStatus {
  Ok,             // a reply with a good seal that is not busy
  NoLink,         // no open link: nothing sent
  SendFailed,     // the transport refused or timed out; not resent, the caller reconnects
  ReceiveFailed,  // time-out, closed connection or a broken transport while reading a reply
  NoUsableReply,  // kBootExchangeMaxSends replies, each busy or damaged
};

struct BootExchangeResult {
  BootExchangeStatus Status = BootExchangeStatus::NoLink;
  int Sends = 0;           // times the request went out
  int DamagedReplies = 0;  // replies whose seal did not match
  int BusyReplies = 0;     // well-sealed replies that asked for a resend
};

// Seals request (so a frame can be reused with changed parameters) and sends
// it until a usable reply arrives, at most kBootExchangeMaxSends times, at
// once and without a pause. reply is cleared first; it holds the usable reply
// when Status is Ok and means nothing otherwise. Neither byte 0 nor the
// command echo of the reply is checked here (BootReplyEchoes is the caller's).
BootExchangeResult ExchangeBootFrame(BootTransport& link, BootFrame& request, BootFrame& reply,
                                     BootExchangeMode mode);
