/*
 * Drives the tool change scenario editor through its commands, clicks and wheel, then checks the
 * state they leave behind. That state sits behind ScenarioEditor(), outlives a single test and is
 * reset in SetUp. Run gathers the fixture's in-use lists, busy flag and callbacks into a context
 * and hands it to ScenarioEditorCommand with the typed fields. Edits change the draft, and the
 * in-use lists take them over only when a save succeeds.
 */
#include "scenario_editor.h"

#include <gtest/gtest.h>

#include "ui_texts.h"

namespace {

// Both save records live outside the fixture because save_ is a plain function pointer, and a
// lambda that captures the fixture would not convert to one.
ToolScenarios g_written;  // what the last save wrote
// Counted by the default save_ only; a test that puts in its own callback leaves this number
// alone.
int g_saves = 0;

class ScenarioEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests compare status texts word for word, so the language is fixed before any command
    // runs.
    ApplyUiLanguage(1);
    // Assigned in place: scenarios_ was bound to Draft when the fixture was constructed and must
    // go on referring to the same object.
    ScenarioEditor() = {};
    in_use_ = {};
    g_written = {};
    g_saves = 0;
  }
  // Builds a new context on each call, so a test can change busy_, confirm_ or save_ between two
  // commands. The default fields form a valid delay of 100 ms, for tests where the step's content
  // does not matter.
  ScenarioCommandResult Run(int id, StepEditorFields f = {2, L"100", L""}, bool unlocked = true) {
    ScenarioEditorContext c;
    c.InUse = &in_use_;
    c.Unlocked = unlocked;
    c.MachineBusy = busy_;
    c.ConfirmDefaults = confirm_;
    c.Save = save_;
    return ScenarioEditorCommand(c, id, f);
  }
  // Appends straight to the first tool's list, past the command checks, and leaves selection and
  // status alone. p1 counts up from 0 so that rows can be told apart.
  void Fill(int n) {
    for (int i = 0; i < n; ++i) scenarios_[0].push_back({2, double(i), 0});
  }
  // The editor's copy.
  ToolScenarios& scenarios_ = ScenarioEditor().Draft;
  ToolScenarios in_use_;  // what tool changes run
  bool busy_ = false;
  bool (*confirm_)(int) = [](int) { return true; };
  bool (*save_)(const ToolScenarios&) = [](const ToolScenarios& s) {
    ++g_saves;
    g_written = s;
    return true;
  };
};

}  // namespace

TEST_F(ScenarioEditorTest, AddAppendsOrInsertsBelowTheSelection) {
  Run(kScenarioAdd, {0, L"3", L"1"});
  ASSERT_EQ(scenarios_[0].size(), 1u);
  EXPECT_EQ(ScenarioEditor().SelectedStep, 0);
  EXPECT_EQ(ScenarioEditor().Status, L"Step added (remember to save)");
  Fill(3);
  // The list now holds four steps. Inserting below row 2 puts the new step at index 3, pushes the
  // old row 3 to index 4 and selects the new one.
  ScenarioEditor().SelectedStep = 2;
  Run(kScenarioAdd, {1, L"5", L"1"});
  EXPECT_EQ(ScenarioEditor().SelectedStep, 3);
  EXPECT_EQ(scenarios_[0][3], (ToolChangeStep{1, 5, 1}));
  // Without a selection the step goes to the end: five steps are present, so it lands at index 5.
  ScenarioEditor().SelectedStep = -1;
  Run(kScenarioAdd, {7, L"", L""});
  EXPECT_EQ(scenarios_[0].back().kind, 7);
  EXPECT_EQ(ScenarioEditor().SelectedStep, 5);
}

TEST_F(ScenarioEditorTest, StepsTheCardCannotPlayAreNotTaken) {
  struct Case {
    StepEditorFields fields;
    std::wstring status;
  };
  const Case cases[] = {
      {{1, L"8", L"1"}, L"Step not taken: Y8: the card does not drive this output (Y0..Y7)"},
      {{0, L"20", L"1"}, L"Step not taken: X20: the card has no such input (X0..X19)"},
  };
  Fill(1);
  for (const Case& c : cases) {
    // Update needs a selected row to act on; without one it would return before looking at the
    // fields.
    ScenarioEditor().SelectedStep = 0;
    Run(kScenarioAdd, c.fields);
    EXPECT_EQ(ScenarioEditor().Status, c.status);
    Run(kScenarioUpdate, c.fields);
    EXPECT_EQ(ScenarioEditor().Status, c.status);
    ASSERT_EQ(scenarios_[0].size(), 1u);
    EXPECT_EQ(scenarios_[0][0], (ToolChangeStep{2, 0, 0}));
  }
  // Y7 is the highest output the card drives, so the limit itself must still be accepted.
  Run(kScenarioAdd, {1, L"7", L"1"});
  EXPECT_EQ(scenarios_[0].size(), 2u);
}

// The list shows 13 rows. The new step has index 13, so the first visible row must become 13 - 13
// + 1 = 1 to bring it into view.
TEST_F(ScenarioEditorTest, AddingTheFourteenthStepScrollsOneRow) {
  Fill(13);
  Run(kScenarioAdd);
  EXPECT_EQ(ScenarioEditor().SelectedStep, 13);
  EXPECT_EQ(ScenarioEditor().FirstRow, 1);
}

TEST_F(ScenarioEditorTest, UpdateDeleteUpDown) {
  Fill(3);
  Run(kScenarioUpdate);  // no selection: nothing
  // Fill gave this row 0, while the default fields would have written 100.
  EXPECT_EQ(scenarios_[0][0].p1, 0);
  EXPECT_TRUE(ScenarioEditor().Status.empty());
  ScenarioEditor().SelectedStep = 0;
  Run(kScenarioUpdate, {3, L"2.5", L"1"});
  EXPECT_EQ(scenarios_[0][0], (ToolChangeStep{3, 2.5, 1}));
  Run(kScenarioUp);
  EXPECT_EQ(ScenarioEditor().SelectedStep, 0) << "Up on the first row does nothing";
  // A move swaps the step with its neighbour and the selection follows it, so the kind 3 step is
  // now found at row 1.
  Run(kScenarioDown);
  EXPECT_EQ(ScenarioEditor().SelectedStep, 1);
  EXPECT_EQ(scenarios_[0][1].kind, 3);
  // The first of these moves the step from row 1 to row 2; the second finds it on the last row.
  Run(kScenarioDown);
  Run(kScenarioDown);
  EXPECT_EQ(ScenarioEditor().SelectedStep, 2) << "Down on the last row does nothing";
  EXPECT_TRUE(Run(kScenarioDelete).ShowSelection);
  EXPECT_EQ(ScenarioEditor().SelectedStep, 1) << "deleting the last step selects the new last";
  ScenarioEditor().SelectedStep = 0;
  // Two steps are left. After the first delete the selection stays at 0, on the step that moved
  // up, so the second delete needs no new selection.
  Run(kScenarioDelete);
  Run(kScenarioDelete);
  EXPECT_TRUE(scenarios_[0].empty());
  EXPECT_EQ(ScenarioEditor().SelectedStep, -1);
}

TEST_F(ScenarioEditorTest, LockedCommandsDoNothingButToolsClicksAndWheelWork) {
  Fill(20);
  // Handled says that the id belongs to the editor, not that anything was changed, so it is true
  // even for a locked command.
  EXPECT_TRUE(Run(kScenarioAdd, {}, false).Handled);
  EXPECT_EQ(scenarios_[0].size(), 20u);
  // Rows start at y 158 and are 22 high: 207 - 158 = 49, and 49 / 22 gives row 2.
  EXPECT_TRUE(ScenarioEditorClick(scenarios_, 300, 158 + 22 * 2 + 5, 1.0));
  EXPECT_EQ(ScenarioEditor().SelectedStep, 2);
  ScenarioEditorWheel(scenarios_, -120);
  // Six notches down in all, at two rows each, would reach 12; the limit is 20 - 13 = 7.
  for (int i = 0; i < 5; ++i) ScenarioEditorWheel(scenarios_, -120);
  EXPECT_EQ(ScenarioEditor().FirstRow, 7) << "never past the last 13 rows";
  ScenarioEditorWheel(scenarios_, 120);
  EXPECT_EQ(ScenarioEditor().FirstRow, 5);
  // The list ends at 158 + 13 * 22 = 444, so y 445 is below it, and x 269 is to its left. Neither
  // click is taken.
  EXPECT_FALSE(ScenarioEditorClick(scenarios_, 269, 200, 1.0));
  EXPECT_FALSE(ScenarioEditorClick(scenarios_, 300, 445, 1.0));
  // Clicks arrive in client pixels: at scale 2 the row doubles.
  EXPECT_TRUE(ScenarioEditorClick(scenarios_, 600, 2 * (158 + 22), 2.0));
  // Unscaled, y is 180, which is visible row 1. With FirstRow at 5 that is step 6, so the scroll
  // offset must be added after dividing by the scale.
  EXPECT_EQ(ScenarioEditor().SelectedStep, 6);
  ScenarioEditor().Status = L"x";
  // The tool number is the id's distance from the base. Changing tools drops selection, scroll
  // position and status, since they belong to the list just left.
  EXPECT_TRUE(Run(kScenarioToolButtonBase + 3, {}, false).Handled);
  EXPECT_EQ(ScenarioEditor().Tool, 3);
  EXPECT_EQ(ScenarioEditor().SelectedStep, -1);
  EXPECT_EQ(ScenarioEditor().FirstRow, 0);
  EXPECT_TRUE(ScenarioEditor().Status.empty());
  ScenarioEditorWheel(scenarios_, -120);
  EXPECT_EQ(ScenarioEditor().FirstRow, 0) << "an empty list stays at the top";
  // An id the editor does not know is reported as not handled, even when unlocked.
  EXPECT_FALSE(Run(4330).Handled);
}

TEST_F(ScenarioEditorTest, DefaultsAndSave) {
  // Tool counts from 1 and the lists from 0, so tool 3 edits scenarios_[2].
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
  EXPECT_TRUE(in_use_[0].empty()) << "tool changes still run what was saved";
  // The in-use lists may be replaced only after the write has succeeded; otherwise tool changes
  // would run steps that the file does not hold.
  save_ = [](const ToolScenarios&) { return false; };
  Run(kScenarioSave);
  EXPECT_EQ(ScenarioEditor().Status, L"ERROR: ToolChange.xml could not be written");
  EXPECT_FALSE(scenarios_[0].empty()) << "the edits are kept to save again";
  EXPECT_TRUE(in_use_[0].empty()) << "a save that was not written replaces nothing";
  save_ = [](const ToolScenarios& s) { return g_written = s, true; };
  Run(kScenarioSave);
  EXPECT_EQ(ScenarioEditor().Status, L"Saved: ToolChange.xml");
  // The whole set is compared: a save writes the lists of all tools, not just the one on show.
  EXPECT_EQ(g_written, scenarios_);
  EXPECT_EQ(in_use_, scenarios_);
}

TEST_F(ScenarioEditorTest, EditsReachToolChangesOnlyThroughSave) {
  in_use_[0] = {{5, 5, 0}, {2, 500, 0}};
  // Copies the in-use lists into the draft, so both start equal and later differences come from
  // the edits.
  ResetScenarioDraft(in_use_);
  ScenarioEditor().SelectedStep = 0;
  Run(kScenarioUpdate, {5, L"-12.5", L"1"});
  Run(kScenarioAdd, {7, L"", L""});  // below the updated step
  // The added step took row 1, so the old 500 ms delay is now row 2 and is the one deleted.
  ScenarioEditor().SelectedStep = 2;
  Run(kScenarioDelete);
  EXPECT_EQ(in_use_[0], (std::vector<ToolChangeStep>{{5, 5, 0}, {2, 500, 0}})) << "not in use before Save";
  // A save while the machine works would change a running tool change's steps.
  busy_ = true;
  Run(kScenarioSave);
  EXPECT_EQ(ScenarioEditor().Status, L"Not saved: the machine is busy");
  // The busy check comes before the callback, so nothing reaches the file either.
  EXPECT_EQ(g_saves, 0);
  EXPECT_EQ(in_use_[0].size(), 2u);
  busy_ = false;
  Run(kScenarioSave);
  EXPECT_EQ(g_saves, 1);
  EXPECT_EQ(in_use_[0], (std::vector<ToolChangeStep>{{5, -12.5, 1}, {7, 0, 0}}));
}

TEST_F(ScenarioEditorTest, TextItCannotReadIsRefusedAndTheStepKept) {
  struct Case {
    StepEditorFields fields;
    const wchar_t* status;
  };
  // The whole text must be a plain decimal number with a point. Forms such as 1e3, inf and 0x10,
  // which the standard library's parsers accept, are refused here. The later rows are readable
  // numbers that break the rule of their kind, such as half a millisecond or a negative output
  // number.
  const Case cases[] = {
      {{5, L"", L"0"}, L"A value is missing – nothing changed"},
      {{5, L"  ", L"0"}, L"A value is missing – nothing changed"},
      {{5, L"5,0", L"0"}, L"Not a number: \"5,0\" – nothing changed"},
      {{5, L"5mm", L"0"}, L"Not a number: \"5mm\" – nothing changed"},
      {{5, L"1e3", L"0"}, L"Not a number: \"1e3\" – nothing changed"},
      {{5, L"inf", L"0"}, L"Not a number: \"inf\" – nothing changed"},
      {{5, L"0x10", L"0"}, L"Not a number: \"0x10\" – nothing changed"},
      {{5, L"1.2.3", L"0"}, L"Not a number: \"1.2.3\" – nothing changed"},
      {{5, L"5", L"work"}, L"Not a number: \"work\" – nothing changed"},
      {{3, L"10", L"2"}, L"The second value must be 0 or 1"},
      {{0, L"2.5", L"1"}, L"Input/output no. must be a whole number ≥ 0"},
      {{1, L"-1", L"1"}, L"Input/output no. must be a whole number ≥ 0"},
      {{0, L"4", L"0.5"}, L"The second value must be 0 or 1"},
      {{2, L"-100", L""}, L"Delay must be whole ms, 0 or more"},
      {{2, L"2.5", L""}, L"Delay must be whole ms, 0 or more"},
  };
  Fill(2);
  const auto before = scenarios_[0];
  for (const Case& c : cases) {
    // Add and Update must refuse the same texts with the same words.
    for (int id : {kScenarioAdd, kScenarioUpdate}) {
      ScenarioEditor().SelectedStep = 0;
      // Cleared so that a message left by the previous pass cannot satisfy the check.
      ScenarioEditor().Status.clear();
      Run(id, c.fields);
      EXPECT_EQ(ScenarioEditor().Status, c.status) << c.fields.P1 << " / " << c.fields.P2;
      EXPECT_EQ(scenarios_[0], before);
      EXPECT_EQ(ScenarioEditor().SelectedStep, 0);
    }
  }
}

TEST_F(ScenarioEditorTest, WhatEachKindReads) {
  struct Case {
    StepEditorFields fields;
    ToolChangeStep step;
  };
  // Spaces around a number and a leading plus are accepted. A value that its kind does not read is
  // stored as 0, whatever the box held.
  const Case cases[] = {
      {{5, L" -5.25 ", L"1"}, {5, -5.25, 1}},
      {{3, L"+100", L"0"}, {3, 100, 0}},
      {{0, L"4", L"1"}, {0, 4, 1}},
      {{1, L"5", L"0"}, {1, 5, 0}},
      {{2, L"2000", L"what the second box held"}, {2, 2000, 0}},  // a delay reads one value
      {{6, L"junk", L"junk"}, {6, 0, 0}},                          // the spindle steps read none
      {{9, L"10", L""}, {2, 10, 0}},                               // an impossible kind becomes Delay
  };
  for (const Case& c : cases) {
    const StepFieldsRead r = ReadStepFields(c.fields);
    // Stops the test here, because the next line dereferences Step.
    ASSERT_TRUE(r.Step) << c.fields.P1;
    EXPECT_EQ(*r.Step, c.step) << c.fields.P1;
  }
}

TEST_F(ScenarioEditorTest, TheRunningStepIsMarkedOnlyWhereTheCopyIsInUse) {
  in_use_[1] = {{5, 5, 0}, {2, 500, 0}, {6, 0, 0}};
  ResetScenarioDraft(in_use_);
  EXPECT_TRUE(ScenarioRowIsRunningStep(in_use_, 2, 1, 1, 2, 1));
  EXPECT_FALSE(ScenarioRowIsRunningStep(in_use_, 2, 1, 0, 2, 1)) << "no tool change";
  EXPECT_FALSE(ScenarioRowIsRunningStep(in_use_, 1, 1, 1, 2, 1)) << "another tool's page";
  EXPECT_FALSE(ScenarioRowIsRunningStep(in_use_, 2, 0, 1, 2, 1)) << "another row";
  // The draft's row 1 is now {6, 0, 0}, while the step in use at that index is still {2, 500, 0}.
  // Marking it would point at the wrong step.
  ScenarioEditor().Draft[1].erase(ScenarioEditor().Draft[1].begin());
  EXPECT_FALSE(ScenarioRowIsRunningStep(in_use_, 2, 1, 1, 2, 1)) << "the copy's row 1 is not the step that runs";
}

TEST_F(ScenarioEditorTest, ParameterTextsAndEnables) {
  EXPECT_EQ(StepParamText(5), L"5");
  // Whole values are shown without decimals, others with three.
  EXPECT_EQ(StepParamText(2.5), L"2.500");
  EXPECT_EQ(StepParamText(-3), L"-3");
  EXPECT_EQ(ParamCue2(3), L"0 work/1 mach.");
  EXPECT_EQ(ParamCue1(6), L"");

  Fill(3);
  // On the first of three rows there is nothing above to swap with, so only Down is offered; on
  // the last row it is the reverse.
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
