// The jog panel's logic: the key layout and hit test, the speed dial, and
// what each press, release, slide-off and wheel turn sends to the card or
// asks of the supervisor. The panel state (hover, pressed key, dial drag)
// lives here; the Win32 side only decodes messages, captures the mouse and
// paints from the layout. GUI thread only.
#pragma once

#include <cstdint>
#include <string>

// The keys of the pad (value 10 is not used).
enum JogKey : int {
  kJogKeyNone = 0,
  kJogYPlus = 1,
  kJogXPlus = 2,
  kJogYMinus = 3,
  kJogXMinus = 4,
  kJogGoToOrigin = 5,
  kJogSpeedDial = 6,
  kJogZPlus = 7,
  kJogZMinus = 8,
  kJogHome = 9,
  kJogSelectMove = 11,
  kJogSelect1mm = 12,
  kJogSelectHandwheel = 13,
  kJogSelect001mm = 14,
  kJogSelect01mm = 15,
  kJogXPlusYPlus = 16,
  kJogXPlusYMinus = 17,
  kJogXMinusYMinus = 18,
  kJogXMinusYPlus = 19,
};

bool IsJogKey(int key);     // 1-4, 7, 8, 16-19: held while the button is down
bool IsMotionKey(int key);  // 1-5, 7-9, 16-19: each goes through the machine's gate

struct JogRectF {
  float x = 0, y = 0, w = 0, h = 0;  // px
};

// The key geometry of a client of W x H px at scale s. Angles elsewhere are
// clockwise degrees from the screen's +x axis (270 points up).
struct JogPanelLayout {
  float s = 1;             // the scale in use
  float W = 0, H = 0;      // client size, px
  float L = 0, Rw = 0;     // left (pad) and right (selector) area widths
  float cx = 0, cy = 0;    // pad centre
  float R = 0;             // dial radius
  float Ro = 0, Rc = 0;    // ring outer radius, centre disc radius
  float zx = 0;            // Z column centre x
  JogRectF zPlus, zMinus, home;
  float sx = 0, sy = 0, Rs = 0;  // selector centre and radius
  JogRectF diagonal[4];    // keys 16..19 by key - 16
};

// The scale the small panels use: 1 when the UI scale is 0.1 or less.
double SmallPanelScale(double uiScale);

JogPanelLayout ComputeJogPanelLayout(int width, int height, double uiScale);
// The screen direction of a diagonal key 16..19 ((+1, -1) is up and right).
void JogDiagonalScreenDirection(int key, int* dx, int* dy);

// The angle of (x, y) around (cx, cy) in [0, 360).
double JogPointAngle(double x, double y, double cx, double cy);

int JogPanelHitTest(const JogPanelLayout& layout, int x, int y);

// The jog percent (10..100) that a pointer at (x, y) sets on the dial.
int JogDialPercentAt(const JogPanelLayout& layout, int x, int y);
// Sets the jog percent from the pointer; true: the panel repaints.
bool JogSpeedDialDrag(const JogPanelLayout& layout, int x, int y);

// The panel's own state.
struct JogPanelStateRecord {
  int HoverKey = kJogKeyNone;    // the key under the pointer
  int PressedKey = kJogKeyNone;  // the jog key held with the left button
  uint8_t PressedContinuousAxes = 0;  // what its press set moving continuously (JogAxisBit)
  bool DialDragging = false;  // the speed dial is being dragged
};
JogPanelStateRecord& JogPanelState();

// The jog dynamics of a press: jog velocity, acceleration and deceleration
// scaled by the jog percent.
struct JogDynamics {
  uint16_t V = 0;  // mm/min
  uint16_t A = 0;  // mm/s²
  uint16_t D = 0;  // mm/s²
};
JogDynamics CurrentJogDynamics();

// What a handler asks of the window.
struct JogPanelReaction {
  bool capture = false;     // capture the mouse
  bool invalidate = false;  // repaint without erasing
  // The diagonal firmware gate refused: show this warning (exclamation, OK) owned by the panel.
  bool warn = false;
  std::wstring warningCaption, warningText;
};

// Left button down at (x, y).
JogPanelReaction JogPanelPress(const JogPanelLayout& layout, int x, int y);
// Stops the axes of a released jog key that its press set moving
// continuously, whatever the step mode is now.
void JogKeyRelease(int key);
// The axes a jog key moves (JogAxisBit of X, Y, Z); 0 for other keys.
uint8_t JogKeyAxes(int key);
// One diagonal jog (dx, dy the X and Y signs) with the press's dynamics.
void JogDiagonalMove(int dx, int dy, const JogDynamics& dynamics);
// Mouse move; true when the panel repaints. *overKey: the hand cursor shows.
bool JogPanelMouseMove(const JogPanelLayout& layout, int x, int y, bool* overKey);
// Left button up and loss of the mouse capture; true when the panel repaints.
bool JogPanelButtonUp();
bool JogPanelCaptureLost();
bool JogPanelMouseLeave();
// One wheel message; true when the percent changed.
bool JogPanelWheel(int delta);
// The hand cursor shows.
bool JogPanelWantsHandCursor();

// The warning of the diagonal firmware gate for a version text.
void JogDiagonalFirmwareWarning(const wchar_t* versionText, std::wstring* caption, std::wstring* text);

void ResetJogPanelForTest();
