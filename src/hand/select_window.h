#pragma once
// The choice between several readings of a wild-card play (frmSelect) and the rule notice
// (ChuPai) shown when a play is refused locally.

#include <string>

#include "rules/patterns.h"

namespace pellora {

class Client;

// The reading as the user sees it: the rank names of its n positions, lowest first, with no
// separator ("910J").
std::string InterpretationText(const rules::InterpretationRow& row, int n);

// Loads frmSelect afresh (centred, entries created hidden and placed in two pages).
void frmSelect_Load(Client& c);
// Fills the window with the readings of the last classification of n cards, shows the first
// page, disables the main window and shows the window.
void OpenSelectWindow(Client& c, int n);
// Plays reading i (the turn clock picks InterpretationCount - 1 at time-out).
void lbSelect_Click(Client& c, int i);
// Switches between the two pages.
void lbNext_Click(Client& c);
// Closes the window without playing; the cards stay raised.
void lbCancel_Click(Client& c);
// Closes the window and enables the main window.
void UnloadSelectWindow(Client& c);

// Shows the rule notice "不符合规则！" centred over the table.
void ChuPai_Load(Client& c);
void HideRuleNotice(Client& c);
// Clicking the notice closes it.
void ChuPai_Label1_Click(Client& c);

}  // namespace pellora
