#pragma once
// The sound settings window VosSet: switches for the background sound, the system sounds, the
// function sounds and the table colour, each taking effect when clicked. OK keeps the changes;
// cancel takes back every switch changed since the window was last closed. Nothing is saved.

namespace pellora {

class Client;

void VosSet_Form_Load(Client& c);
// Switch i: 0 background sound, 1 system sounds, 2 function sounds, 3 table colour.
void Command2_Click(Client& c, int i);
// 0 OK, 1 cancel.
void Command1_Click(Client& c, int i);

}  // namespace pellora
