// A paint that takes long (made slow on purpose with the test hook) does
// not hold up the operator: the keyboard hook's key-up of a jog reaches the
// keyboard jog through the paint's interludes, and the simulated card has
// stopped the axis before the paint ends; a mouse button pressed meanwhile
// (STOP, the spindle key) ends the paint at once, and the panel asks for
// the paint again. Runs the real keyboard hook, the real main panel and the
// card library over a card simulator in this process; the keys and the
// button come through SendInput.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "../machine/tests/linked_card_library.h"
#include "config_file.h"
#include "keyboard_hook_win.h"
#include "keyboard_jog.h"
#include "orbit_camera.h"
#include "paint_interlude.h"
#include "panel_procs_win.h"
#include "runtime_settings.h"
#include "supervisor_tick.h"
#include "theme_win.h"
#include "win_test_support.h"

namespace paint_key_release_test {

double NowMs() {
  LARGE_INTEGER t, f;
  QueryPerformanceCounter(&t);
  QueryPerformanceFrequency(&f);
  return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

void Key(WORD vk, bool down) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.dwFlags = KEYEVENTF_EXTENDEDKEY | (down ? 0 : KEYEVENTF_KEYUP);
  SendInput(1, &in, sizeof in);
}

// Dispatches messages until done holds or the time is up.
bool PumpUntil(const std::function<bool()>& done, int timeout_ms) {
  const double until = NowMs() + timeout_ms;
  while (NowMs() < until) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    if (done()) return true;
    Sleep(1);
  }
  return done();
}

class SlowPaintKeyRelease : public MachineOnSimulatedCard {
 protected:
  void SetUp() override {
    MachineOnSimulatedCard::SetUp();
    EnsureGdiplus();
    ApplyThemePaletteTo(DarkPalette, nullptr);
    SetSettingValue(9, 1000);
    SetSettingValue(10, 600);
    SetSettingValue(15, 2000);  // jog acceleration, mm/s^2
    SetSettingValue(16, 3000);  // jog velocity, mm/min
    SetSettingValue(17, 5000);  // jog deceleration: the stop takes a few ms
    LoadRuntimeSettings();
    OperatorControls().JogPercent = 100;
    OperatorControls().JogStepMode = 0;
    // Topmost: the other test programs ctest runs beside this one open windows too.
    top_ = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"slow paint", WS_POPUP | WS_VISIBLE, 0, 0, 1080, 715, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
    panel_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_NOTIFY, 0, 0, 1080, 715, top_, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    SetWindowSubclass(panel_, MainPanelSubclassProc, 0, 0);
    SetForegroundWindow(top_);
    SetFocus(top_);
    StartKeyboardHook(GetModuleHandleW(nullptr));
    // The keys are this test's whichever window another test program has
    // brought to the front meanwhile.
    JogDesktop desktop;
    desktop.KeyDown = [](int vk) { return GetAsyncKeyState(vk) < 0; };
    desktop.ProgramInForeground = [] { return true; };
    SetJogDesktop(desktop);
    PumpUntil([] { return false; }, 200);
  }
  void TearDown() override {
    SetPaintSlowdownForTest(0);
    StopKeyboardHookThread();
    DestroyJogKeyWindow();
    DestroyWindow(top_);
    ResetKeyboardJogForTest();
    MachineOnSimulatedCard::TearDown();
  }
  bool XMoving() const { return (sim_->State().busy_bits & 0x02) != 0; }

  HWND top_ = nullptr;
  HWND panel_ = nullptr;
};

TEST_F(SlowPaintKeyRelease, JogReleaseReachesTheCardBeforeTheSlowPaintEnds) {
  ASSERT_NE(JogKeyboardHook(), nullptr) << "the keyboard hook is needed";
  // In the bottom right corner: clear of the spot where the mouse-button
  // test beside it (another test program) clicks, so that its click never
  // ends this paint.
  SetWindowPos(top_, HWND_TOPMOST, GetSystemMetrics(SM_CXSCREEN) - 1080, GetSystemMetrics(SM_CYSCREEN) - 715, 0, 0,
               SWP_NOSIZE | SWP_NOACTIVATE);
  PumpUntil([] { return false; }, 100);
  Key(VK_RIGHT, true);
  ASSERT_TRUE(PumpUntil([this] { return XMoving(); }, 5000)) << "the key-down jogs X";

  // A paint that rebuilds the preview and takes three seconds.
  constexpr uint32_t kSlowMs = 3000;
  SetPaintSlowdownForTest(kSlowMs);
  CurrentViewCamera().PanX += 3;
  std::atomic<double> stopped{0};
  std::atomic<bool> painting{false};
  std::thread operator_hand([&] {
    while (!painting.load()) Sleep(1);
    Sleep(500);
    Key(VK_RIGHT, false);
    const double until = NowMs() + 2 * kSlowMs;
    while (NowMs() < until) {
      if (!XMoving()) {
        stopped.store(NowMs());
        return;
      }
      Sleep(1);
    }
  });
  painting.store(true);
  const double start = NowMs();
  RedrawWindow(panel_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  const double end = NowMs();
  operator_hand.join();

  EXPECT_GE(end - start, kSlowMs - 100) << "the paint was slow";
  ASSERT_GT(stopped.load(), 0) << "the axis never stopped";
  EXPECT_LT(stopped.load(), end) << "X stopped " << stopped.load() - end << " ms after the paint ended";
}

TEST_F(SlowPaintKeyRelease, MouseButtonDuringASlowPaintEndsItAndAsksForAnother) {
  constexpr uint32_t kSlowMs = 3000;
  SetPaintSlowdownForTest(kSlowMs);
  CurrentViewCamera().PanX += 3;
  MainPanelRepaintState().FullRepaintWanted = false;
  std::atomic<bool> painting{false};
  std::thread operator_hand([&] {
    while (!painting.load()) Sleep(1);
    Sleep(400);
    RECT r{};
    GetWindowRect(panel_, &r);
    INPUT in[3] = {};
    for (INPUT& i : in) i.type = INPUT_MOUSE;
    // Left in the preview: outside the jog test's window in the other corner.
    in[0].mi.dx = (r.left + 100) * 65535 / GetSystemMetrics(SM_CXSCREEN);
    in[0].mi.dy = (r.top + 450) * 65535 / GetSystemMetrics(SM_CYSCREEN);
    in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(3, in, sizeof in[0]);
  });
  painting.store(true);
  const double start = NowMs();
  RedrawWindow(panel_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  const double took = NowMs() - start;
  operator_hand.join();
  EXPECT_LT(took, kSlowMs - 1000) << "the paint gave way to the button";
  EXPECT_TRUE(MainPanelRepaintState().FullRepaintWanted) << "and wants to be painted whole";
  SetPaintSlowdownForTest(0);
  PumpUntil([] { return false; }, 100);
  MainPanelRepaintState().FullRepaintWanted = false;
  RedrawWindow(panel_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_FALSE(MainPanelRepaintState().FullRepaintWanted) << "the next paint is whole";
}

}  // namespace paint_key_release_test
