// Arc interpolation: one G2/G3 record becomes a run of straight feed blocks
// appended to the card block list, every segment end on the circle and no
// chord farther than 0.002 mm from it. One routine per plane. Pure, any thread.
#pragma once

#include <cstdint>

#include "program_image.h"

// Results below 1: nothing written.
constexpr int kArcNoCentre = -1;      // centre form with both centre words 0, or radius below 0.001 mm
constexpr int kArcChordTooLong = -2;  // radius form, chord longer than twice the radius plus 0.01 mm
constexpr int kArcNoChord = -3;       // radius form with start and end at the same point
constexpr int kArcNotFinite = -4;     // radius, centre or angles not finite: the file is refused
constexpr int kArcTooManyBlocks = -5; // the segments would not fit below `block_limit`
constexpr int kArcOutOfRange = -6;    // the circle reaches beyond `limit`: the file is refused
constexpr int kArcEndOffCircle = -7;  // centre form whose end lies off the circle (see kArcEndTolerance)

// How far the end of a centre-form arc may lie off its circle: it is
// refused only beyond both, mm and a share of the radius.
constexpr double kArcEndTolerance = 0.005;
constexpr double kArcEndRelativeTolerance = 0.001;

constexpr int kArcMaxSegments = 5000;

// The arc's motion: start point (updated to the programmed end on success),
// end point, mm, card coordinates.
struct ArcMove {
  double* point;       // X Y Z, the builder's current point
  double end[3];       // X Y Z
  uint8_t mode;        // 2 G2, 3 G3
  double first_centre, second_centre;  // centre offsets from the start along the plane's two axes, mm
  double radius;       // R word, 0 for the centre form, mm
  const double* limit = nullptr;  // X Y Z: largest coordinate magnitude allowed, mm (none when null)
  double* off_circle = nullptr;   // with kArcEndOffCircle: how far the end lies off the circle, mm
};

// Appends the segments to `card` (first segment at card.size(), each a feed
// move of kArcSegment with its end point, BlockNumber the first segment's
// index) while the list stays at most `block_limit` long; returns the
// segment count or a result above. With `card` null nothing is written, but
// the result and the point are the same as with a list of that size
// (`first_index` then gives the list size). G2 runs clockwise seen from the positive end of the axis
// normal to the plane (+Z for XY, +Y for XZ, +X for YZ).
int ArcToBlocksXY(CardList* card, uint32_t first_index, uint32_t block_limit, const ArcMove& move);
int ArcToBlocksXZ(CardList* card, uint32_t first_index, uint32_t block_limit, const ArcMove& move);
int ArcToBlocksYZ(CardList* card, uint32_t first_index, uint32_t block_limit, const ArcMove& move);
inline int ArcToBlocksXY(CardList& card, uint32_t block_limit, const ArcMove& move) {
  return ArcToBlocksXY(&card, card.size(), block_limit, move);
}
inline int ArcToBlocksXZ(CardList& card, uint32_t block_limit, const ArcMove& move) {
  return ArcToBlocksXZ(&card, card.size(), block_limit, move);
}
inline int ArcToBlocksYZ(CardList& card, uint32_t block_limit, const ArcMove& move) {
  return ArcToBlocksYZ(&card, card.size(), block_limit, move);
}

// The segment count for a sweep (radians, either sign) at radius r, mm.
int ArcSegmentCount(double sweep, double r);
