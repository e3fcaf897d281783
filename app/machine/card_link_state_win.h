// The state of the link to the card as the operator program sees it
// (CardLinkState), the card's address text, the first connection attempt
// at start-up and the card link monitor that reconnects after a failed or
// lost connection. Everything runs on the GUI thread except the ping
// thread, which only posts MSG_CARD_ANSWERED to the card message window.
#pragma once

#include <windows.h>

#include <cstdint>

#include "machine_state.h"  // CardLinkState


constexpr UINT_PTR TIMER_CARD_SETUP = 2500;  // on the main window, 2000 ms, one shot
constexpr UINT kCardSetupDelayMs = 2000;
constexpr UINT MSG_CARD_ANSWERED = 0x84B0;   // to the card message window, no parameters
constexpr DWORD kCardPingPeriodMs = 1500;

// The dotted text as an IPv4 address with the first number in the lowest
// byte (as the IP Helper functions take it); 0 when the text is not four
// decimal numbers of 0 to 255.
uint32_t ParseIpv4Text(const char* text);
uint32_t ParseCardIpAddress();  // ParseIpv4Text (CardIpText)

// The start-up connection attempt: on success the settings push is
// scheduled, on failure the link monitor takes over.
void MakeFirstConnection();

void StartCardLinkMonitor();
void StopCardLinkMonitor();
void DestroyCardMsgWindow();  // shutdown, after StopCardLinkMonitor

DWORD WINAPI CardPingThread(LPVOID parameter);
LRESULT CALLBACK CardMsgWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
