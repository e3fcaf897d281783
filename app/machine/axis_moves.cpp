// The checked move commands. Owns only the last refusal; the target check
// and its ranges are table_geometry's, the entries Card()'s. GUI thread only.
#include "axis_moves.h"

#include "card_calls.h"
#include "machine_state.h"
#include "number_text.h"
#include "ui_texts.h"

namespace {

// Starts as Taken and is written only by Refuse, so a later accepted move does not clear it: read
// it only after a result other than Taken.
MoveRefusal& Last() {
  static MoveRefusal refusal;
  return refusal;
}

MoveResult FromVerdict(TargetVerdict v) {
  switch (v) {
    case TargetVerdict::Inside: return MoveResult::Taken;
    case TargetVerdict::NotFinite: return MoveResult::NotFinite;
    case TargetVerdict::OutsideTravel: return MoveResult::OutsideTravel;
    case TargetVerdict::UnknownAxis: break;
  }
  // Reached for UnknownAxis and for a value outside the enum, so an unexpected verdict is refused.
  return MoveResult::UnknownAxis;
}

MoveResult Refuse(MoveResult r, int axis, MoveFrame frame, double target) {
  Last() = MoveRefusal{r, axis, frame, target};
  return r;
}

// The target check alone: Taken when the target may go to the card.
MoveResult Check(int axis, MoveFrame frame, double target) {
  const MoveResult r = FromVerdict(CheckMoveTargetNow(axis, frame, target));
  return r == MoveResult::Taken ? r : Refuse(r, axis, frame, target);
}

// The card answers 0 for accepted; each other code becomes Busy, and the code itself is not kept.
MoveResult FromCard(int result, int axis, MoveFrame frame, double target) {
  return result == 0 ? MoveResult::Taken : Refuse(MoveResult::Busy, axis, frame, target);
}

}  // namespace

const MoveRefusal& LastMoveRefusal() { return Last(); }

MoveResult CommandAxisMove(int axis, MoveFrame frame, uint16_t acceleration, uint16_t velocity,
                           uint16_t deceleration, double target) {
  const MoveResult checked = Check(axis, frame, target);
  if (!MoveTaken(checked)) return checked;
  const auto entry = frame == MoveFrame::Machine ? Card().MOVE_MAC_POS : Card().MOVE_POS;
  // An entry the library lacks is reported as Busy too, so a caller cannot tell it from a busy
  // axis.
  if (!entry) return Refuse(MoveResult::Busy, axis, frame, target);
  // The check ran on the double; the card gets it as a float, and the axis is narrowed only after
  // the check has accepted it.
  return FromCard(entry(static_cast<uint8_t>(axis), acceleration, velocity, deceleration, static_cast<float>(target)),
                  axis, frame, target);
}

MoveResult CommandXYMove(MoveFrame frame, uint16_t acceleration, uint16_t velocity, uint16_t deceleration,
                         double x, double y) {
  MoveResult checked = Check(0, frame, x);
  // Y is looked at only when X passed, so with both targets bad the recorded refusal is X's.
  if (MoveTaken(checked)) checked = Check(1, frame, y);
  if (!MoveTaken(checked)) return checked;
  const auto both = frame == MoveFrame::Machine ? Card().MOVE_MAC_POS_XY : Card().MOVE_POS_XY_INP;
  // A refusal here is recorded as axis -1 with x as its target; y is not kept.
  if (both)
    return FromCard(both(acceleration, velocity, deceleration, static_cast<float>(x), static_cast<float>(y)), -1,
                    frame, x);
  // Each call checks its target again, so Y can still be refused here after passing above.
  const MoveResult rx = CommandAxisMove(0, frame, acceleration, velocity, deceleration, x);
  if (!MoveTaken(rx)) return rx;
  return CommandAxisMove(1, frame, acceleration, velocity, deceleration, y);
}

std::wstring MoveRefusalText(const MoveRefusal& refusal) {
  const std::wstring axis = refusal.Axis >= 0 && refusal.Axis <= 2 ? std::wstring(1, static_cast<wchar_t>(L'X' + refusal.Axis))
                            : refusal.Axis == -1 ? std::wstring(L"X/Y") : std::wstring(L"?");
  switch (refusal.Result) {
    case MoveResult::Taken:
      return std::wstring();
    case MoveResult::Busy:
      return axis + UiPick(L" komutu kabul edilmedi (eksen meşgul).", L" command was not accepted (axis busy).");
    case MoveResult::NotFinite:
      return axis + UiPick(L" hedefi geçerli bir sayı değil.", L" target is not a valid number.");
    case MoveResult::UnknownAxis:
      return UiPick(L"Bilinmeyen eksen.", L"Unknown axis.");
    case MoveResult::OutsideTravel:
      break;
  }
  std::wstring text = axis + UiPick(L" hedefi ", L" target ") + FixedText(refusal.Target, 3) +
                      UiPick(L" eksen kursunun dışında", L" lies outside the travel");
  // The range is read now, not at the refusal, so it can differ from the one that refused. Without
  // a range the sentence ends after "travel".
  double low = 0, high = 0;
  if (AllowedTargetRange(CurrentTableGeometry(), LiveSoftLimitInputs(), refusal.Axis, refusal.Frame, &low, &high))
    text += UiPick(L" (izin verilen ", L" (allowed ") + FixedText(low, 3) + L" ~ " + FixedText(high, 3) + L")";
  return text + L".";
}
