// The start and the resume from a middle line end to end: the real card
// library parses a small file, the sequences step with a driven clock while
// the test plays the supervisor's part (positions and the card's run state
// each tick), and the simulated card runs the program to its end.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "config_file.h"
#include "linked_card_library.h"
#include "machine_operations.h"
#include "program_loader.h"
#include "resume_sequence.h"
#include "runtime_settings.h"
#include "start_sequence.h"
#include "tool_setup.h"
#include "ui_texts.h"

namespace {

const char kProgram[] =
    "G21 G90\n"
    "G0 Z2\n"
    "G0 X1 Y1\n"
    "G1 Z-0.5 F600 S8000\n"
    "G1 X3\n"
    "G1 Y3\n"
    "G1 X1\n"
    "G1 Y1\n"
    "G0 Z2\n"
    "M30\n";

uint32_t g_now = 5000;
uint32_t DrivenNow() { return g_now; }
int AnswerYes(const std::wstring&, const std::wstring&, uint32_t) { return kBoxResultYes; }

class StartOnCard : public MachineOnSimulatedCard {
 protected:
  void SetUp() override {
    MachineOnSimulatedCard::SetUp();
    ResetConfigStateForTest();
    ResetRuntimeSettingsForTest();
    ResetToolSetupStateForTest();
    ResetStartSequenceStateForTest();
    ResetResumeSequenceStateForTest();
    SetConfigFilePathForTest(std::filesystem::temp_directory_path() / "orvik-h3-none" / "ConfigQ7.xml");
    SetSettingValue(15, 500);   // jog acceleration
    SetSettingValue(16, 3000);  // jog velocity, mm/min
    SetSettingValue(17, 500);   // jog deceleration
    LoadRuntimeSettings();
    SetNowMsSource(&DrivenNow);
    Screen().Box = &AnswerYes;
    ApplyUiLanguage(1);
    SET_FEEDRATE_POTENTIOMETER(0);
    ASSERT_TRUE(WaitFor([] { return GET_ANLOG(1) == 1023; }));
    SET_FEEDRATE(100);
    sim_->SetTimeScale(10);

    path_ = (std::filesystem::temp_directory_path() / ("orvik_h3_" + options_.address + ".nc")).string();
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(kProgram, 1, sizeof kProgram - 1, f);
    std::fclose(f);
    LoadLikeTheLoader();
  }
  void TearDown() override {
    std::filesystem::remove(path_);
    SetNowMsSource(nullptr);
    ApplyUiLanguage(0);
    ResetToolSetupStateForTest();
    ResetRuntimeSettingsForTest();
    ResetConfigStateForTest();
    MachineOnSimulatedCard::TearDown();
  }

  // What the program loader leaves: the tool setup sent, the file parsed
  // from the top, both record arrays copied and the text lines.
  void LoadLikeTheLoader() {
    LoadedProgramRecord& p = LoadedProgram();
    std::snprintf(p.ProgramPathAnsi, sizeof p.ProgramPathAnsi, "%s", path_.c_str());
    CurrentProgramFile() = std::filesystem::path(path_).wstring();
    ResetLoadedFileForTest();
    ASSERT_TRUE(LoadProgramText(CurrentProgramFile()));
    SendToolSetupThroughCard();
    const int lines = Card().GCODE_PARSER(p.ProgramPathAnsi, 0);
    ASSERT_GT(lines, 0);
    p.LineCount = static_cast<uint32_t>(lines);
    ProgramBlocks().assign(p.LineCount, BlockRecord{});
    for (uint32_t i = 0; i < p.LineCount; ++i) Card().GCODE_READ(static_cast<int>(i), &ProgramBlocks()[i]);
    ReadParsedProgram();
    ASSERT_GT(CardBlocks().size(), 5u);
    p.Loaded = 1;
    ProgramLines().clear();
    std::string line;
    for (const char* c = kProgram; *c; ++c) {
      if (*c == '\n') {
        ProgramLines().emplace_back(line.begin(), line.end());
        line.clear();
      } else {
        line.push_back(*c);
      }
    }
  }

  // One supervisor tick: fresh positions and run state, the run-control
  // steps, 50 ms on the driven clock, and a few exchanges with the card.
  void Tick() {
    Card().GET_POS(&LivePositions());
    CardRunState() = static_cast<uint8_t>(Card().GET_INP_STATUS());
    const uint8_t state = RunControl().RunState;
    if (state >= kRunStartRequested && state <= kRunStartWaitLift) StartSequenceStep();
    if (state >= kRunResumePrepare && state <= kRunResumeStart) ResumeSequenceStep();
    g_now += 50;
    sim_->WaitForRequests(sim_->GetCounters().requests + 3, 2000);
  }

  bool TickUntilRunning(int ticks) {
    for (int i = 0; i < ticks && RunControl().RunState != kRunRunning && RunControl().RunState != kRunIdle; ++i)
      Tick();
    return RunControl().RunState == kRunRunning;
  }

  std::string path_;
};

TEST_F(StartOnCard, StartLiftsZStartsTheCardAndTheProgramRunsToItsEnd) {
  const size_t blocks = CardBlocks().size();
  OnStartCommand();
  ASSERT_EQ(RunControl().RunState, kRunStartRequested);
  ASSERT_TRUE(TickUntilRunning(400)) << "run state " << int(RunControl().RunState);
  EXPECT_EQ(RunControl().ConfirmKind, 0);
  EXPECT_TRUE(OperatorControls().SpindleOn);
  ASSERT_TRUE(WaitFor([] { return Card().GET_INP_STATUS() == kCardFinished; }, 30000))
      << "card run state " << Card().GET_INP_STATUS();
  EXPECT_EQ(sim_->TakenBlocks().size(), blocks);
  EXPECT_TRUE(sim_->State().spindle);
  EXPECT_TRUE(sim_->State().outputs & 1u);
  for (const std::string& v : sim_->Violations()) ADD_FAILURE() << v;
}

TEST_F(StartOnCard, ResumeFromAMiddleLineRunsTheRestOfTheProgram) {
  SetResumeLine(5);  // "G1 Y3", after X3 Y1 Z-0.5
  OnStartCommand();
  ASSERT_EQ(RunControl().RunState, kRunResumePrepare);
  ASSERT_TRUE(LoadedProgram().PartialParse);
  BlockRecord scratch{};
  const int partialBlocks = Card().GCODE_READ(0, &scratch);
  ASSERT_GT(partialBlocks, 0);
  ASSERT_LT(static_cast<size_t>(partialBlocks), CardBlocks().size());
  BlockRecord first{};
  Card().GCODE_CARD_READ(0, &first);
  // The resumed run begins at the whole program's block of the same point.
  const BlockRecord& match = CardBlocks()[static_cast<size_t>(ResumeFirstBlock())];
  EXPECT_GT(ResumeFirstBlock(), 0);
  EXPECT_DOUBLE_EQ(match.X, first.X);
  EXPECT_DOUBLE_EQ(match.Y, first.Y);
  EXPECT_FLOAT_EQ(ResumeTarget().X, 3.0f);
  EXPECT_FLOAT_EQ(ResumeTarget().Y, 1.0f);
  EXPECT_FLOAT_EQ(ResumeTarget().Z, -0.5f);

  ASSERT_TRUE(TickUntilRunning(600)) << "run state " << int(RunControl().RunState);
  EXPECT_NEAR(LivePositions().Work[0], 3.0f, 0.02f);
  EXPECT_NEAR(LivePositions().Work[1], 1.0f, 0.02f);
  EXPECT_NEAR(LivePositions().Work[2], -0.5f, 0.02f);
  ASSERT_TRUE(WaitFor([] { return Card().GET_INP_STATUS() == kCardFinished; }, 30000));
  EXPECT_EQ(sim_->TakenBlocks().size(), static_cast<size_t>(partialBlocks));
  for (const std::string& v : sim_->Violations()) ADD_FAILURE() << v;
}

}  // namespace
