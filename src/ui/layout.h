#pragma once
// The main window's size for the screen and the start-up places of the table's controls.
// The table is drawn for a 1024 x 768 screen; on a smaller screen every table coordinate is
// multiplied by 0.78125 (800 x 600).
//
// Units: the window's own left, top, width and height (ui::MainForm) are screen pixels; the
// table controls, Pic1 included, are pixels of the table surface. Scaled coordinates are kept
// unrounded; the view rounds them when it draws.

namespace pellora {

class Client;

// Resource pictures of the two quick-phrase buttons: the layout shows the normal pair, the
// pointer over a button its highlighted one.
inline constexpr int kPhrase1Normal = 506;
inline constexpr int kPhrase2Normal = 507;
inline constexpr int kPhrase1Highlighted = 508;
inline constexpr int kPhrase2Highlighted = 509;

// Window size and position from the screen size, the layout scale and the strips. Also puts
// the window design's fixed pictures into their controls.
void SizeWindow(Client& c);
// Start-up places of seats, buttons, labels and marks; before the window is first shown.
void LayoutTable(Client& c);
// Clock, action buttons, cards, bubbles and message lines; right after the window is shown.
void LayoutDetails(Client& c);
// The window's resize event.
void Form_Resize(Client& c);

}  // namespace pellora
