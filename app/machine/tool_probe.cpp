// The tool-length probe cycle. Each state issues its moves through Card()
// and returns; later ticks poll LivePositions(), the axis status, the card's
// tool-length status and NowMs() (unsigned differences). GUI thread only.
#include "tool_probe.h"

#include <algorithm>
#include <cmath>

#include "axis_moves.h"
#include "card_calls.h"
#include "sequence_support.h"
#include "table_geometry.h"
#include "config_file.h"
#include "event_log.h"
#include "machine_operations.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "operation_status.h"
#include "runtime_settings.h"
#include "tool_change_file.h"
#include "ui_texts.h"
#include "work_offsets.h"

namespace {

struct ProbeModule {
  ProbeCycleRecord cycle;
  void (*show_sensor_fields)() = nullptr;
};

ProbeModule& M() {
  static ProbeModule module;
  return module;
}

ProbeCycleRecord& C() { return M().cycle; }

constexpr uint8_t kX = 0, kY = 1, kZ = 2;

uint32_t InState() { return NowMs() - C().StepTick; }

bool AxisBusy(int axis) {
  return Card().GET_AXIS_STATUS && Card().GET_AXIS_STATUS(static_cast<uint8_t>(axis)) != 0;
}

// The selected work system 0..2, -1 for a selection outside G54..G56.
int32_t SelectedSystem() {
  const int32_t w = OperatorControls().WorkSystem - 54;
  return w >= 0 && w <= 2 ? w : -1;
}

bool WorkZeroValid(int axis) {
  const int32_t w = SelectedSystem();
  return w >= 0 && SettingFlag(20 + 3 * w + axis);
}

// Every move of the cycle; a refusal (the target check or the card) cancels
// the cycle with the reason, and false tells the state not to go on.
bool Move(bool machine, uint8_t axis, uint16_t accel, uint16_t speed, uint16_t decel, double target) {
  C().Targets[axis] = target;
  if (MoveTaken(CommandAxisMove(axis, machine ? MoveFrame::Machine : MoveFrame::Work, accel, speed, decel, target)))
    return true;
  CancelProbe(MoveRefusalText(LastMoveRefusal()));
  return false;
}

// A positioning move with the jog ramps at half the jog velocity.
bool Position(bool machine, uint8_t axis, double target) {
  const CardMotionParams& m = MotionParams();
  return Move(machine, axis, m.JogAcceleration, OperationMoveSpeed(), m.JogDeceleration, target);
}

// A slow move at the probe speed.
bool Slow(bool machine, uint8_t axis, double target) {
  return Move(machine, axis, kProbeSlowRamp, ProbeSpeed(), kProbeSlowRamp, target);
}

void Enter(int32_t state) {
  RunControl().ProbeStep = state;
  C().StepTick = NowMs();
}

bool ToolResetStatus() { return Card().GET_TOOL_RESET_STATUS && Card().GET_TOOL_RESET_STATUS() != 0; }

void CancelWith(const wchar_t* turkish, const wchar_t* english) { CancelProbe(UiPick(turkish, english)); }

std::wstring Mm3(double v) { return FixedText(v, 3); }

// The Z travel's window of machine Z; false when the travel is not set.
bool ZTravel(double* low, double* high) {
  const MachineWindow w = MachineTravelWindow(CurrentTableGeometry(), kZ);
  *low = w.Low;
  *high = w.High;
  return MotionParams().TravelZ > 0;
}

// Learning keeps the work zero and stores D; measuring stores the new zero
// and sends it to the card. A result no machine could have is refused:
// false, and the cycle is cancelled with the reason.
bool StoreResult() {
  ProbeCycleRecord& c = C();
  ProbeSettings& probe = CurrentProbeSettings();
  const int32_t w = WorkSystemIndex();
  double low = 0, high = 0;
  const bool travel = ZTravel(&low, &high);
  if (!c.LearnMode) {
    const double zero = c.ContactZ - probe.D;
    // The new zero must lie inside the Z travel.
    if (!std::isfinite(zero) || (travel && (zero < low - kTargetToleranceMm || zero > high + kTargetToleranceMm))) {
      CancelProbe(UiPick(L"ölçülen Z sıfırı olası değil (makine Z ", L"the measured Z zero is not plausible (machine Z ") +
                  Mm3(zero) + UiPick(L"): kaydedilmedi", L"): not stored"));
      return false;
    }
    c.ZeroZ = zero;
    SetWorkZeroAxis(w, kZ, c.ZeroZ);
    WriteWorkZerosToCardNow();
    AnnounceOperation(UiPick(L"Yeni Z sıfırı (G", L"New Z zero (G") + IntegerText(54 + w) +
                          UiPick(L"): makine Z ", L"): machine Z ") + Mm3(c.ZeroZ),
                      kEventSuccess);
    return true;
  }
  c.ZeroZ = SettingValue(39 + 3 * w) / 1000.0;
  const double d = c.ContactZ - c.ZeroZ;
  // The sensor's switching point lies within the Z travel of the work zero.
  if (!std::isfinite(d) || (travel && std::fabs(d) > high - low)) {
    CancelProbe(UiPick(L"öğrenilen referans olası değil (", L"the learned reference is not plausible (") + Mm3(d) +
                UiPick(L" mm): kaydedilmedi", L" mm): not stored"));
    return false;
  }
  probe.D = d;
  probe.DValid = true;
  // A reference that is not on file is lost at the next start: say so.
  if (!SaveToolChangeXml(OperatorControls().ActiveTool))
    AddEventLogLine(ToolChangeWriteResultText(LastToolChangeWriteResult(), UiLanguage()), kEventError);
  if (M().show_sensor_fields) M().show_sensor_fields();
  AnnounceOperation(UiPick(L"Referans öğrenildi: sensör, parça sıfırının ", L"Reference learned: sensor is ") +
                        Mm3(probe.D) + UiPick(L" mm üstünde", L" mm above the work zero"),
                    kEventSuccess);
  return true;
}

void StepZUp() {
  const int32_t r = ProbeAxesSettled(true, false, false, true);
  if (r < 0) return CancelWith(L"Z makine 0'a çıkamadı", L"Z could not reach machine 0");
  if (r == 0) return;
  const ProbeSettings& probe = CurrentProbeSettings();
  AnnounceOperation(UiPick(L"Sensöre gidiliyor: X ", L"Moving to the sensor: X ") + Mm3(probe.X) + L"  Y " +
                        Mm3(probe.Y),
                    kEventStep);
  if (!Position(true, kX, probe.X) || !Position(true, kY, probe.Y)) return;
  Enter(2);
}

void StepOverSensor() {
  const int32_t r = ProbeAxesSettled(true, true, true, false);
  if (r < 0) return CancelWith(L"sensör konumuna gidilemedi", L"could not reach the sensor position");
  if (r == 0) return;
  if (MachineStatus().ToolSensorLamp) {
    if (CurrentProbeSettings().NC) {
      return CancelWith(
          L"sensör inmeden temas gösteriyor: NC sensörde kablo kopuk ya da sensör tipi yanlış (Ayarlar > MAKİNE > "
          L"SEÇENEKLER > PROBE)",
          L"sensor shows contact before probing: NC cable broken or wrong sensor type (Settings > MACHINE > "
          L"OPTIONS > PROBE)");
    }
    return CancelWith(
        L"sensör inmeden temas gösteriyor: sensör tipi yanlış olabilir (Ayarlar > MAKİNE > SEÇENEKLER > PROBE)",
        L"sensor shows contact before probing: sensor type may be wrong (Settings > MACHINE > OPTIONS > PROBE)");
  }
  // The search touches the sensor with the tool: the spindle must stand.
  if (MachineStatus().SpindleStatus != 0) {
    if (InState() > kProbeSpindleStopMs)
      CancelWith(L"spindle durmadı", L"the spindle did not stop");
    return;
  }
  if (Card().TOOL_RESET_ACTIVE) Card().TOOL_RESET_ACTIVE();
  Enter(3);
}

void StepArming() {
  if (InState() >= kProbeArmSettleMs && !ToolResetStatus()) {
    const double travel = CurrentProbeSettings().Travel;
    AnnounceOperation(UiPick(L"Sensör aranıyor (en fazla ", L"Searching the sensor (max ") + FixedText(travel, 1) +
                          L" mm)",
                      kEventStep);
    if (!Slow(true, kZ, ProbeSearchEnd(LivePositions().Machine[kZ]))) return;
    C().ContactSeen = false;
    C().ContactTick = 0;
    C().StoppedOnContact = false;
    Enter(4);
    return;
  }
  if (InState() > kProbeArmTimeoutMs)
    CancelWith(L"kart prob komutunu almadı", L"the card did not accept the probe command");
}

void StepSearch() {
  ProbeCycleRecord& c = C();
  if (ToolResetStatus()) {
    Enter(5);
    return;
  }
  if (!MachineStatus().ToolSensorLamp && !c.StoppedOnContact) {
    c.ContactSeen = false;
    c.ContactTick = 0;
  } else if (!c.ContactSeen) {
    // Z must not press on into the sensor while the card's stop is awaited:
    // the tick that sees the contact stops it.
    c.ContactSeen = true;
    c.ContactTick = NowMs();
    if (!c.StoppedOnContact && Card().SOFT_STOP) Card().SOFT_STOP(kZ);
    c.StoppedOnContact = true;
    return;
  } else if (NowMs() - c.ContactTick > kProbeContactStopMs) {
    return CancelWith(L"sensör temas etti ama kart Z'yi durdurmadı (firmware güncel mi?)",
                      L"sensor touched but the card did not stop Z (firmware up to date?)");
  }
  if (c.StoppedOnContact) return;
  if (!AxisBusy(kZ) && InState() > kProbeIdleFailMs)
    CancelWith(L"arama mesafesi içinde temas yok", L"no contact within the search distance");
}

void StepContact() {
  if (AxisBusy(kZ) || InState() < kProbeContactSettleMs) return;
  C().ContactZ = LivePositions().Machine[kZ];
  AnnounceOperation(UiPick(L"Temas: makine Z ", L"Contact: machine Z ") + Mm3(C().ContactZ), kEventSuccess);
  if (!Position(true, kZ, 0.0)) return;
  Enter(6);
}

void StepZBack() {
  const int32_t r = ProbeAxesSettled(true, false, false, true);
  if (r < 0) return CancelWith(L"Z makine 0'a çıkamadı", L"Z could not reach machine 0");
  if (r == 0) return;
  if (!StoreResult()) return;
  if (WorkZeroValid(kX) && WorkZeroValid(kY)) {
    AnnounceOperation(UiPick(L"İş sıfırına gidiliyor (X0 Y0)", L"Moving to the work zero (X0 Y0)"), kEventStep);
    if (!Position(false, kX, 0.0) || !Position(false, kY, 0.0)) return;
    Enter(7);
    return;
  }
  AnnounceOperation(UiPick(L"X/Y iş sıfırı kayıtlı değil: Z makine 0'da kaldı", L"No X/Y work zero: Z stays at machine 0"),
                    kEventSuccess);
  Enter(0);
}

void StepOverWorkZero() {
  const int32_t r = ProbeAxesSettled(false, true, true, false);
  if (r < 0) return CancelWith(L"X/Y iş sıfırına gidilemedi", L"could not reach the X/Y work zero");
  if (r == 0) return;
  // The descent goes by work Z: wait until the card counts from the new zero.
  const AxisPositions& p = LivePositions();
  if (std::fabs(p.Work[kZ] - (p.Machine[kZ] - C().ZeroZ)) <= 0.05) {
    AnnounceOperation(UiPick(L"Z parça sıfırına iniyor", L"Z descending to the work zero"), kEventStep);
    if (!Position(false, kZ, kProbeApproachZ)) return;
    Enter(8);
    return;
  }
  if (InState() > kProbeZeroCheckMs)
    CancelWith(L"iş Z koordinatı kartta güncellenmedi", L"work Z was not updated on the card");
}

// The cycle ends with the tool over the work zero at the approach height:
// going on down to work Z 0 would put the tool on the work.
void StepApproach() {
  const int32_t r = ProbeAxesSettled(false, false, false, true);
  if (r < 0) return CancelWith(L"Z yaklaşma konumuna gidemedi", L"Z could not reach the approach height");
  if (r == 0) return;
  Enter(0);
  if (C().LearnMode) {
    AnnounceOperation(UiPick(L"PROBE tamamlandı: referans öğrenildi, takım parça sıfırının 5 mm üstünde",
                             L"PROBE done: reference learned, tool 5 mm above the work zero"),
                      kEventSuccess);
  } else {
    AnnounceOperation(UiPick(L"PROBE tamamlandı: Z sıfırı ölçüldü, takım parça sıfırının 5 mm üstünde",
                             L"PROBE done: Z zero measured, tool 5 mm above the work zero"),
                      kEventSuccess);
  }
}

}  // namespace

const ProbeCycleRecord& ProbeCycle() { return C(); }

uint16_t ProbeSpeed() {
  const double feed = CurrentProbeSettings().Feed;
  const uint16_t speed = feed >= 1.0 && feed <= 5000.0 ? static_cast<uint16_t>(feed) : uint16_t{50};
  return std::min(speed, kProbeFeedCap);
}

double ProbeSearchEnd(double start) {
  double end = start - CurrentProbeSettings().Travel;
  double low = 0, high = 0;
  if (ZTravel(&low, &high)) end = std::max(end, low);
  const ProbeSettings& probe = CurrentProbeSettings();
  const int32_t w = WorkSystemIndex();
  // Measuring with a learned reference: the contact is expected at the stored zero plus D.
  if (!C().LearnMode && probe.DValid && SettingFlag(22 + 3 * w)) {
    const double expected = SettingValue(39 + 3 * w) / 1000.0 + probe.D;
    end = std::max(end, expected - kProbeExpectedMarginMm);
  }
  return end;
}

bool CheckProbeStart(std::wstring& reason) {
  const RunControlRecord& rc = RunControl();
  const ProbeSettings& probe = CurrentProbeSettings();
  const SafetyReason refused = ActionRefusal(MachineAction::Probe);
  if (!CardLinkState().Connected) {
    reason = ReasonText(refused);
  } else if (!MachineStatus().Homed) {
    reason = UiPick(L"Önce makineyi home yapın.", L"Home the machine first.");
  } else if (refused.Any() && rc.RunState != kRunIdle) {
    reason = UiPick(L"Program çalışırken probe yapılamaz.", L"Probe is not possible while the program is running.");
  } else if (refused.Any()) {
    reason = ReasonText(refused);
  } else if (AxisBusy(kX) || AxisBusy(kY) || AxisBusy(kZ)) {
    reason = UiPick(L"Eksenler hareket ediyor; durmasını bekleyin.", L"Axes are moving; wait until they stop.");
  } else if (!probe.XYValid) {
    reason = UiPick(L"Sensör konumu kayıtlı değil (Ayarlar > MAKİNE > SEÇENEKLER > PROBE).",
                    L"Sensor position is not set (Settings > MACHINE > OPTIONS > PROBE).");
  } else if (!probe.DValid && !WorkZeroValid(kZ)) {
    reason = UiPick(L"Referans yok ve seçili WCS'de Z sıfırı kayıtlı değil: önce Z sıfırını elle alın (Z=0), sonra "
                    L"Referansı öğren.",
                    L"No reference and no Z zero in the selected WCS: set Z zero by hand first (Z=0), then Learn "
                    L"reference.");
  } else {
    return true;
  }
  return false;
}

void StartProbe(bool learn) {
  std::wstring reason;
  bool ok = CheckProbeStart(reason);
  if (ok && (learn ? !WorkZeroValid(kZ) : !CurrentProbeSettings().DValid)) {
    reason = UiPick(L"Koşullar değişti.", L"Conditions changed.");
    ok = false;
  }
  OperationStatusTitle() = L"PROBE";
  if (!ok) {
    AnnounceOperation(reason, kEventError);
    BeepRefused();
    return;
  }
  ProbeCycleRecord& c = C();
  c.LearnMode = learn;
  c.StartTick = NowMs();
  ClearEventLogLines();
  // The tool goes onto the sensor: the spindle is switched off now and must
  // be seen standing before the search.
  if (OperatorControls().SpindleOn || MachineStatus().SpindleStatus != 0) {
    OperatorControls().SpindleOn = false;
    CallCardEntry(Card().SPINDLE_RUN, 1, char{0});
    RedrawPanel(PanelId::Spindle);
  }
  AnnounceOperation(learn ? UiPick(L"Referans öğreniliyor: Z makine 0'a çıkıyor",
                                   L"Learning reference: Z going to machine 0")
                          : UiPick(L"Z sıfırı ölçülüyor: Z makine 0'a çıkıyor", L"Measuring Z zero: Z going to machine 0"),
                    kEventStep);
  c.Targets[kZ] = 0.0;
  if (LivePositions().Machine[kZ] < -kProbeTolerance && !Position(true, kZ, 0.0)) return;
  Enter(1);
}

int32_t ProbeAxesSettled(bool machineCoordinates, bool x, bool y, bool z) {
  const bool chosen[3] = {x, y, z};
  const AxisPositions& p = LivePositions();
  bool all_there = true;
  for (int axis = 0; axis < 3; ++axis) {
    if (!chosen[axis]) continue;
    if (AxisBusy(axis)) return 0;
    const double pos = machineCoordinates ? p.Machine[axis] : p.Work[axis];
    if (!(std::fabs(pos - C().Targets[axis]) <= kProbeTolerance)) all_there = false;
  }
  if (all_there) return 1;
  return InState() > kProbeIdleFailMs ? -1 : 0;
}

void CancelProbe(const std::wstring& reason) {
  for (uint8_t axis = 0; axis < 3; ++axis)
    if (AxisBusy(axis) && Card().SOFT_STOP) Card().SOFT_STOP(axis);
  RunControl().ProbeStep = 0;
  AnnounceOperation(UiPick(L"PROBE İPTAL: ", L"PROBE CANCELLED: ") + reason, kEventError);
  BeepRefused();
}

void RunProbeStep() {
  RunControlRecord& rc = RunControl();
  if (rc.ProbeStep == 0) return;
  if (!CardLinkState().Connected) {
    rc.ProbeStep = 0;
    AnnounceOperation(UiPick(L"PROBE İPTAL: bağlantı koptu", L"PROBE CANCELLED: connection lost"), kEventError);
    return;
  }
  if (rc.StopSequence != 0 || AlarmFlags().EStopActive != 0 || rc.RunState != kRunIdle)
    return CancelWith(L"STOP / acil stop", L"STOP / emergency stop");
  if (InState() > kProbeStateTimeoutMs || static_cast<uint32_t>(NowMs() - C().StartTick) > kProbeCycleTimeoutMs)
    return CancelWith(L"zaman aşımı", L"timeout");
  switch (rc.ProbeStep) {
    case 1: return StepZUp();
    case 2: return StepOverSensor();
    case 3: return StepArming();
    case 4: return StepSearch();
    case 5: return StepContact();
    case 6: return StepZBack();
    case 7: return StepOverWorkZero();
    case 8: return StepApproach();
    default:
      // Not a state of the cycle: stop whatever moves rather than guess.
      return CancelWith(L"zaman aşımı", L"timeout");
  }
}

void AbortProbe(const std::wstring& reason) {
  if (RunControl().ProbeStep == 0) return;
  RunControl().ProbeStep = 0;
  AnnounceOperation(UiPick(L"PROBE İPTAL: ", L"PROBE CANCELLED: ") + reason, kEventError);
}

void SetShowToolSensorFieldsHook(void (*hook)()) { M().show_sensor_fields = hook; }

void ResetProbeForTest() { M() = ProbeModule(); }
