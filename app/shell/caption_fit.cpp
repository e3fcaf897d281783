// The arithmetic behind captions that fit their boxes. Any thread.
#include "caption_fit.h"

#include <algorithm>

// The tighter axis decides: 200 x 20 in a box of 100 x 15 gives 0.5 and 0.75, so 0.5. The floor is
// applied last and wins, so the scaled caption can still be larger than the box.
float CaptionShrinkFactor(float width, float height, float boxW, float boxH, float floor) {
  float f = 1.0f;
  // A negative box size counts as 0, and the test of width avoids dividing by zero when an empty
  // caption meets such a box.
  if (width > boxW) f = width > 0 ? std::min(f, std::max(boxW, 0.0f) / width) : f;
  if (height > boxH) f = height > 0 ? std::min(f, std::max(boxH, 0.0f) / height) : f;
  return std::max(f, floor);
}

namespace {

// With size above room the centred start moves before the box: start 10, room 100 and size 120
// give 0, 10 px over on each side.
float AlignOnAxis(float start, float room, float size, CaptionAlign a) {
  switch (a) {
    case CaptionAlign::Near:
      return start;
    case CaptionAlign::Far:
      return start + room - size;
    case CaptionAlign::Centre:
    default:
      return start + (room - size) / 2;
  }
}

}  // namespace

CaptionBox AlignCaptionInBox(const CaptionBox& box, float width, float height, CaptionAlign h, CaptionAlign v) {
  return CaptionBox{AlignOnAxis(box.x, box.w, width, h), AlignOnAxis(box.y, box.h, height, v), width, height};
}

// The shared extent on an axis is negative when there is a gap and 0 when edges touch, so touching
// boxes do not overlap at tolerance 0.
bool CaptionBoxesOverlap(const CaptionBox& a, const CaptionBox& b, float tolerance) {
  const float ox = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
  const float oy = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
  return ox > tolerance && oy > tolerance;
}

// The part of a caption's em box that holds ink: the em box has room above
// the capitals and under the baseline that neighbouring lines may share.
CaptionBox InkOf(const CaptionBox& b) { return CaptionBox{b.x, b.y + 0.12f * b.h, b.w, 0.76f * b.h}; }

std::vector<CaptionProblem> CheckCaptionLayout(const std::vector<CaptionRecord>& records, float minScale,
                                               float tolerance) {
  std::vector<CaptionProblem> problems;
  auto seen = [](const CaptionRecord& r) { return r.kind != DrawnKind::Caption || !r.text.empty(); };
  // The same caption drawn again on the same spot (a second paint) is one.
  auto same = [](const CaptionRecord& a, const CaptionRecord& b) {
    return a.kind == b.kind && a.text == b.text && a.drawn.x == b.drawn.x && a.drawn.y == b.drawn.y &&
           a.drawn.w == b.drawn.w && a.drawn.h == b.drawn.h;
  };
  for (size_t i = 0; i < records.size(); ++i) {
    const CaptionRecord& r = records[i];
    // A cover is only ever tested as the later record of a pair, against what was drawn before it.
    if (r.kind == DrawnKind::Cover || !seen(r)) continue;
    if (r.kind == DrawnKind::Caption) {
      if (r.drawn.w > r.box.w + tolerance) problems.push_back({CaptionFault::WiderThanBox, i, i});
      if (r.drawn.h > r.box.h + tolerance) problems.push_back({CaptionFault::TallerThanBox, i, i});
      if (r.scale < minScale) problems.push_back({CaptionFault::ShrunkTooFar, i, i});
    }
    // Starting at i + 1 visits each pair once and keeps paint order, so a caption drawn on top of
    // an earlier cover is not reported.
    for (size_t j = i + 1; j < records.size(); ++j) {
      const CaptionRecord& o = records[j];
      if (!seen(o) || same(r, o)) continue;
      if (o.kind == DrawnKind::Cover) {
        // Covers are tested against the whole drawn box, captions against each other by ink only:
        // two 20 px lines set 16 px apart have ink at 2.4 to 17.6 and 18.4 to 33.6, so they pass.
        if (CaptionBoxesOverlap(r.drawn, o.box, tolerance)) problems.push_back({CaptionFault::Covered, i, j});
      } else if (r.kind == DrawnKind::Caption && o.kind == DrawnKind::Caption &&
                 CaptionBoxesOverlap(InkOf(r.drawn), InkOf(o.drawn), tolerance)) {
        problems.push_back({CaptionFault::Overlaps, i, j});
      }
    }
  }
  return problems;
}

const char* CaptionFaultText(CaptionFault fault) {
  switch (fault) {
    case CaptionFault::WiderThanBox:
      return "wider than its box";
    case CaptionFault::TallerThanBox:
      return "taller than its box";
    case CaptionFault::ShrunkTooFar:
      return "shrunk below the legible size";
    case CaptionFault::Overlaps:
      return "overlaps another caption";
    case CaptionFault::Covered:
      return "is hidden under a card drawn over it";
  }
  return "?";
}
