#pragma once
// Events of the main window's button row.

namespace pellora {

class Client;

// A click on button b of the row (0 send .. 8 exit).
void AnNiu_Click(Client& c, int b);

}  // namespace pellora
