/*
 * Overwrites every field of ToolpathViewState from the neighbours' current records in one pass, so
 * a value set there by hand lasts only until the next paint.
 */
#include "toolpath_view_inputs.h"

#include "machine_state.h"
#include "mdi_teach_panel.h"
#include "preview_interaction.h"
#include "program_listing.h"
#include "tool_change.h"
#include "toolpath_geometry.h"

void RefreshToolpathViewInputs() {
  ToolpathViewInputs& v = ToolpathViewState();
  v.TeachModeShown = TeachModeShown();
  v.TeachHighlightLine = TeachHighlightLine();
  v.OrbitDragActive = OrbitDragActive();
  const LineSelectionRecord& selection = LineSelection();
  // This flag alone tells whether the two ends below mean anything, since they are copied even
  // when no line is marked.
  v.SelectedMoveValid = selection.Marker && selection.SelectedLine >= 0;
  const SelectedSegmentRecord& segment = SelectedSegment();
  v.SelectedMoveStart = ViewPoint3{segment.StartX, segment.StartY, segment.StartZ};
  v.SelectedMoveEnd = ViewPoint3{segment.EndX, segment.EndY, segment.EndZ};
  const SimulationPlaybackRecord& sim = SimulationPlayback();
  v.SimulatedTool = ViewPoint3{sim.X, sim.Y, sim.Z};
  v.ToolChangeTarget = ToolChangeTarget();
}
