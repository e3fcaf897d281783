// The operations that the machine operations call of one another: the steps
// the supervisor tick runs once per tick and the few entry points one
// sequencer uses of another. Each function is defined by the module named
// above its group. GUI thread only.
#pragma once

#include <cstdint>
#include <string>

// --- supervisor_tick.cpp --------------------------------------------------
// Every set-point slot of the send cache back to "never sent", so the next
// tick sends them all (after a connection and at the end of home-all).
void ResetCardSendCache();

// --- start_sequence.cpp, resume_sequence.cpp, confirm_answers.cpp ---------
void StartSequenceStep();       // while RunState is 10..17
void ResumeSequenceStep();      // while RunState is 20..25
void OnStartCommand();          // START: the panel key and the external start input
void OnConfirmResult(int32_t button);  // the confirmation overlay's buttons 0..2

// --- stop_sequences.cpp, park_sequences.cpp, work_offsets.cpp -------------
void StopSequenceStep();        // while StopSequence is not 0
void HomeAllSequenceStep();     // while HomeAllSequence is not 0
void GoToOriginStep();          // while the go-to-origin step is not 0
void ParkG28Step();             // while the G28 park step is not 0
void FinishProgramStop();       // the card finished: the run ends with a finish
void ResetProgramRunState();    // the program panel's run state after a run
void WorkZeroRestoreStep();     // after a connection: the stored work zeros back to the card
void RequestWorkZeroRestore();  // the reset after a connection asks for that restore
// The current machine position of axis 0..2 as the selected system's work
// zero, saved with the settings (the readout's zero keys, the pendant).
void StoreWorkZeroAxisChecked(int32_t axis);
// A work zero in machine mm stored and saved (the probe's measured Z), and
// the selected system's valid zeros written to the card.
void SetWorkZeroAxis(int32_t system, int32_t axis, double machineZero);
void ApplyWorkZeroToCard();

// --- machine_inputs.cpp ---------------------------------------------------
// The link check and, with the link up, the input checks of a connected
// tick (machine_inputs.h has the two apart); false when the link is not up.
bool CheckLinkAndInputs();
void RunVersionCheck();         // once per connection, while VersionChecked is false

// --- mdi.cpp, keyboard_jog.cpp --------------------------------------------
void MdiMotionStep();
void JogKeyWatchdog();
// The MDI move ends where it is, its status line giving reason (the stop
// path has stopped the axes). Nothing when no move runs.
void AbortMdiMotion(const std::wstring& reason);
// Every jog watch forgotten: the stop path has stopped the axes itself.
void ClearJogWatches();

// --- tool_change.cpp, tool_probe.cpp --------------------------------------
void RunToolChangeStep();
void RunProbeStep();
void ResetToolChangeState();
// The running change ends at once with reason (a change the card asked for
// gets the cancel answer); the stop path has stopped the axes. Nothing when
// no change runs.
void AbortToolChange(const std::wstring& reason);
// The probe cycle ends at once with reason; nothing when it is idle.
void AbortProbe(const std::wstring& reason);
bool IsToolChangeActive();
void StartManualToolChange(int32_t tool);
void StartProbe(bool learn);
// The checks of a manual change to tool (the main panel's tool buttons):
// true when it may start, else false with the reason for the operator.
bool CheckManualToolChange(int32_t tool, std::wstring& reason);
// The explanation of the manual tool-change confirmation.
std::wstring FormatManualChangeConfirm();
// The tool a running change changes to.
int32_t ToolChangeTarget();
// Whether the probe may start now; false with the reason for the event log.
bool CheckProbeStart(std::wstring& reason);

// --- pendant.cpp ------------------------------------------------------------
void PollPendant();             // every tick, connected or not

// --- program_loader.cpp -----------------------------------------------------
// The program's extents over CardBlocks into ProgramExtents.
void ComputeProgramExtents();
