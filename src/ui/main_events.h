#pragma once
// Events of the main window's own controls: the button row, the hover pictures and their
// reset on the strips, the quick-phrase buttons' hover, the player pop-up on the avatars and
// F1 in the chat box.

#include <string>

namespace pellora {

class Client;

// A click on button b of the row (0 send .. 8 exit).
void AnNiu_Click(Client& c, int b);
// The pointer over button b: its highlighted picture.
void AnNiu_MouseMove(Client& c, int b);
// The pointer on the bottom strip: every highlighted button gets its normal picture back and
// the player pop-up closes.
void imgDilan_MouseMove(Client& c);
// The pointer on the top strip: the player pop-up closes.
void imgDinglan_MouseMove(Client& c);
void imgword1_MouseMove(Client& c);
void imgword2_MouseMove(Client& c);
// The strip behind the quick-phrase buttons: they lose their highlight.
void imgLocation_MouseMove(Client& c);
// The pointer on the avatar of position p: the player's facts in a pop-up.
void Tou_MouseMove(Client& c, int p);
// F1 in the chat box is the boss key.
void Chat_KeyDown(Client& c, int keyCode);

}  // namespace pellora
