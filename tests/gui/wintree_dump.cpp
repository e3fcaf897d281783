// GUI test helper: prints every window of the processes whose program file
// name is given (for example Orvik_V6.exe), one JSON object per line: the
// top-level windows, each followed by its descendants depth first, then the
// message-only windows. Run under the same Wine prefix as the program.
//   wintree_dump.exe Orvik_V6.exe          the windows
//   wintree_dump.exe --hittest HWND X Y    WM_NCHITTEST result at a screen point
//   wintree_dump.exe --focus HWND          focus and active window of HWND's thread
//   wintree_dump.exe --close HWND          posts WM_CLOSE to HWND
//   wintree_dump.exe --restore HWND        posts the system command to restore HWND
//   wintree_dump.exe --watch PROGRAM.exe S  every change of a top-level window's
//       visibility or maximised state, polled every 20 ms, until the main window
//       has been shown maximised with no other top-level window visible, or S s
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::wstring target_name;

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::string Json(const std::wstring& w) {
  std::string out = "\"";
  for (unsigned char c : Utf8(w)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool BelongsToTarget(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return false;
  wchar_t path[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  const bool ok = QueryFullProcessImageNameW(process, 0, path, &size) != 0;
  CloseHandle(process);
  if (!ok) return false;
  const wchar_t* base = std::wcsrchr(path, L'\\');
  base = base ? base + 1 : path;
  return _wcsicmp(base, target_name.c_str()) == 0;
}

// The stored window text, read without sending the window a message, so a
// busy program cannot make it come back empty.
std::wstring TextOf(HWND window) {
  wchar_t buf[512] = {};
  InternalGetWindowText(window, buf, 512);
  return buf;
}

void Print(HWND window, int depth, const char* kind) {
  wchar_t cls[256] = {};
  GetClassNameW(window, cls, 256);
  RECT screen{};
  GetWindowRect(window, &screen);
  HWND parent = GetAncestor(window, GA_PARENT);
  RECT local = screen;
  const bool child = (GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) != 0;
  if (child && parent) MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&local), 2);
  RECT client{};
  GetClientRect(window, &client);
  std::printf(
      "{\"kind\":\"%s\",\"hwnd\":\"%p\",\"parent\":\"%p\",\"owner\":\"%p\",\"depth\":%d,\"class\":%s,"
      "\"id\":%d,\"text\":%s,\"visible\":%s,\"maximized\":%s,\"minimized\":%s,\"style\":%lu,\"exstyle\":%lu,"
      "\"x\":%ld,\"y\":%ld,\"w\":%ld,\"h\":%ld,\"sx\":%ld,\"sy\":%ld,\"cw\":%ld,\"ch\":%ld}\n",
      kind, static_cast<void*>(window), static_cast<void*>(child ? parent : nullptr),
      static_cast<void*>(GetWindow(window, GW_OWNER)), depth, Json(cls).c_str(),
      child ? GetDlgCtrlID(window) : 0, Json(TextOf(window)).c_str(), IsWindowVisible(window) ? "true" : "false",
      IsZoomed(window) ? "true" : "false", IsIconic(window) ? "true" : "false",
      static_cast<unsigned long>(GetWindowLongPtrW(window, GWL_STYLE)),
      static_cast<unsigned long>(GetWindowLongPtrW(window, GWL_EXSTYLE)), local.left, local.top,
      local.right - local.left, local.bottom - local.top, screen.left, screen.top, client.right, client.bottom);
}

void PrintTree(HWND parent, int depth) {
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    Print(c, depth, "child");
    PrintTree(c, depth + 1);
  }
}

BOOL CALLBACK OnTopLevel(HWND window, LPARAM) {
  if (!BelongsToTarget(window)) return TRUE;
  Print(window, 0, "top");
  PrintTree(window, 1);
  return TRUE;
}

HWND ParseHandle(const wchar_t* text) {
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(std::wcstoull(text, nullptr, 16)));
}

int HitTest(HWND window, int x, int y) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG, 2000, &result)) return 1;
  std::printf("%d\n", static_cast<int>(static_cast<LRESULT>(result)));
  return 0;
}

int Focus(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return 1;
  std::printf("{\"focus\":\"%p\",\"active\":\"%p\",\"capture\":\"%p\"}\n", static_cast<void*>(info.hwndFocus),
              static_cast<void*>(info.hwndActive), static_cast<void*>(info.hwndCapture));
  return 0;
}

struct WatchEntry {
  HWND window;
  bool visible;
  bool maximized;
};
std::vector<WatchEntry> watched;
DWORD watch_start = 0;
bool watch_main_ready = false;
bool watch_other_visible = false;

BOOL CALLBACK OnWatchTopLevel(HWND window, LPARAM) {
  if (!BelongsToTarget(window)) return TRUE;
  const bool visible = IsWindowVisible(window) != FALSE;
  const bool maximized = IsZoomed(window) != FALSE;
  wchar_t cls[256] = {};
  GetClassNameW(window, cls, 256);
  const bool is_main = std::wcscmp(cls, L"WinDrawWin32Class") == 0;
  if (is_main && visible && maximized) watch_main_ready = true;
  if (!is_main && visible) watch_other_visible = true;
  WatchEntry* entry = nullptr;
  for (WatchEntry& e : watched) {
    if (e.window == window) entry = &e;
  }
  if (entry && entry->visible == visible && entry->maximized == maximized) return TRUE;
  if (entry) {
    entry->visible = visible;
    entry->maximized = maximized;
  } else {
    watched.push_back({window, visible, maximized});
  }
  std::printf("{\"t\":%lu,\"hwnd\":\"%p\",\"class\":%s,\"text\":%s,\"visible\":%s,\"maximized\":%s}\n",
              GetTickCount() - watch_start, static_cast<void*>(window), Json(cls).c_str(), Json(TextOf(window)).c_str(),
              visible ? "true" : "false", maximized ? "true" : "false");
  std::fflush(stdout);
  return TRUE;
}

int Watch(double seconds) {
  watch_start = GetTickCount();
  const DWORD limit = static_cast<DWORD>(seconds * 1000);
  while (GetTickCount() - watch_start < limit) {
    watch_main_ready = false;
    watch_other_visible = false;
    EnumWindows(OnWatchTopLevel, 0);
    if (watch_main_ready && !watch_other_visible) return 0;
    Sleep(20);
  }
  return 3;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 4 && std::wcscmp(argv[1], L"--watch") == 0) {
    target_name = argv[2];
    return Watch(_wtof(argv[3]));
  }
  if (argc >= 5 && std::wcscmp(argv[1], L"--hittest") == 0) {
    return HitTest(ParseHandle(argv[2]), _wtoi(argv[3]), _wtoi(argv[4]));
  }
  if (argc >= 3 && std::wcscmp(argv[1], L"--focus") == 0) return Focus(ParseHandle(argv[2]));
  if (argc >= 3 && std::wcscmp(argv[1], L"--close") == 0) {
    return PostMessageW(ParseHandle(argv[2]), WM_CLOSE, 0, 0) ? 0 : 1;
  }
  if (argc >= 3 && std::wcscmp(argv[1], L"--restore") == 0) {
    return PostMessageW(ParseHandle(argv[2]), WM_SYSCOMMAND, SC_RESTORE, 0) ? 0 : 1;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: wintree_dump.exe PROGRAM.exe\n");
    return 2;
  }
  target_name = argv[1];
  EnumWindows(OnTopLevel, 0);
  for (HWND m = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); m;
       m = FindWindowExW(HWND_MESSAGE, m, nullptr, nullptr)) {
    if (BelongsToTarget(m)) Print(m, 0, "message");
  }
  std::fflush(stdout);
  return 0;
}
