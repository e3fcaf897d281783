// The shared status-line helpers of the tool change and the probe.
#include "operation_status.h"

#include "event_log.h"
#include "machine_state.h"
#include "runtime_settings.h"

void AnnounceOperation(const std::wstring& text, uint32_t kind) {
  OperationStatusText() = text;
  RedrawPanel(PanelId::Main);
  AddEventLogLine(text, kind);
}

uint16_t OperationMoveSpeed() {
  const uint16_t half = static_cast<uint16_t>(MotionParams().JogVelocity / 2);
  return half < 1 ? uint16_t{1} : half;
}
