// The spindle model's arithmetic: the shading frame and lit colours, the
// band quads and disc polygons of the surfaces of revolution, the flute
// lines, the spin and the chips with their time base, the cutting test and
// the tool label's text. Owns the spin and the chips (kept for the life of
// the program). The painter is spindle_model_win.cpp. GUI thread only.
#pragma once

#include "block_record.h"
#include "orbit_camera.h"

#include <cstdint>
#include <string>

struct Vec3 {
  double X = 0, Y = 0, Z = 0;
};

// R, U, F in table-frame components; L, H in view components.
struct ShadeFrame {
  Vec3 R, U, F, L, H;
};
// From the projections of P and of P + 1000 mm along X, Y and Z.
ShadeFrame BuildShadeFrame(ViewPoint p0, ViewPoint px, ViewPoint py, ViewPoint pz);
uint32_t ShadeColor(const ShadeFrame& frame, uint32_t base, double nx, double ny, double nz, double k, double e);
uint32_t ScaleColour(uint32_t argb, double factor);  // red, green, blue truncated; alpha kept

constexpr int kSpindleSegments = 24;

// One visible quad of a band: corners in table-frame mm and its colour.
struct BandQuad {
  Vec3 Corner[4];
  uint32_t Colour = 0;
};
struct BandQuads {
  BandQuad Quads[kSpindleSegments];
  int Count = 0;
};
// The side surface between rings (z0, r0) and (z1, r1) above the tool point p.
BandQuads ShadedBandQuads(const ShadeFrame& frame, Vec3 p, double spin, uint32_t base, int grooves, double z0,
                          double r0, double z1, double r1, double k, double e);

// A horizontal disc: false when it faces away.
struct DiscPolygon {
  Vec3 Corner[kSpindleSegments];
  uint32_t Fill = 0;
  uint32_t Outline = 0;  // fill with red, green, blue x 0.6
};
bool ShadedDisc(const ShadeFrame& frame, Vec3 p, double spin, bool facesUp, uint32_t base, double r, double z,
                double k, double e, DiscPolygon* out);

// The flute lines: point j of helix h (0..28) and whether it faces the viewer.
constexpr int kFlutePoints = 29;
Vec3 FlutePoint(Vec3 p, double spin, int helix, int j, const ShadeFrame& frame, bool* visible);

// --- Spin and chips ---

struct SpindleSpinState {
  double Angle = 0;  // rad
  double Rate = 0;   // rad/s
  bool Started = false;
  uint32_t PreviousMs = 0;
};
constexpr int kMaxChips = 60;
struct ChipParticle {
  double X = 0, Y = 0, Z = 0;     // table frame, mm
  double Vx = 0, Vy = 0, Vz = 0;  // mm/s
  double Life = 0, InitialLife = 0;  // s
  double Curl = 0;
  uint8_t Red = 0, Green = 0, Blue = 0;
};
struct ChipParticles {
  ChipParticle Chips[kMaxChips];
  int Count = 0;
  double Accumulator = 0;
};
SpindleSpinState& SpindleSpin();
ChipParticles& SpindleChips();

// What the cutting test reads.
struct CuttingInputs {
  bool SpindleOn = false;
  uint8_t CardRunState = 0;
  bool SimulationRunning = false;
  int32_t SimulationRecord = 0;
  int32_t CardLine = 0;
  int32_t ResumeFirstBlock = 0;
  const BlockRecord* Blocks = nullptr;
  uint32_t DrawableCount = 0;
  double ToolZ = 0;
};
bool InExecutionIsRapid(const CuttingInputs& in);
bool SpindleCutting(const CuttingInputs& in);

// A pseudo-random integer 0..32767.
using ChipRandom = int (*)();
// Advances the spin and the chips to nowMs (dt at most 0.2 s; the first call 0)
// with the tool point p. Returns dt in seconds.
double StepSpindleAnimation(uint32_t nowMs, bool spindleOn, bool cutting, Vec3 p, ChipRandom random);

// "T%d" or, during a change, "T%d → T%d".
std::wstring SpindleLabelText(int32_t toolChangePhase, int32_t target, int32_t activeTool);

void ResetSpindleModelForTest();
