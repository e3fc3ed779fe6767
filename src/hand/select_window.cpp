#include "hand/select_window.h"

#include "table/client.h"

namespace pellora {

std::string InterpretationText(const rules::InterpretationRow&, int) { return {}; }
void frmSelect_Load(Client&) {}
void OpenSelectWindow(Client&, int) {}
void lbSelect_Click(Client&, int) {}
void lbNext_Click(Client&) {}
void lbCancel_Click(Client&) {}
void UnloadSelectWindow(Client&) {}
void ChuPai_Load(Client&) {}
void HideRuleNotice(Client&) {}
void ChuPai_Label1_Click(Client&) {}

}  // namespace pellora
