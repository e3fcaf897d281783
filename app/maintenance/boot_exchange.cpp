// The stop-and-wait exchange with the boot loader. A reply is always read
// whole (22 bytes, however the stream splits them) before it is judged, and
// a transport that claims more bytes than were asked for is taken as broken
// rather than trusted. No state.
#include "boot_exchange.h"

namespace {

constexpr int kFrameBytes = static_cast<int>(kBootFrameSize);

bool SendWhole(BootTransport& link, const uint8_t* data) {
  int sent = 0;
  while (sent < kFrameBytes) {
    const int n = link.Send(data + sent, kFrameBytes - sent);
    if (n < 1 || n > kFrameBytes - sent) return false;
    sent += n;
  }
  return true;
}

bool ReceiveWhole(BootTransport& link, uint8_t* data) {
  int got = 0;
  while (got < kFrameBytes) {
    const int n = link.Receive(data + got, kFrameBytes - got);
    if (n < 1 || n > kFrameBytes - got) return false;
    got += n;
  }
  return true;
}

}  // namespace

BootExchangeResult ExchangeBootFrame(BootTransport& link, BootFrame& request, BootFrame& reply,
                                     BootExchangeMode mode) {
  BootExchangeResult result;
  reply = BootFrame{};
  if (!link.IsOpen()) return result;
  SealBootFrame(request);
  result.Status = BootExchangeStatus::NoUsableReply;
  while (result.Sends < kBootExchangeMaxSends) {
    ++result.Sends;
    if (!SendWhole(link, request.Bytes)) {
      result.Status = BootExchangeStatus::SendFailed;
      break;
    }
    if (!ReceiveWhole(link, reply.Bytes)) {
      result.Status = BootExchangeStatus::ReceiveFailed;
      break;
    }
    if (!BootFrameSealIsValid(reply)) {
      ++result.DamagedReplies;
    } else if (IsBusyBootReply(reply, mode)) {
      ++result.BusyReplies;
    } else {
      result.Status = BootExchangeStatus::Ok;
      return result;
    }
  }
  // A partial or refused reply must never be read as an echo by a caller
  // that looks at it without testing the status.
  reply = BootFrame{};
  return result;
}
