// The link to the card's boot loader: the socket library bound at run time
// by name (so a missing or broken ws2_32.dll is an error message, not a
// program that will not start), the TCP connection to the card's address and
// port, and the frame exchange over it. The socket and the counted start-ups
// belong to the firmware upload worker thread; BindWinsock may also be called
// on the GUI thread before the worker starts.
#pragma once

#include "boot_exchange.h"

#include <cstdint>

inline constexpr uint16_t kBootLoaderPort = 28;             // the card application's port too
inline constexpr int kBootConnectWaitMs = 2000;
inline constexpr int kBootSocketTimeoutMs = 5000;           // every send and receive
inline constexpr int kBootErrorNoCardAddress = -1;          // the card address text is malformed
inline constexpr int kBootErrorNoSocketLibrary = -2;        // BindWinsock failed

// Loads "ws2_32.dll" and looks up every entry point the link uses; true when
// all are there. Bound once per process; a failure is tried again next call.
bool BindWinsock();

// Starts the socket library (version 2.2) and counts the start-up; false
// when it is not bound or does not start.
bool StartBootSocketLibrary();

// One clean-up for every counted start-up, then the count is 0.
void CleanUpBootSocketLibrary();

// Start-ups counted and not yet cleaned up.
int BootSocketLibraryStartups();

// Opens the link to the boot loader at the card's address and
// kBootLoaderPort, closing any link open before. On false *error says why:
// kBootErrorNoCardAddress, kBootErrorNoSocketLibrary, a socket-library error
// code, 10060 (no connection within kBootConnectWaitMs) or 10061 (refused).
bool ConnectBootloader(int* error);

// The same to a given IPv4 address (network byte order, the first number in
// the lowest byte) and port.
bool ConnectBootloaderTo(uint32_t address, uint16_t port, int* error);

bool IsBootLinkOpen();

// Closes the link, if one is open.
void CloseBootLink();

// One request, one usable reply over the open link (ExchangeBootFrame). A
// failed send or receive leaves the socket open; the caller reconnects.
BootExchangeResult ExchangeOverBootLink(BootFrame& request, BootFrame& reply, BootExchangeMode mode);
bool BootFrameExchange(BootFrame& request, BootFrame& reply, bool read_back);
