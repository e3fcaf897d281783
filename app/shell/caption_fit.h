// The arithmetic behind captions that fit their boxes: how far a caption
// must shrink, where an aligned caption lands in its box, and the check that
// no caption of a painted screen is wider or taller than its box or lies
// over another. Pure functions over plain rectangles (pixels); the GDI+ side
// that measures and draws is caption_fit_win. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CaptionBox {
  float x = 0, y = 0, w = 0, h = 0;  // px
};

enum class CaptionAlign { Near, Centre, Far };

// The factor (0 < f <= 1) that makes a caption of width x height fit a box
// of boxW x boxH; 1 when it fits already. A box without room gives the
// smallest factor, floor.
float CaptionShrinkFactor(float width, float height, float boxW, float boxH, float floor);

// Where a caption of width x height stands in the box with the given
// alignment on each axis. A caption larger than the box overhangs it
// evenly (centre) or on the far side (near) / near side (far).
CaptionBox AlignCaptionInBox(const CaptionBox& box, float width, float height, CaptionAlign h, CaptionAlign v);

// True when the two rectangles share more than tolerance px on both axes.
bool CaptionBoxesOverlap(const CaptionBox& a, const CaptionBox& b, float tolerance);

// What a painted screen drew, in order, as the recorder keeps it.
enum class DrawnKind {
  Caption,  // a text in its box
  Mark,     // something that must stay in sight (the tool, a label's marker)
  Cover     // a card or button face: it hides what was drawn before it under it
};

struct CaptionRecord {
  DrawnKind kind = DrawnKind::Caption;
  std::wstring text;       // the caption, or the name of a mark or cover
  CaptionBox box;          // the box it was given (a mark or cover: itself)
  CaptionBox drawn;        // the text's own rectangle as drawn (width x em height)
  float naturalWidth = 0;  // px at the font it was asked for
  float scale = 1;         // the size it was drawn at / the size asked for
};

enum class CaptionFault { WiderThanBox, TallerThanBox, ShrunkTooFar, Overlaps, Covered };

struct CaptionProblem {
  CaptionFault fault;
  size_t index;  // into the records
  size_t other;  // the other caption of an overlap, else index
};

// The part of a caption's em box that holds its ink (lines may share the
// rest).
CaptionBox InkOf(const CaptionBox& b);

// The faults of one painted screen: a caption wider or taller than its box
// (by more than tolerance px), one shrunk below minScale, two captions whose
// ink overlaps, and a caption or mark under a cover drawn after it.
std::vector<CaptionProblem> CheckCaptionLayout(const std::vector<CaptionRecord>& records, float minScale,
                                               float tolerance);

// "wider than its box", ... for a test's message.
const char* CaptionFaultText(CaptionFault fault);
