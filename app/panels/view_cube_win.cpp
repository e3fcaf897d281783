// PaintViewCube: the orientation cube in the preview's corner, its visible
// faces and corners back to front, the hovered and the active item
// highlighted, face labels fading in with the visible share. Geometry is
// view_cube.h's. GUI thread only.
#include "panel_operations_win.h"

#include <algorithm>

#include "caption_fit_win.h"
#include "fonts_win.h"
#include "ui_texts.h"
#include "view_cube.h"

// Takes the rotation and camera once, asks CubeVisibleItems for the sorted list and paints it in
// that order, so nearer items cover the ones behind. Each item gets its fill from its hover and
// active state, then its outline; a face may also get a label. The transparency of the label
// follows the visible share, and its width follows the outline just drawn. No state is kept here,
// so the caller passes the hovered item in.
void PaintViewCube(Gdiplus::Graphics& g, int hoveredItem, bool darkBackground, double cx, double cy, double size,
                   float scale) {
  const ViewRotation& r = GetViewRotation();
  const ViewCamera& camera = CurrentViewCamera();
  const CubePaintList items = CubeVisibleItems(r);

  const auto fontOwner = MakeFont(L"Segoe UI", static_cast<float>(0.34 * size), Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
  Gdiplus::Font& font = *fontOwner;
  Gdiplus::Pen pen{Gdiplus::Color(darkBackground ? 0xDC96A0B0 : 0xDC6E7887), 1.2f * scale};
  pen.SetLineJoin(Gdiplus::LineJoinRound);
  const uint32_t labelColour = darkBackground ? 0xE1E7F0u : 0x282E38u;

  for (int n = 0; n < items.Count; ++n) {
    const int item = items.Items[n];
    const bool hovered = item == hoveredItem;
    const bool active = CubeItemActive(item, camera.Azimuth, camera.Elevation);
    Gdiplus::SolidBrush fill{Gdiplus::Color(CubeItemFill(item, hovered, active, darkBackground))};
    if (item < kCubeFirstCorner) {
      const int face = item - 1;
      ViewPointF oct[8];
      CubeFaceGeometry(r, face, oct, size, cx, cy);
      Gdiplus::PointF pts[8];
      for (int i = 0; i < 8; ++i) pts[i] = Gdiplus::PointF(oct[i].X, oct[i].Y);
      g.FillPolygon(&fill, pts, 8);
      g.DrawPolygon(&pen, pts, 8);
      const double share = CubeFaceVisibleShare(r, face, size, cx, cy);
      // Below this share the face is too oblique for a readable label, so only its outline is
      // drawn.
      if (share <= 0.18) continue;
      ViewPointF q[4];
      CubeFaceFullCorners(r, face, q, size, cx, cy);
      // The average of the four full corners is the centre of the face, whatever the rotation.
      const float mx = (q[0].X + q[1].X + q[2].X + q[3].X) / 4, my = (q[0].Y + q[1].Y + q[2].Y + q[3].Y) / 4;
      // Capped at 1 because a rounded share above it would overflow the alpha byte; a share of 0.5
      // gives 127.
      const uint32_t alpha = static_cast<uint32_t>((share < 1 ? share : 1.0) * 255);
      const uint32_t rgb = hovered || active ? 0xFFFFFFu : labelColour;
      const CubeFace& entry = CubeFaceEntry(face);
      // The label stays on its face: as wide as the face's drawn outline.
      float x0 = pts[0].X, x1 = pts[0].X;
      for (const Gdiplus::PointF& pt : pts) x0 = std::min(x0, pt.X), x1 = std::max(x1, pt.X);
      // Twice the shorter side keeps the label centred on mx, less a margin of 3 scaled pixels,
      // and never below zero.
      const float room = std::max(0.0f, std::min(x1 - mx, mx - x0) * 2 - 3 * scale);
      DrawCaption(g, UiPick(entry.Turkish, entry.English), font, (alpha << 24) | rgb,
                  Gdiplus::RectF(mx - room / 2, static_cast<float>(my - 0.4 * size), room,
                                 static_cast<float>(0.8 * size)));
    } else {
      ViewPointF tri[3];
      // The null skips the reference point, which only the hit test needs.
      CubeEdgeGeometry(r, item - kCubeFirstCorner, tri, nullptr, cx, cy, size);
      Gdiplus::PointF pts[3];
      for (int i = 0; i < 3; ++i) pts[i] = Gdiplus::PointF(tri[i].X, tri[i].Y);
      g.FillPolygon(&fill, pts, 3);
      g.DrawPolygon(&pen, pts, 3);
    }
  }
}
