#pragma once
// The painted frame of a window larger than the table: borders and a title strip cut from the
// skin picture, the icon, the title, the minimise and close buttons with their three
// pictures, and the drag area that moves the window through the window manager.
//
// Frame coordinates are pixels of the window (the skin's pieces: 8-pixel borders, a 20-pixel
// title strip).

namespace pellora {

class Client;

// Places the title bar's controls for the window's size; shown only when the window is
// framed. Called by SizeWindow.
void DrawFrame(Client& c);

// Title-bar buttons: element 0 of each array is the one on show; other indices do nothing.
void ImgClose_MouseMove(Client& c, int index);
void ImgClose_MouseDown(Client& c, int index);
void ImgClose_MouseUp(Client& c, int index);
// Closing the window is leaving the table: exactly the exit button.
void ImgClose_Click(Client& c, int index);
void ImgMin_MouseMove(Client& c, int index);
void ImgMin_MouseDown(Client& c, int index);
void ImgMin_MouseUp(Client& c, int index);
void ImgMin_Click(Client& c, int index);
// The pointer over the window's background or the drag area: the buttons lose their highlight.
void Form_MouseMove(Client& c);
void LbMove_MouseMove(Client& c);
// A left-button press (1) on the drag area hands the window to the window manager to move.
void LbMove_MouseDown(Client& c, int button);

}  // namespace pellora
