#include "scenario_editor.h"

#include <gtest/gtest.h>

#include "ui_texts.h"

namespace {

class ScenarioEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ApplyUiLanguage(1);
    ScenarioEditor() = {};
    scenarios_ = {};
  }
  ScenarioCommandResult Run(int id, StepEditorFields f = {2, L"100", L""}, bool unlocked = true) {
    return ScenarioEditorCommand(scenarios_, id, f, unlocked, confirm_, save_);
  }
  void Fill(int n) {
    for (int i = 0; i < n; ++i) scenarios_[0].push_back({2, double(i), 0});
  }
  ToolScenarios scenarios_;
  bool (*confirm_)(int) = [](int) { return true; };
  bool (*save_)() = [] { return true; };
};

}  // namespace

TEST_F(ScenarioEditorTest, AddAppendsOrInsertsBelowTheSelection) {
  Run(kScenarioAdd, {0, L"3", L"1"});
  ASSERT_EQ(scenarios_[0].size(), 1u);
  EXPECT_EQ(ScenarioEditor().SelectedStep, 0);
  EXPECT_EQ(ScenarioEditor().Status, L"Step added (remember to save)");
  Fill(3);
  ScenarioEditor().SelectedStep = 2;
  Run(kScenarioAdd, {1, L"5", L"1"});
  EXPECT_EQ(ScenarioEditor().SelectedStep, 3);
  EXPECT_EQ(scenarios_[0][3], (ToolChangeStep{1, 5, 1}));
  ScenarioEditor().SelectedStep = -1;
  Run(kScenarioAdd, {7, L"", L""});
  EXPECT_EQ(scenarios_[0].back().kind, 7);
  EXPECT_EQ(ScenarioEditor().SelectedStep, 5);
}

TEST_F(ScenarioEditorTest, AddingTheFourteenthStepScrollsOneRow) {
  Fill(13);
  Run(kScenarioAdd);
  EXPECT_EQ(ScenarioEditor().SelectedStep, 13);
  EXPECT_EQ(ScenarioEditor().FirstRow, 1);
}

TEST_F(ScenarioEditorTest, UpdateDeleteUpDown) {
  Fill(3);
  Run(kScenarioUpdate);  // no selection: nothing
  EXPECT_EQ(scenarios_[0][0].p1, 0);
  EXPECT_TRUE(ScenarioEditor().Status.empty());
  ScenarioEditor().SelectedStep = 0;
  Run(kScenarioUpdate, {3, L"2.5", L"1"});
  EXPECT_EQ(scenarios_[0][0], (ToolChangeStep{3, 2.5, 1}));
  Run(kScenarioUp);
  EXPECT_EQ(ScenarioEditor().SelectedStep, 0) << "Up on the first row does nothing";
  Run(kScenarioDown);
  EXPECT_EQ(ScenarioEditor().SelectedStep, 1);
  EXPECT_EQ(scenarios_[0][1].kind, 3);
  Run(kScenarioDown);
  Run(kScenarioDown);
  EXPECT_EQ(ScenarioEditor().SelectedStep, 2) << "Down on the last row does nothing";
  EXPECT_TRUE(Run(kScenarioDelete).ShowSelection);
  EXPECT_EQ(ScenarioEditor().SelectedStep, 1) << "deleting the last step selects the new last";
  ScenarioEditor().SelectedStep = 0;
  Run(kScenarioDelete);
  Run(kScenarioDelete);
  EXPECT_TRUE(scenarios_[0].empty());
  EXPECT_EQ(ScenarioEditor().SelectedStep, -1);
}

TEST_F(ScenarioEditorTest, LockedCommandsDoNothingButToolsClicksAndWheelWork) {
  Fill(20);
  EXPECT_TRUE(Run(kScenarioAdd, {}, false).Handled);
  EXPECT_EQ(scenarios_[0].size(), 20u);
  EXPECT_TRUE(ScenarioEditorClick(scenarios_, 300, 158 + 22 * 2 + 5, 1.0));
  EXPECT_EQ(ScenarioEditor().SelectedStep, 2);
  ScenarioEditorWheel(scenarios_, -120);
  for (int i = 0; i < 5; ++i) ScenarioEditorWheel(scenarios_, -120);
  EXPECT_EQ(ScenarioEditor().FirstRow, 7) << "never past the last 13 rows";
  ScenarioEditorWheel(scenarios_, 120);
  EXPECT_EQ(ScenarioEditor().FirstRow, 5);
  EXPECT_FALSE(ScenarioEditorClick(scenarios_, 269, 200, 1.0));
  EXPECT_FALSE(ScenarioEditorClick(scenarios_, 300, 445, 1.0));
  // Clicks arrive in client pixels: at scale 2 the row doubles.
  EXPECT_TRUE(ScenarioEditorClick(scenarios_, 600, 2 * (158 + 22), 2.0));
  EXPECT_EQ(ScenarioEditor().SelectedStep, 6);
  ScenarioEditor().Status = L"x";
  EXPECT_TRUE(Run(kScenarioToolButtonBase + 3, {}, false).Handled);
  EXPECT_EQ(ScenarioEditor().Tool, 3);
  EXPECT_EQ(ScenarioEditor().SelectedStep, -1);
  EXPECT_EQ(ScenarioEditor().FirstRow, 0);
  EXPECT_TRUE(ScenarioEditor().Status.empty());
  ScenarioEditorWheel(scenarios_, -120);
  EXPECT_EQ(ScenarioEditor().FirstRow, 0) << "an empty list stays at the top";
  EXPECT_FALSE(Run(4330).Handled);
}

TEST_F(ScenarioEditorTest, DefaultsAndSave) {
  ScenarioEditor().Tool = 3;
  scenarios_[2].push_back({6, 0, 0});
  confirm_ = [](int) { return false; };
  Run(kScenarioDefaults);
  EXPECT_EQ(scenarios_[2].size(), 1u) << "No keeps the list";
  confirm_ = [](int) { return true; };
  Run(kScenarioDefaults);
  EXPECT_TRUE(scenarios_[2].empty()) << "T3 defaults to empty";
  EXPECT_EQ(ScenarioEditor().Status, L"Default loaded (remember to save)");
  ScenarioEditor().Tool = 1;
  Run(kScenarioDefaults);
  EXPECT_FALSE(scenarios_[0].empty());
  save_ = [] { return false; };
  Run(kScenarioSave);
  EXPECT_EQ(ScenarioEditor().Status, L"ERROR: ToolChange.xml could not be written");
  EXPECT_FALSE(scenarios_[0].empty());
  save_ = [] { return true; };
  Run(kScenarioSave);
  EXPECT_EQ(ScenarioEditor().Status, L"Saved: ToolChange.xml");
}

TEST_F(ScenarioEditorTest, ParameterTextsAndEnables) {
  EXPECT_EQ(StepParamText(5), L"5");
  EXPECT_EQ(StepParamText(2.5), L"2.500");
  EXPECT_EQ(StepParamText(-3), L"-3");
  EXPECT_EQ(StepFromFields({3, L"1,5", L"x"}).p1, 1.0) << "the comma is no decimal mark";
  EXPECT_EQ(StepFromFields({3, L"1,5", L"x"}).p2, 0.0);
  EXPECT_EQ(StepFromFields({9, L"", L""}).kind, 2) << "an impossible kind becomes Delay";
  EXPECT_EQ(StepFromFields({-1, L"", L""}).kind, 2);
  EXPECT_EQ(ParamCue2(3), L"0 work/1 mach.");
  EXPECT_EQ(ParamCue1(6), L"");

  Fill(3);
  ScenarioEditor().SelectedStep = 0;
  ScenarioEnables e = ScenarioEditorEnables(scenarios_, true, 0);
  EXPECT_TRUE(e.Editable && e.Update && e.Down);
  EXPECT_FALSE(e.Up);
  e = ScenarioEditorEnables(scenarios_, true, 1);
  EXPECT_FALSE(e.Editable || e.Update) << "a running tool change locks the editor";
  e = ScenarioEditorEnables(scenarios_, false, 0);
  EXPECT_FALSE(e.Editable);
  ScenarioEditor().SelectedStep = 2;
  e = ScenarioEditorEnables(scenarios_, true, 0);
  EXPECT_TRUE(e.Up);
  EXPECT_FALSE(e.Down);
}
