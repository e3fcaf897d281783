// Whether the machine is doing something that a settings change, a
// settings save that ends the program or a firmware update must not cut
// into. The one place the maintenance functions ask; it stands for the
// machine's own busy predicate, which the operator actions share. GUI thread.
#pragma once

// Run or pause, stop sequence, home-all, go-to-origin, G28 park, MDI move,
// tool change or a tool the card asks for, probe, a pending work-zero write.
bool MaintenanceMachineBusy();
