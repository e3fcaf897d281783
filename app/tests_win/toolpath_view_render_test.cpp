// The toolpath view painted into an offscreen bitmap: the program's feed
// moves show in the program pen, executed ones in the executed pen, and the
// table face lies under the path. Set ORVIK_RENDER_DUMP to a .bmp path to
// keep the picture.
#include "panel_operations_win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "config_file.h"
#include "machine_state.h"
#include "orbit_camera.h"
#include "runtime_settings.h"
#include "theme_win.h"
#include "toolpath_geometry.h"
#include "view_cube.h"
#include "win_test_support.h"

namespace toolpath_render_test {

constexpr int kWidth = 900, kHeight = 560;

BlockRecord Move(uint8_t mode, double x, double y, double z) {
  BlockRecord b;
  std::memset(&b, 0, sizeof b);
  b.Kind = 1;
  b.Mode = mode;
  b.X = x, b.Y = y, b.Z = z;
  return b;
}

class Canvas {
 public:
  Canvas() {
    BITMAPINFO info = TopDownPicture(kWidth, kHeight);
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
    pixels_ = RasterCanvas{bits_, kWidth, kHeight, kWidth};
    Clear();
  }
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  const RasterCanvas& pixels() const { return pixels_; }
  void Clear() { std::fill(bits_, bits_ + kWidth * kHeight, 0xFF181A1Du); }
  uint32_t At(int x, int y) const { return bits_[y * kWidth + x]; }
  // The pixel of the 5 x 5 square around (x, y) that best matches want.
  template <typename Score>
  uint32_t Best(int x, int y, Score score) const {
    uint32_t best = At(x, y);
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        if (score(At(x + dx, y + dy)) > score(best)) best = At(x + dx, y + dy);
    return best;
  }
  void Dump(const char* path) const {
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER head{};
    head.biSize = sizeof head;
    head.biWidth = kWidth;
    head.biHeight = -kHeight;
    head.biPlanes = 1;
    head.biBitCount = 32;
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof head;
    file.bfSize = file.bfOffBits + kWidth * kHeight * 4;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&head), sizeof head);
    // GDI+ leaves the unused alpha byte at 0; a picture viewer must not take it for transparency.
    std::vector<uint32_t> opaque(bits_, bits_ + kWidth * kHeight);
    for (uint32_t& p : opaque) p |= 0xFF000000u;
    out.write(reinterpret_cast<const char*>(opaque.data()), kWidth * kHeight * 4);
  }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
  uint32_t* bits_ = nullptr;
  RasterCanvas pixels_;
};

int Red(uint32_t c) { return (c >> 16) & 0xFF; }
int Green(uint32_t c) { return (c >> 8) & 0xFF; }
int Blue(uint32_t c) { return c & 0xFF; }

auto red = [](uint32_t c) { return 2 * Red(c) - Green(c) - Blue(c); };
auto cyan = [](uint32_t c) { return Green(c) + Blue(c) - 2 * Red(c); };

// A 1000 x 600 mm table in the dark theme, connected, seen from the given
// angles, with these card blocks loaded; work zero at machine zero, the
// bottom left corner (-500, -300) of the table frame.
class ToolpathViewRender : public ::testing::Test {
 protected:
  void Load(double azimuth, double elevation, std::vector<BlockRecord> program, ProgramExtentsRecord extents) {
    EnsureGdiplus();
    ResetMachineStateForTest();
    ResetOrbitCamera();
    ResetToolpathViewForTest();
    ApplyThemePaletteTo(DarkPalette, nullptr);
    SetSettingValue(9, 1000);
    SetSettingValue(10, 600);
    LoadRuntimeSettings();
    ASSERT_EQ(MotionParams().TravelX, 1000);
    ViewCamera& camera = CurrentViewCamera();
    camera.Azimuth = azimuth, camera.Elevation = elevation;
    ASSERT_TRUE(FitTableToRect(ViewRect{0, 0, kWidth, kHeight}, camera.Azimuth, camera.Elevation, 1000, 600,
                               &camera.Zoom, &camera.PanX, &camera.PanY));
    CardBlocks() = std::move(program);
    ++CardBlocksRevision();
    LoadedProgram().Loaded = 1;
    LoadedProgram().CardBlockCount = static_cast<uint32_t>(CardBlocks().size());
    ProgramExtents() = extents;
    CardLinkState().Connected = true;
  }
  void Paint() {
    ViewPaintContext ctx = CreateViewPaintContext(canvas.dc(), &canvas.pixels());
    PaintToolpathView(ctx);
    DestroyViewPaintContext(ctx);
    GdiFlush();
  }
  Canvas canvas;
  static constexpr double ox = -500, oy = -300;
};

TEST_F(ToolpathViewRender, ProgramPathAndTableShowInTheirColours) {
  // A 200 mm square from work zero, entered by a rapid; the card executes its second side.
  Load(-45, 35.264,
       {Move(0, 0, 0, 5), Move(1, 0, 0, 0), Move(1, 200, 0, 0), Move(1, 200, 200, 0), Move(1, 0, 200, 0),
        Move(1, 0, 0, 0)},
       ProgramExtentsRecord{0, 200, 0, 200, 0, 5});
  Paint();  // before the run: the work origin is taken and kept
  CardRunState() = kCardExecuting;
  MachineStatus().CurrentCardLine = 4;  // block 3 in execution
  LivePositions().Machine[0] = 200, LivePositions().Machine[1] = 100;
  LivePositions().Work[0] = 150, LivePositions().Work[1] = 100;  // a drifting work position must not move the path
  canvas.Clear();
  {
    ViewPaintContext ctx = CreateViewPaintContext(canvas.dc(), &canvas.pixels());
    PaintToolpathView(ctx);
    PaintViewCube(*ctx.graphics, 0, true, kWidth - 62, 72, 30, 1.0f);
    DestroyViewPaintContext(ctx);
  }
  GdiFlush();
  if (const char* dump = std::getenv("ORVIK_RENDER_DUMP")) canvas.Dump(dump);

  const ViewPoint pending = ProjectToScreen(ox + 100, oy + 200, 0);  // block 4, not executed
  const uint32_t p = canvas.Best(pending.X, pending.Y, cyan);
  EXPECT_GT(Green(p), 150);
  EXPECT_GT(Blue(p), 150);
  EXPECT_LT(Red(p), 110);
  const ViewPoint done = ProjectToScreen(ox + 100, oy, 0);  // block 2, executed
  const uint32_t d = canvas.Best(done.X, done.Y, red);
  EXPECT_GT(Red(d), Green(d) + 60);
  // The block in execution shows executed from its start up to the tool
  // (the live layer over the kept one, the right way up).
  const ViewPoint split = ProjectToScreen(ox + 200, oy + 50, 0);
  const uint32_t sp = canvas.Best(split.X, split.Y, red);
  EXPECT_GT(Red(sp), Green(sp) + 60) << "block 3 up to the tool";
  const ViewPoint beyond = ProjectToScreen(ox + 200, oy + 150, 0);
  const uint32_t be = canvas.Best(beyond.X, beyond.Y, cyan);
  EXPECT_GT(Green(be), 150) << "block 3 after the tool is still to do";
  const ViewPoint table = ProjectToScreen(250, 150, 0);  // the table face away from the path and grid lines
  const uint32_t t = canvas.At(table.X, table.Y);
  EXPECT_GT(Blue(t), Red(t)) << "the faint blue face";
}

// A later pass over an executed one (dense raster programs cross their own
// rows again and again): the executed moves stay on top, the progress
// follows the run block by block, and a new run starts from the program's
// colours again.
TEST_F(ToolpathViewRender, ExecutedMovesStayOverLaterPassesAndFollowTheRun) {
  // From the top, program X and Y on screen. Block 1 runs along Y = 100;
  // blocks 3 and 5 cross it later at X = 100 and X = 150.
  Load(0, 90,
       {Move(0, 0, 100, 0), Move(1, 200, 100, 0), Move(0, 100, 0, 0), Move(1, 100, 200, 0), Move(0, 150, 0, 0),
        Move(1, 150, 200, 0), Move(1, 160, 200, 0)},
       ProgramExtentsRecord{0, 200, 0, 200, 0, 0});
  const ViewPoint crossing = ProjectToScreen(ox + 100, oy + 100, 0);
  const ViewPoint secondCrossing = ProjectToScreen(ox + 150, oy + 100, 0);
  const ViewPoint thirdBlock = ProjectToScreen(ox + 100, oy + 150, 0);
  Paint();  // the origin is taken before the run
  EXPECT_GT(cyan(canvas.Best(crossing.X, crossing.Y, cyan)), 200) << "nothing executed yet";

  CardRunState() = kCardExecuting;
  MachineStatus().CurrentCardLine = 4;  // blocks 0..2 executed, block 3 in execution
  auto toolAt = [](float x, float y) {  // work zero at machine zero
    LivePositions().Machine[0] = LivePositions().Work[0] = x;
    LivePositions().Machine[1] = LivePositions().Work[1] = y;
  };
  toolAt(100, 50);
  Paint();
  const uint32_t at = canvas.Best(crossing.X, crossing.Y, red);
  EXPECT_GT(Red(at), Green(at) + 60) << "the executed row shows where the later pass crosses it";
  const uint32_t pending = canvas.Best(thirdBlock.X, thirdBlock.Y, cyan);
  EXPECT_GT(Green(pending), 150) << "the later pass beyond the tool is still to do";

  MachineStatus().CurrentCardLine = 7;  // the run moves on: blocks 3..5 executed
  toolAt(160, 200);
  Paint();
  const uint32_t done = canvas.Best(thirdBlock.X, thirdBlock.Y, red);
  EXPECT_GT(Red(done), Green(done) + 60) << "the progress followed the run";
  const uint32_t second = canvas.Best(secondCrossing.X, secondCrossing.Y, red);
  EXPECT_GT(Red(second), Green(second) + 60);

  CardRunState() = kCardIdle;
  MachineStatus().CurrentCardLine = 0;
  RunControl().RunState = kRunIdle;
  Paint();
  EXPECT_GT(cyan(canvas.Best(crossing.X, crossing.Y, cyan)), 200) << "after the run the program shows as to do again";
  EXPECT_LT(red(canvas.Best(crossing.X, crossing.Y, red)), 60);
}

}  // namespace toolpath_render_test
