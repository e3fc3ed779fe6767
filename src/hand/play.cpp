#include "hand/play.h"

#include "table/client.h"

namespace pellora {

void SubmitPlay(Client&) {}
void SendPlay(Client&, int) {}
void SendPass(Client&) {}
void HintButtonPress(Client&) {}
void HintLeadPress(Client&) {}
void cardImage0_MouseDown(Client&, int, int) {}
void Pic1_MouseDown(Client&, int) {}
void Pic2_MouseDown(Client&, int) {}
void Pic1_KeyDown(Client&, int) {}
void Pic2_KeyDown(Client&, int) {}
void Operation_Click(Client&, int) {}
void Operation_MouseMove(Client&, int) {}
void RestoreOperationPictures(Client&) {}
int OperationNormalPicture(int) { return 0; }
int OperationHoverPicture(int) { return 0; }

}  // namespace pellora
