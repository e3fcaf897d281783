// CardLinkState and the card link monitor: the first connection attempt at
// start-up and, while the card is not connected, a ping thread that sends
// one ICMP echo to the card every 1500 ms and tells the GUI thread when it
// answered; the TCP connection itself is always made on the GUI thread.
// Owns CardLinkState, the card message window, the stop event and the ping
// thread. The ping thread touches nothing but its own ICMP handle.
#include "card_link_state_win.h"

#include <cstring>

#include "firmware_update_win.h"
#include "library_binding_win.h"
#include "link_reset.h"
#include "machine_inputs_win.h"
#include "window_tree_win.h"

#ifndef ORVIK_CARD_IP_TEXT
#error "ORVIK_CARD_IP_TEXT must name the card's IPv4 address text"
#endif

namespace {

static_assert(sizeof(ORVIK_CARD_IP_TEXT) <= sizeof(CardLinkStateRecord{}.CardIpText),
              "the card address text must fit CardIpText");

// The address text is fixed at build time; it is in place before the main
// function runs, and so are the hooks the input checks call.
const bool g_ip_text_set = [] {
  std::memcpy(CardLinkState().CardIpText, ORVIK_CARD_IP_TEXT, sizeof(ORVIK_CARD_IP_TEXT));
  InstallMachineInputHooks();
  return true;
}();

struct MonitorResources {
  HWND message_window = nullptr;  // CardMsgWindow, kept until shutdown
  HANDLE stop_event = nullptr;    // PingStopEvent, manual reset
  HANDLE thread = nullptr;        // PingThread
};
MonitorResources g_monitor;

constexpr wchar_t kCardMsgClass[] = L"Talvex_CardMsgWnd";
constexpr DWORD kPingTimeoutMs = 400;
constexpr DWORD kPingThreadJoinMs = 2000;

void RedrawStatusHeader() {
  if (HWND header = AppWindows().StatusHeader) RedrawWindow(header, nullptr, nullptr, RDW_INVALIDATE);
}

void StartCardSetupTimer() {
  if (HWND main = AppWindows().MainWindow) SetTimer(main, TIMER_CARD_SETUP, kCardSetupDelayMs, nullptr);
}

// IP Helper's echo functions, bound at run time.
using IcmpCreateFileFn = HANDLE(WINAPI*)();
using IcmpCloseHandleFn = BOOL(WINAPI*)(HANDLE);
using IcmpSendEchoFn = DWORD(WINAPI*)(HANDLE, ULONG, LPVOID, WORD, LPVOID, LPVOID, DWORD, DWORD);

// The first fields of an ICMP echo reply on a 64-bit process.
struct EchoReplyHead {
  ULONG address;
  ULONG status;  // 0 success
};

bool ReadDecimalByte(const char*& p, uint32_t& value) {
  while (*p == ' ' || *p == '\t') ++p;
  if (*p < '0' || *p > '9') return false;
  uint32_t v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + static_cast<uint32_t>(*p - '0');
    if (v > 255) return false;
    ++p;
  }
  value = v;
  return true;
}

}  // namespace

uint32_t ParseIpv4Text(const char* text) {
  if (!text) return 0;
  const char* p = text;
  uint32_t address = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (*p != '.') return 0;
      ++p;
    }
    uint32_t part = 0;
    if (!ReadDecimalByte(p, part)) return 0;
    address |= part << (8 * i);
  }
  return address;
}

uint32_t ParseCardIpAddress() { return ParseIpv4Text(CardLinkState().CardIpText); }

void MakeFirstConnection() {
  if (CardLinkState().Connected) return;
  if (!CardLinkState().Connecting) {
    CardLinkState().Connecting = true;
    CardLinkState().LastConnectResult = CardApi().CONNECT_TO_CARD(3, CardLinkState().CardIpText);
    if (CardLinkState().LastConnectResult == 0) {
      CardLinkState().Connected = true;
      CardLinkState().VersionChecked = false;
      StartCardSetupTimer();
    }
    CardLinkState().Connecting = false;
    RedrawStatusHeader();
    if (CardLinkState().Connected) return;
  }
  StartCardLinkMonitor();
}

void StartCardLinkMonitor() {
  if (CardLinkState().MonitorRunning) return;
  CardLinkState().MonitorRunning = true;
  if (!g_monitor.message_window) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = CardMsgWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kCardMsgClass;
    RegisterClassExW(&wc);
    g_monitor.message_window =
        CreateWindowExW(0, kCardMsgClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  }
  g_monitor.stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_monitor.thread = CreateThread(nullptr, 0, CardPingThread, nullptr, 0, nullptr);
  if (g_monitor.thread) SetThreadPriority(g_monitor.thread, THREAD_PRIORITY_BELOW_NORMAL);
  RedrawStatusHeader();
}

void StopCardLinkMonitor() {
  CardLinkState().MonitorRunning = false;
  if (g_monitor.thread) {
    SetEvent(g_monitor.stop_event);
    WaitForSingleObject(g_monitor.thread, kPingThreadJoinMs);
    CloseHandle(g_monitor.thread);
    g_monitor.thread = nullptr;
  }
  if (g_monitor.stop_event) {
    CloseHandle(g_monitor.stop_event);
    g_monitor.stop_event = nullptr;
  }
}

void DestroyCardMsgWindow() {
  if (g_monitor.message_window) {
    DestroyWindow(g_monitor.message_window);
    g_monitor.message_window = nullptr;
  }
}

DWORD WINAPI CardPingThread(LPVOID) {
  // The thread reads only constants and its own handles; the event and the
  // window live until StopCardLinkMonitor has joined it.
  HANDLE stop = g_monitor.stop_event;
  HWND target = g_monitor.message_window;
  HMODULE iphlp = LoadLibraryW(L"iphlpapi.dll");
  IcmpCreateFileFn create = nullptr;
  IcmpCloseHandleFn close = nullptr;
  IcmpSendEchoFn send = nullptr;
  if (iphlp) {
    create = reinterpret_cast<IcmpCreateFileFn>(reinterpret_cast<void*>(GetProcAddress(iphlp, "IcmpCreateFile")));
    close = reinterpret_cast<IcmpCloseHandleFn>(reinterpret_cast<void*>(GetProcAddress(iphlp, "IcmpCloseHandle")));
    send = reinterpret_cast<IcmpSendEchoFn>(reinterpret_cast<void*>(GetProcAddress(iphlp, "IcmpSendEcho")));
  }
  const uint32_t address = ParseCardIpAddress();
  HANDLE icmp = INVALID_HANDLE_VALUE;
  if (create && address != 0) icmp = create();
  const bool can_ping = icmp != INVALID_HANDLE_VALUE && icmp != nullptr && send != nullptr;

  char payload[8] = {'P', 'L', 'E', 'N', 'A', 'R', 0, 0};
  alignas(8) unsigned char reply[256];
  while (WaitForSingleObject(stop, kCardPingPeriodMs) == WAIT_TIMEOUT) {
    if (!can_ping) {
      // Without ICMP every period counts as an answer: the GUI thread then
      // simply tries to connect every 1500 ms.
      PostMessageW(target, MSG_CARD_ANSWERED, 0, 0);
      continue;
    }
    const DWORD replies = send(icmp, address, payload, sizeof payload, nullptr, reply, sizeof reply, kPingTimeoutMs);
    EchoReplyHead head{};
    std::memcpy(&head, reply, sizeof head);
    if (replies >= 1 && head.status == 0) PostMessageW(target, MSG_CARD_ANSWERED, 0, 0);
  }
  if (icmp != INVALID_HANDLE_VALUE && icmp != nullptr && close) close(icmp);
  if (iphlp) FreeLibrary(iphlp);
  return 0;
}

LRESULT CALLBACK CardMsgWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != MSG_CARD_ANSWERED) return DefWindowProcW(window, message, wparam, lparam);
  if (CardLinkState().Connected || CardLinkState().Connecting || FirmwareHoldsReconnect()) return 0;
  CardLinkState().Connecting = true;
  CardApi().CONNECT_TO_CLOSE();  // releases what a dead connection still holds
  CardLinkState().LastConnectResult = CardApi().CONNECT_TO_CARD(3, CardLinkState().CardIpText);
  if (CardLinkState().LastConnectResult == 0) {
    ResetRunStateOnConnect();
    StopCardLinkMonitor();
    CardLinkState().Connected = true;
    CardLinkState().VersionChecked = false;
    StartCardSetupTimer();
  }
  CardLinkState().Connecting = false;
  RedrawStatusHeader();
  return 0;
}
