// The spindle model's shading, geometry and animation. GUI thread only.
#include "spindle_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>

namespace {

// Computes how the spindle model looks and moves, without drawing anything. BuildShadeFrame
// derives view axes and light vectors from four projected points; the band, disc and flute
// functions use that frame to find what faces the viewer, and the surfaces also take their colours
// from it. Spin and chips sit in one module object that StepSpindleAnimation advances, so a caller
// steps first and then reads the angle and chips for its frame. The cutting test keeps no state;
// its result is handed to the step.
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
constexpr double kSegment = kTwoPi / kSpindleSegments;

struct SpindleModule {
  SpindleSpinState spin;
  ChipParticles chips;
};
SpindleModule& Module() {
  // Built on first use and never replaced: the reset assigns into it, so references handed out
  // earlier stay valid.
  static SpindleModule module;
  return module;
}

Vec3 Normalised(Vec3 v) {
  const double len = std::sqrt(v.X * v.X + v.Y * v.Y + v.Z * v.Z);
  // A vector of almost no length comes back unchanged instead of being divided by zero.
  if (len > 1e-9) v = Vec3{v.X / len, v.Y / len, v.Z / len};
  return v;
}
double Dot(const Vec3& a, const Vec3& b) { return a.X * b.X + a.Y * b.Y + a.Z * b.Z; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return Vec3{a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
}
Vec3 Ring(Vec3 p, double angle, double r, double z) {
  return Vec3{p.X + r * std::cos(angle), p.Y + r * std::sin(angle), p.Z + z};
}

// Both ends are included: 0 gives 0.0 and 32767 gives 1.0.
double Uniform(ChipRandom random) { return random() / 32767.0; }

}  // namespace

ShadeFrame BuildShadeFrame(ViewPoint p0, ViewPoint px, ViewPoint py, ViewPoint pz) {
  ShadeFrame f;
  f.R = Normalised(Vec3{(px.X - p0.X) / 1000.0, (py.X - p0.X) / 1000.0, (pz.X - p0.X) / 1000.0});
  // Screen y grows downward, hence the reversed subtraction. With X to the right and Y up on
  // screen, R is (1, 0, 0), U is (0, 1, 0) and F is (0, 0, 1), pointing at the viewer.
  f.U = Normalised(Vec3{(p0.Y - px.Y) / 1000.0, (p0.Y - py.Y) / 1000.0, (p0.Y - pz.Y) / 1000.0});
  f.F = Normalised(Cross(f.R, f.U));
  f.L = Normalised(Vec3{-0.45, 0.55, 0.7});
  // Halfway between the light and the view direction (0, 0, 1); the highlight peaks where the
  // normal matches it.
  f.H = Normalised(Vec3{f.L.X, f.L.Y, f.L.Z + 1});
  return f;
}

uint32_t ScaleColour(uint32_t argb, double factor) {
  auto channel = [&](int shift) {
    // Clamping keeps a factor above 1 from spilling into the neighbouring channel.
    return static_cast<uint32_t>(std::clamp(((argb >> shift) & 0xFF) * factor, 0.0, 255.0)) << shift;
  };
  return (argb & 0xFF000000u) | channel(16) | channel(8) | channel(0);
}

uint32_t ShadeColor(const ShadeFrame& frame, uint32_t base, double nx, double ny, double nz, double k, double e) {
  const Vec3 n{nx, ny, nz};
  const Vec3 v{Dot(frame.R, n), Dot(frame.U, n), Dot(frame.F, n)};
  const double d = std::max(0.0, Dot(v, frame.L));
  const double vh = Dot(v, frame.H);
  // The test keeps a negative base out of pow, which would give NaN for a fractional exponent.
  const double spec = vh > 0 ? k * std::pow(vh, e) : 0.0;
  auto channel = [&](int shift) {
    // A channel of 200 with d = 0.5 and spec = 0.1 gives 200 * 0.65 + 25.5 = 155.5, stored as 155.
    // The highlight is white, whatever the base.
    const double c = ((base >> shift) & 0xFF) * (0.3 + 0.7 * d) + 255 * spec;
    return static_cast<uint32_t>(std::clamp(c, 0.0, 255.0)) << shift;
  };
  return (base & 0xFF000000u) | channel(16) | channel(8) | channel(0);
}

BandQuads ShadedBandQuads(const ShadeFrame& frame, Vec3 p, double spin, uint32_t base, int grooves, double z0,
                          double r0, double z1, double r1, double k, double e) {
  BandQuads out;
  const double dz = z1 - z0, dr = r0 - r1;
  const double len = std::sqrt(dz * dz + dr * dr);
  if (len < 1e-9) return out;
  for (int i = 0; i < kSpindleSegments; ++i) {
    const double a0 = i * kSegment, a1 = (i + 1) * kSegment, mid = (a0 + a1) / 2;
    const double theta = spin + mid;
    // The normal is perpendicular to the profile line and points outward when z1 is above z0. For
    // rings (20, 7.44) and (21.44, 8), dz = 1.44 and dr = -0.56, so it tilts slightly downward.
    const Vec3 n{std::cos(theta) * dz / len, std::sin(theta) * dz / len, dr / len};
    if (Dot(n, frame.F) <= 0.0001) continue;
    uint32_t colour = ShadeColor(frame, base, n.X, n.Y, n.Z, k, e);
    if (grooves > 0) {
      const double period = kTwoPi / grooves;
      // Distance to the nearest groove centre, taken from mid without the spin so that grooves
      // turn with the body. With 6 grooves the period is 60 degrees: segments centred at 7.5 and
      // 52.5 are both 7.5 away and darken, those at 22.5 and 37.5 do not.
      const double off = std::fabs(std::fmod(mid + kPi / grooves, period) - kPi / grooves);
      if (off < std::max(8 * kPi / 180, kSegment / 2)) colour = ScaleColour(colour, 0.35);
    }
    BandQuad& q = out.Quads[out.Count++];
    q.Corner[0] = Ring(p, spin + a0, r0, z0);
    q.Corner[1] = Ring(p, spin + a1, r0, z0);
    q.Corner[2] = Ring(p, spin + a1, r1, z1);
    q.Corner[3] = Ring(p, spin + a0, r1, z1);
    q.Colour = colour;
  }
  return out;
}

bool ShadedDisc(const ShadeFrame& frame, Vec3 p, double spin, bool facesUp, uint32_t base, double r, double z,
                double k, double e, DiscPolygon* out) {
  const Vec3 n{0, 0, facesUp ? 1.0 : -1.0};
  // A disc facing away leaves *out untouched, so callers must check the result first.
  if (Dot(n, frame.F) <= 0.0001) return false;
  for (int i = 0; i < kSpindleSegments; ++i) out->Corner[i] = Ring(p, spin + i * kSegment, r, z);
  out->Fill = ShadeColor(frame, base, n.X, n.Y, n.Z, k, e);
  out->Outline = ScaleColour(out->Fill, 0.6);
  return true;
}

Vec3 FlutePoint(Vec3 p, double spin, int helix, int j, const ShadeFrame& frame, bool* visible) {
  const double t = 12.0 * j / 28.0;
  // Three quarters of a turn over 12 mm, the second helix half a turn on: j = 14 is at 6 mm and
  // 135 degrees before the spin.
  const double phi = (t / 12.0) * 1.5 * kPi + helix * kPi + spin;
  *visible = std::cos(phi) * frame.F.X + std::sin(phi) * frame.F.Y > 0.0001;
  return Ring(p, phi, 2.5025, t);
}

SpindleSpinState& SpindleSpin() { return Module().spin; }
ChipParticles& SpindleChips() { return Module().chips; }

bool InExecutionIsRapid(const CuttingInputs& in) {
  if (!in.Blocks) return false;
  if (in.SimulationRunning) {
    return in.SimulationRecord >= 0 && static_cast<uint32_t>(in.SimulationRecord) < in.DrawableCount &&
           in.Blocks[in.SimulationRecord].Mode == 0;
  }
  const int64_t c = in.CardLine;
  const int64_t i = static_cast<int64_t>(in.ResumeFirstBlock) + c - 1;
  return c > 0 && i + 1 <= static_cast<int64_t>(in.DrawableCount) && i >= 0 && in.Blocks[i].Mode == 0;
}

bool SpindleCutting(const CuttingInputs& in) {
  // A position outside the drawable blocks counts as not rapid, so it does not by itself rule out
  // cutting.
  return in.SpindleOn && in.CardRunState == 1 && !InExecutionIsRapid(in) && in.ToolZ <= 0.05;
}

double StepSpindleAnimation(uint32_t nowMs, bool spindleOn, bool cutting, Vec3 p, ChipRandom random) {
  SpindleSpinState& s = Module().spin;
  ChipParticles& c = Module().chips;
  double dt = 0;
  // Unsigned subtraction survives the wrap of the millisecond counter: from 0xFFFFFFF0 to 0x10 is
  // 32 ms. The cap stops a long pause from making everything jump.
  if (s.Started) dt = std::min(0.2, static_cast<uint32_t>(nowMs - s.PreviousMs) / 1000.0);
  s.Started = true;
  s.PreviousMs = nowMs;

  const double target = spindleOn ? kTwoPi : 0.0;
  // Closes a share of the gap to the target: a quarter at dt = 0.1. The approach alone would only
  // creep towards zero, so the next line snaps it.
  s.Rate += std::min(1.0, 2.5 * dt) * (target - s.Rate);
  if (target == 0 && std::fabs(s.Rate) < 0.01) s.Rate = 0;
  s.Angle = std::fmod(s.Angle - s.Rate * dt, kTwoPi);

  // Compacts in place: kept never passes i, so no unread chip is overwritten.
  int kept = 0;
  for (int i = 0; i < c.Count; ++i) {
    ChipParticle chip = c.Chips[i];
    chip.Life -= dt;
    if (chip.Life <= 0) continue;
    chip.Vz -= 56 * dt;
    chip.X += chip.Vx * dt;
    chip.Y += chip.Vy * dt;
    chip.Z += chip.Vz * dt;
    c.Chips[kept++] = chip;
  }
  c.Count = kept;

  if (!cutting || !random) {
    // Dropping the fraction makes the next cut start from nothing; chips already in flight were
    // moved above and go on falling.
    c.Accumulator = 0;
    return dt;
  }
  // At full speed 28 chips a second: from an empty accumulator, dt = 0.1 gives 2.8, so two chips
  // now and 0.8 carried over.
  c.Accumulator += std::fabs(s.Rate) / kTwoPi * 28 * dt;
  while (c.Accumulator >= 1) {
    c.Accumulator -= 1;
    // The chip is given up after its unit was deducted, so a full array ends the loop and leaves
    // no backlog.
    if (c.Count >= kMaxChips) continue;
    ChipParticle& chip = c.Chips[c.Count++];
    const double theta = kTwoPi * Uniform(random);
    chip.X = p.X + 2.5 * std::cos(theta);
    chip.Y = p.Y + 2.5 * std::sin(theta);
    chip.Z = p.Z + 6 * Uniform(random);
    const double speed = (0.6 + 0.4 * Uniform(random)) * 20.8;
    // An outward part of 0.45 plus a tangential part along (sin, -cos), the same sense in which
    // the angle decreases.
    chip.Vx = 0.45 * speed * std::cos(theta) + speed * std::sin(theta);
    chip.Vy = 0.45 * speed * std::sin(theta) - speed * std::cos(theta);
    chip.Vz = (0.25 + 0.55 * Uniform(random)) * 20.8;
    chip.Life = chip.InitialLife = (0.7 + 0.5 * Uniform(random)) * 0.65;
    const double sign = (random() & 1) ? 1.0 : -1.0;
    chip.Curl = (0.25 + 0.3 * Uniform(random)) * sign;
    // One draw drives all three channels, so colours lie on a line from (220, 225, 235) to (235,
    // 200, 150).
    const double u = Uniform(random);
    chip.Red = static_cast<uint8_t>(220 + 15 * u);
    chip.Green = static_cast<uint8_t>(225 - 25 * u);
    chip.Blue = static_cast<uint8_t>(235 - 85 * u);
  }
  return dt;
}

std::wstring SpindleLabelText(int32_t toolChangePhase, int32_t target, int32_t activeTool) {
  wchar_t text[40];
  if (toolChangePhase != 0 && target >= 1)
    std::swprintf(text, 40, L"T%d \x2192 T%d", static_cast<int>(activeTool), static_cast<int>(target));
  else
    std::swprintf(text, 40, L"T%d", static_cast<int>(activeTool));
  return text;
}

void ResetSpindleModelForTest() {
  Module().spin = SpindleSpinState{};
  Module().chips = ChipParticles{};
}
