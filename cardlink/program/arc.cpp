// Arc interpolation into card blocks. Works in plane coordinates (u, v)
// with the third axis w moving linearly (a helix when it changes); angles
// from +u towards +v. Writes only the card list it is given; any thread.
#include "arc.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kChordTolerance = 0.002;  // mm

// Axis indexes (0 X, 1 Y, 2 Z) of u, v and w.
struct PlaneAxes {
  int u, v, w;
  bool g2_positive;  // whether G2 runs towards +v from +u in these coordinates
};

// G2 is clockwise seen from the positive normal. For XY (normal +Z) and YZ
// (normal +X) that is the negative sweep in (u, v); for XZ the normal of
// (X, Z) taken in that order is -Y, so clockwise from +Y is the positive sweep.
constexpr PlaneAxes kXY{0, 1, 2, false};
constexpr PlaneAxes kXZ{0, 2, 1, true};
constexpr PlaneAxes kYZ{1, 2, 0, false};

int ArcToBlocks(CardList* card, uint32_t first, uint32_t block_limit, const ArcMove& m, const PlaneAxes& a) {
  const double us = m.point[a.u], vs = m.point[a.v], ws = m.point[a.w];
  const double ue = m.end[a.u], ve = m.end[a.v], we = m.end[a.w];
  const double du = ue - us, dv = ve - vs;
  const bool same_point = std::fabs(du) < 1e-9 && std::fabs(dv) < 1e-9;
  // In (u, v) terms: does the arc run towards positive angles?
  const bool positive = (m.mode == 2) == a.g2_positive;

  double cu, cv, r;
  if (m.radius == 0) {
    if (m.first_centre == 0 && m.second_centre == 0) return kArcNoCentre;
    cu = us + m.first_centre;
    cv = vs + m.second_centre;
    r = std::hypot(m.first_centre, m.second_centre);
  } else {
    if (!std::isfinite(m.radius)) return kArcNotFinite;
    if (same_point) return kArcNoChord;
    r = std::fabs(m.radius);
    const double d = std::hypot(du, dv);
    if (d > 2 * r + 0.01) return kArcChordTooLong;
    const double h2 = r * r - d * d / 4;
    const double h = h2 > 0 ? std::sqrt(h2) : 0.0;
    // A positive R takes the centre that gives the arc of at most 180
    // degrees: to the right of the chord for a negative-running arc.
    const double side = ((!positive) == (m.radius > 0)) ? 1.0 : -1.0;
    cu = (us + ue) / 2 + side * h * dv / d;
    cv = (vs + ve) / 2 - side * h * du / d;
  }
  if (!std::isfinite(r) || !std::isfinite(cu) || !std::isfinite(cv)) return kArcNotFinite;
  if (r < 0.001) return kArcNoCentre;
  if (m.radius == 0) {
    // The segments end on the circle; an end off it would be reached by a
    // jump the program does not describe.
    const double off = std::fabs(std::hypot(ue - cu, ve - cv) - r);
    if (off > kArcEndTolerance && off > kArcEndRelativeTolerance * r) {
      if (m.off_circle) *m.off_circle = off;
      return kArcEndOffCircle;
    }
  }

  const double as = std::atan2(vs - cv, us - cu);
  const double ae = std::atan2(ve - cv, ue - cu);
  double sweep;
  if (same_point) {
    sweep = positive ? 2 * kPi : -2 * kPi;
  } else {
    sweep = ae - as;
    if (positive && sweep <= 0) sweep += 2 * kPi;
    if (!positive && sweep >= 0) sweep -= 2 * kPi;
  }
  if (!std::isfinite(sweep)) return kArcNotFinite;

  if (m.limit) {
    // Every segment end lies within r of the centre on u and v, and between
    // the two ends on w.
    if (!(std::fabs(cu) + r <= m.limit[a.u]) || !(std::fabs(cv) + r <= m.limit[a.v]) ||
        !(std::fabs(we) <= m.limit[a.w]) || !(std::fabs(ws) <= m.limit[a.w])) {
      return kArcOutOfRange;
    }
  }

  const int n = ArcSegmentCount(sweep, r);
  if (first > block_limit || static_cast<uint32_t>(n) > block_limit - first) return kArcTooManyBlocks;

  if (card) {
    // The angle advances by rotation, re-anchored on the exact angle every
    // 16 segments and at the last, so no error accumulates.
    const double step = sweep / n;
    const double wstep = (we - ws) / n;
    const double cs = std::cos(step), sn = std::sin(step);
    double c = std::cos(as), s = std::sin(as);
    for (int k = 1; k <= n; ++k) {
      if ((k & 15) == 0 || k == n) {
        const double angle = as + k * step;
        c = std::cos(angle);
        s = std::sin(angle);
      } else {
        const double c2 = c * cs - s * sn;
        s = s * cs + c * sn;
        c = c2;
      }
      CardBlock& b = card->Append();
      double p[3];
      p[a.u] = cu + r * c;
      p[a.v] = cv + r * s;
      p[a.w] = ws + k * wstep;
      b.X = p[0];
      b.Y = p[1];
      b.Z = p[2];
      b.BlockNumber = static_cast<int32_t>(first);
      b.Kind = 1;
      b.Mode = 1;
      b.Source = kArcSegment;
      b.Unused = 0;
    }
  }
  m.point[0] = m.end[0];
  m.point[1] = m.end[1];
  m.point[2] = m.end[2];
  return n;
}

}  // namespace

// A chord of half angle t lies r (1 - cos t) from the circle at its middle;
// keeping that at most 0.002 mm gives t = acos(1 - 0.002 / r), and the sweep
// needs |sweep| / 2t segments, never fewer than 2 nor more than 5000.
int ArcSegmentCount(double sweep, double r) {
  const double q = std::clamp(1.0 - kChordTolerance / r, -1.0, 1.0);
  const double half = std::acos(q);
  const double count = std::ceil(std::fabs(sweep) / (2 * half));
  if (!(count < kArcMaxSegments)) return kArcMaxSegments;
  return count < 2 ? 2 : static_cast<int>(count);
}

int ArcToBlocksXY(CardList* card, uint32_t first_index, uint32_t block_limit, const ArcMove& move) {
  return ArcToBlocks(card, first_index, block_limit, move, kXY);
}
int ArcToBlocksXZ(CardList* card, uint32_t first_index, uint32_t block_limit, const ArcMove& move) {
  return ArcToBlocks(card, first_index, block_limit, move, kXZ);
}
int ArcToBlocksYZ(CardList* card, uint32_t first_index, uint32_t block_limit, const ArcMove& move) {
  return ArcToBlocks(card, first_index, block_limit, move, kYZ);
}
