// The main panel painted with its pieces kept between paints shows the
// picture it shows when every piece is drawn anew: the first paint that
// keeps them, a later one that blends them back, and one after a readout
// value changed (the value is live, not a kept picture of an old one).
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "kept_pieces_win.h"
#include "layout_scale.h"
#include "machine_state.h"
#include "panel_procs_win.h"
#include "theme_win.h"
#include "win_test_support.h"
#include "window_tree_win.h"

namespace kept_pieces_paint_test {

constexpr int kWidth = 1080, kHeight = 715;

class MainPanelHost {
 public:
  MainPanelHost() {
    SetUiScaleForTest(1.0);
    top_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight + 30, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
    panel_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 30, kWidth, kHeight, top_, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    SetWindowSubclass(panel_, MainPanelSubclassProc, 0, 0);
  }
  MainPanelHost(const MainPanelHost&) = delete;
  MainPanelHost& operator=(const MainPanelHost&) = delete;
  ~MainPanelHost() { DestroyWindow(top_); }

  // One full paint of the panel, as the screen shows it after.
  std::vector<uint32_t> Paint() {
    RedrawWindow(panel_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    GdiFlush();
    std::vector<uint32_t> bits(static_cast<size_t>(kWidth) * kHeight);
    BITMAPINFO info = TopDownPicture(kWidth, kHeight);
    HDC screen = GetDC(panel_);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, kWidth, kHeight);
    HGDIOBJ old = SelectObject(mem, bitmap);
    BitBlt(mem, 0, 0, kWidth, kHeight, screen, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    GetDIBits(mem, bitmap, 0, kHeight, bits.data(), &info, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(mem);
    ReleaseDC(panel_, screen);
    for (uint32_t& p : bits) p &= 0xFFFFFFu;
    return bits;
  }

 private:
  HWND top_ = nullptr;
  HWND panel_ = nullptr;
};

// The share of pixels whose colour differs by more than a text's edge
// smoothing may (kept text is smoothed in grey, drawn text may use
// ClearType) and the share that differ at all.
struct Difference {
  double distant = 0, any = 0;
};
Difference Compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  size_t distant = 0, any = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    ++any;
    int worst = 0;
    for (int shift : {0, 8, 16}) {
      const int from = static_cast<int>((a[i] >> shift) & 0xFF), to = static_cast<int>((b[i] >> shift) & 0xFF);
      worst = std::max(worst, std::abs(from - to));
    }
    distant += worst > 64;
  }
  return Difference{static_cast<double>(distant) / a.size(), static_cast<double>(any) / a.size()};
}

class KeptPiecesPaint : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureGdiplus();
    ResetMachineStateForTest();
    ApplyThemePalette(DarkPalette);
  }
  void TearDown() override { SetKeptPiecesForTest(true); }
};

TEST_F(KeptPiecesPaint, KeptPiecesShowThePictureDrawnAnewAndLiveValues) {
  MainPanelHost host;
  LivePositions().Work[0] = 12.5f;
  SetKeptPiecesForTest(false);
  const std::vector<uint32_t> drawn = host.Paint();
  ASSERT_GT(std::count_if(drawn.begin(), drawn.end(), [&](uint32_t p) { return p != drawn[0]; }), kWidth * kHeight / 10)
      << "the panel shows a picture";
  SetKeptPiecesForTest(true);
  const std::vector<uint32_t> keeping = host.Paint();
  const std::vector<uint32_t> kept = host.Paint();
  EXPECT_EQ(Compare(keeping, kept).any, 0) << "a kept piece lands as it was drawn";
  const Difference d = Compare(drawn, kept);
  EXPECT_LT(d.distant, 0.001) << "share of pixels far apart; any difference: " << d.any;

  LivePositions().Work[0] = 345.678f;
  const std::vector<uint32_t> moved = host.Paint();
  EXPECT_GT(Compare(kept, moved).any, 0) << "the new value shows";
  SetKeptPiecesForTest(false);
  const Difference m = Compare(host.Paint(), moved);
  EXPECT_LT(m.distant, 0.001) << "share of pixels far apart; any difference: " << m.any;
}

}  // namespace kept_pieces_paint_test
