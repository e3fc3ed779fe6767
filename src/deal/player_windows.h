#pragma once
// The settlement window Score and the standings window Hero as windows of their own.

namespace pellora {

class Client;

// Loading the settlement window: translucency and its place over the main window.
void Score_Form_Load(Client& c);

}  // namespace pellora
