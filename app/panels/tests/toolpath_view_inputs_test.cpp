// The toolpath view's inputs follow their owners: a selected line with its
// marker, the simulated tool and the running change's target.
#include <gtest/gtest.h>

#include "machine_state.h"
#include "program_listing.h"
#include "toolpath_geometry.h"
#include "toolpath_view_inputs.h"

namespace toolpath_view_inputs_test {

TEST(ToolpathViewInputs, FollowTheSelectedLineAndTheSimulatedTool) {
  ResetMachineStateForTest();
  LineSelection().Marker = true;
  LineSelection().SelectedLine = 3;
  SelectedSegment() = SelectedSegmentRecord{1, 2, 3, 4, 5, 6};
  SimulationPlayback().X = 7;
  SimulationPlayback().Z = -1;
  RefreshToolpathViewInputs();
  const ToolpathViewInputs& v = ToolpathViewState();
  EXPECT_TRUE(v.SelectedMoveValid);
  EXPECT_DOUBLE_EQ(v.SelectedMoveStart.X, 1);
  EXPECT_DOUBLE_EQ(v.SelectedMoveEnd.Z, 6);
  EXPECT_DOUBLE_EQ(v.SimulatedTool.X, 7);
  EXPECT_DOUBLE_EQ(v.SimulatedTool.Z, -1);

  LineSelection().Marker = false;
  RefreshToolpathViewInputs();
  EXPECT_FALSE(ToolpathViewState().SelectedMoveValid);
  ResetMachineStateForTest();
  SimulationPlayback() = SimulationPlaybackRecord{};
  SelectedSegment() = SelectedSegmentRecord{};
}

}  // namespace toolpath_view_inputs_test
