// The keyboard-hook thread and the jog-key window. The hook sees every key
// whichever window has the focus, queues the jog keys (arrows, Page Up and
// Down, Shift, Ctrl) in the jog-key ring, wakes the jog-key window and
// never swallows a key; the window empties the ring into the keyboard jog
// and installs what the jog asks of the desktop. Long paints empty it too,
// through the paint interlude installed here, so a key released during a
// paint stops its axis at once. Owns the hook thread, the published hook
// handle and the jog-key window. The hook procedure runs on the hook
// thread; the window and the interlude on the GUI thread.
#include "keyboard_hook_win.h"

#include <atomic>

#include "jog_key_queue.h"
#include "keyboard_jog.h"
#include "message_box_win.h"
#include "paint_interlude.h"
#include "ui_texts.h"
#include "window_tree_win.h"

namespace {

struct KeyboardHookState {
  HANDLE thread = nullptr;           // the hook thread, none before start and after shutdown
  DWORD thread_id = 0;               // its id, for WM_QUIT
  std::atomic<HHOOK> hook{nullptr};  // JogKeyboardHook, published by the hook thread
  std::atomic<HWND> target{nullptr}; // JogKeyWindow as the hook thread reads it
};
KeyboardHookState g_hook;

constexpr wchar_t kJogKeyClass[] = L"Talvex_JogKeyWnd";
constexpr DWORD kHookStartWaitMs = 2000;
constexpr DWORD kHookStopWaitMs = 1000;
// Between two interludes of a paint the keyboard is looked at no more often
// than this: a look is a round trip to the window system.
constexpr double kInterludeEveryMs = 4.0;

bool IsJogKey(DWORD vk) {
  return vk == 0x10 || vk == 0x11 || vk == 0x21 || vk == 0x22 || (vk >= 0x25 && vk <= 0x28) ||
         (vk >= 0xA0 && vk <= 0xA3);
}

bool DesktopKeyDown(int vk) { return GetAsyncKeyState(vk) < 0; }

bool DesktopProgramInForeground() {
  HWND front = GetForegroundWindow();
  if (!front) return false;
  DWORD process = 0;
  GetWindowThreadProcessId(front, &process);
  return process == GetCurrentProcessId();
}

// A text entry that is no longer shown holds no jog back: its focus is a
// leftover that the next key takes away (key_route_win.h).
bool DesktopFocusClassName(wchar_t* buffer, int size) {
  HWND focus = GetFocus();
  if (!focus || !IsWindowVisible(focus)) return false;
  return GetClassNameW(focus, buffer, size) > 0;
}

void DesktopStopBeep() { MessageBeep(MB_ICONHAND); }

void InstallJogDesktop() {
  JogDesktop desktop;
  desktop.KeyDown = DesktopKeyDown;
  desktop.ProgramInForeground = DesktopProgramInForeground;
  desktop.FocusClassName = DesktopFocusClassName;
  desktop.OpenMessageBoxCount = OpenMessageBoxCount;
  desktop.StopBeep = DesktopStopBeep;
  SetJogDesktop(desktop);
}

double NowMsPrecise() {
  LARGE_INTEGER t, f;
  QueryPerformanceCounter(&t);
  QueryPerformanceFrequency(&f);
  return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

// A paint's interlude: the window system takes in the input that came
// meanwhile (under Wine it reads the keyboard and the mouse only when the
// GUI thread asks, and the hook runs then) and the jog has the keys at
// once; a mouse button waiting makes the paint give way. Only the queue
// status is asked for: nothing is dispatched inside the paint.
bool ServiceJogKeysDuringPaint() {
  static double last = 0;
  const double now = NowMsPrecise();
  if (now - last < kInterludeEveryMs) return true;
  last = now;
  const DWORD waiting = HIWORD(GetQueueStatus(QS_KEY | QS_MOUSEBUTTON));
  DrainJogKeyEvents();
  return (waiting & QS_MOUSEBUTTON) == 0;
}

void CreateJogKeyWindow() {
  AppWindowHandles& w = AppWindows();
  if (w.JogKeyWindow) return;
  InstallJogDesktop();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = JogKeyWndProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kJogKeyClass;
  RegisterClassExW(&wc);
  w.JogKeyWindow = CreateWindowExW(0, kJogKeyClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  if (w.JogKeyWindow) SetTimer(w.JogKeyWindow, TIMER_JOG_KEYS, kJogKeysTimerMs, nullptr);
  g_hook.target.store(w.JogKeyWindow);
  SetPaintInterlude(ServiceJogKeysDuringPaint);
}

}  // namespace

void StartKeyboardHook(HINSTANCE) {
  if (g_hook.thread) return;
  CreateJogKeyWindow();
  HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_hook.thread = CreateThread(nullptr, 0, JogKeyboardHookThread, started, 0, &g_hook.thread_id);
  if (g_hook.thread) {
    SetThreadPriority(g_hook.thread, THREAD_PRIORITY_HIGHEST);
    WaitForSingleObject(started, kHookStartWaitMs);
  }
  if (started) CloseHandle(started);
  if (!g_hook.thread || !g_hook.hook.load() || !AppWindows().JogKeyWindow) {
    ThemedMessageBox(nullptr, UiPick(L"Klavye hook kurulamadı!", L"Keyboard hook could not be installed!"),
                     UiPick(L"Hata", L"Error"), MB_ICONERROR);
  }
}

void StopKeyboardHookThread() {
  if (!g_hook.thread) return;
  PostThreadMessageW(g_hook.thread_id, WM_QUIT, 0, 0);
  WaitForSingleObject(g_hook.thread, kHookStopWaitMs);
  CloseHandle(g_hook.thread);
  g_hook.thread = nullptr;
  g_hook.thread_id = 0;
}

void DestroyJogKeyWindow() {
  AppWindowHandles& w = AppWindows();
  if (!w.JogKeyWindow) return;
  g_hook.target.store(nullptr);
  SetPaintInterlude(nullptr);
  KillTimer(w.JogKeyWindow, TIMER_JOG_KEYS);
  DestroyWindow(w.JogKeyWindow);
  w.JogKeyWindow = nullptr;
}

HHOOK JogKeyboardHook() { return g_hook.hook.load(); }
bool IsKeyboardHookThreadRunning() { return g_hook.thread != nullptr; }

DWORD WINAPI JogKeyboardHookThread(LPVOID start_event) {
  // The thread's message queue must exist before anyone posts WM_QUIT to it.
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  g_hook.hook.store(SetWindowsHookExW(WH_KEYBOARD_LL, JogKeyboardHookProc, GetModuleHandleW(nullptr), 0));
  SetEvent(static_cast<HANDLE>(start_event));
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (HHOOK hook = g_hook.hook.exchange(nullptr)) UnhookWindowsHookEx(hook);
  return 0;
}

LRESULT CALLBACK JogKeyboardHookProc(int code, WPARAM message, LPARAM key_data) {
  HWND target = g_hook.target.load();
  if (code == HC_ACTION && target) {
    const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(key_data);
    const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    const bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
    if ((down || up) && IsJogKey(key->vkCode)) {
      PushJogKeyEvent({static_cast<int32_t>(key->vkCode), down});
      PostMessageW(target, MSG_JOG_KEY, key->vkCode, down ? 1 : 0);
    }
  }
  return CallNextHookEx(nullptr, code, message, key_data);
}

LRESULT CALLBACK JogKeyWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_TIMER:
      if (wparam == TIMER_JOG_KEYS) PollJogKeys();
      return 0;
    case MSG_JOG_KEY:
      // The key is in the ring, queued before this wake-up; a paint's
      // interlude may have taken it already.
      DrainJogKeyEvents();
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}
