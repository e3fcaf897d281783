// The screen services that the machine logic calls (Screen(): repaint a
// panel, the refusal beep, the themed box) bound to the operator program's
// windows, and the theme's value the supervisor's repaint fingerprint
// reads. Installed once at start-up, before the window tree is built; the
// program panel's own services are left to the program panel. GUI thread.
#pragma once

void InstallScreenServices();
