#pragma once
// The settlement window Score, the standings window Hero and the player information window
// Information as windows of their own: placement, closing, dragging, the standings' list
// synchronisation and reading an earlier deal back from the statistics file.

namespace pellora {

class Client;

// Loading the settlement window: its place over the main window.
void Score_Form_Load(Client& c);
// Shows the settlement window, loading (and so centring) it only the first time.
void ShowScore(Client& c);
// A press with the left button (1) anywhere on the window drags it.
void Score_Form_MouseDown(Client& c, int button);
void Score_Image1_Click(Client& c, int index);

void Hero_Form_Load(Client& c);
// Shows the standings window, loading it first when it never was.
void ShowHero(Client& c);
void Hero_Image1_Click(Client& c, int index);
// The deal numbers and the four result lists move together: a click in one selects and
// scrolls the same row in all of them.
void Num_Click(Client& c);
void Grade_Click(Client& c, int k);
// Shows the breakdown of the deal selected in the clicked list, read from the statistics
// file; without a selection the window shows what it holds.
void Num_DblClick(Client& c);
void Grade_DblClick(Client& c, int k);

void Information_Form_Load(Client& c);

}  // namespace pellora
